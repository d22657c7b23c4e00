#include "utf8_path.h"

#include "wide_text.h"

namespace qvg {

// The library's own u8string throws at a lone surrogate, which NTFS allows
// in a name.
std::string to_utf8(const std::filesystem::path& path) { return wtf8_from_wide(path.native()); }

std::filesystem::path utf8_to_path(std::string_view text) { return std::filesystem::path(wide_from_wtf8(text)); }

}  // namespace qvg
