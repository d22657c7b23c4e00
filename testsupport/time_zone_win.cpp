#include <cstdlib>
#include <ctime>

#include "time_zone.h"

namespace qvg::testing {

TimeZone::TimeZone(const std::string& tz) {
  if (const char* saved = std::getenv("TZ")) _saved = saved;
  ::_putenv_s("TZ", tz.c_str());
  ::_tzset();
}

TimeZone::~TimeZone() {
  // An empty value takes the variable away.
  ::_putenv_s("TZ", _saved ? _saved->c_str() : "");
  ::_tzset();
}

}  // namespace qvg::testing
