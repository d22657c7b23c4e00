#pragma once
// The process's time zone set for a test and put back after it, through the
// TZ variable, which the C library reads again on the spot: setenv and tzset
// on Linux (time_zone_unix.cpp), _putenv_s and _tzset on Windows
// (time_zone_win.cpp). Both take "XYZ-3" as three hours east of UTC.

#include <optional>
#include <string>

namespace qvg::testing {

class TimeZone final {
 public:
  explicit TimeZone(const std::string& tz);
  ~TimeZone();
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> _saved;
};

}  // namespace qvg::testing
