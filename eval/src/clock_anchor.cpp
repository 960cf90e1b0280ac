#include "eval/clock_anchor.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "comm/trace.h"

namespace eval {

ClockAnchor ClockAnchor::now() {
    return {comm::traceNow(), std::chrono::system_clock::now()};
}

std::chrono::system_clock::time_point ClockAnchor::wallTimeOf(std::int64_t steady) const {
    return wall + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                      std::chrono::nanoseconds(steady - steadyNs));
}

namespace {

// The broken-down local and UTC time, with the C libraries' thread-safe forms (POSIX's _r ones,
// the Windows C library's _s ones with their arguments the other way round).
std::tm localTime(std::time_t seconds) {
    std::tm broken{};
#ifdef _WIN32
    localtime_s(&broken, &seconds);
#else
    localtime_r(&seconds, &broken);
#endif
    return broken;
}

std::tm utcTime(std::time_t seconds) {
    std::tm broken{};
#ifdef _WIN32
    gmtime_s(&broken, &seconds);
#else
    gmtime_r(&seconds, &broken);
#endif
    return broken;
}

// Local time minus UTC, in minutes, from the two broken-down forms of one moment. Not strftime's
// %z: the Windows C library writes the zone's name there, not its offset.
int utcOffsetMinutes(const std::tm& local, const std::tm& utc) {
    int days = local.tm_yday - utc.tm_yday;
    if (local.tm_year != utc.tm_year)  // one side is already in the next year
        days = local.tm_year > utc.tm_year ? 1 : -1;
    return days * 24 * 60 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
}

}  // namespace

std::string isoLocalTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    const std::time_t seconds = duration_cast<std::chrono::seconds>(sinceEpoch).count() -
                                (sinceEpoch < decltype(sinceEpoch)::zero() ? 1 : 0);
    const auto millis = duration_cast<milliseconds>(sinceEpoch).count() % 1000;
    const std::tm local = localTime(seconds);
    const int offset = utcOffsetMinutes(local, utcTime(seconds));
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    char rest[24];
    std::snprintf(rest, sizeof rest, ".%03d%c%02d:%02d", int((millis + 1000) % 1000),
                  offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
    return date + std::string(rest);
}

}  // namespace eval
