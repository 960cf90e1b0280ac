// Sets the process's local time zone for a test, from a TZ value both C libraries read alike
// (a name and an offset west of UTC, without daylight-saving rules: "UTC0", "CET-1").
#pragma once

#include <cstdlib>
#include <ctime>

namespace evaltest {

inline void useTimeZone(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz);
    _tzset();
#else
    setenv("TZ", tz, 1);
    tzset();
#endif
}

}  // namespace evaltest
