#pragma once
// The process's time zone set for a test and put back after it, through the
// TZ variable, which the C library reads again on the spot: setenv and tzset
// on Linux (time_zone_unix.cpp), _putenv_s and _tzset on Windows
// (time_zone_win.cpp). Both take "XYZ-3" as three hours east of UTC.

#include <optional>
#include <string>

#include "non_copyable.h"

namespace qvg::testing {

class TimeZone final : private NonCopyable {
 public:
  explicit TimeZone(const std::string& tz);
  ~TimeZone();

 private:
  std::optional<std::string> _saved;
};

}  // namespace qvg::testing
