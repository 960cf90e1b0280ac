#include "eval/clock_anchor.h"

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

std::string isoLocalTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    const std::time_t seconds = duration_cast<std::chrono::seconds>(sinceEpoch).count() -
                                (sinceEpoch < decltype(sinceEpoch)::zero() ? 1 : 0);
    const auto millis = duration_cast<milliseconds>(sinceEpoch).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);  // the Windows C library's thread-safe form
#else
    localtime_r(&seconds, &local);
#endif
    char date[32];
    char zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);  // +0100
    const std::string offset = std::string(zone, 3) + ":" + std::string(zone + 3);
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", int((millis + 1000) % 1000));
    return date + std::string(ms) + offset;
}

}  // namespace eval
