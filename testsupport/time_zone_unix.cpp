/*
 * Swaps the TZ variable for the object's lifetime, calling tzset after each change so that the C
 * library takes it up.
 */
#include <cstdlib>
#include <ctime>

#include "time_zone.h"

namespace qvg::testing {

TimeZone::TimeZone(const std::string& tz) {
  // Copied before setenv replaces it; an empty TZ is kept apart from an unset one.
  if (const char* saved = std::getenv("TZ")) _saved = saved;
  ::setenv("TZ", tz.c_str(), 1);
  ::tzset();
}

TimeZone::~TimeZone() {
  if (_saved) {
    ::setenv("TZ", _saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace qvg::testing
