#pragma once
// Seconds as people write them in a message: "1.5", "60".

#include <string>

namespace qvg::detail {

std::string seconds_text(double seconds);

}  // namespace qvg::detail
