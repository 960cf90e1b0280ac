/*
 * Turns a moment into ISO or German date text at a given offset from UTC. The formatters add the
 * offset to the Unix time first and then split the sum into calendar fields as if it were UTC, so
 * they need no time zone data. localUtcOffsetMinutes() supplies the local offset in the same unit,
 * minutes east of UTC, that offsetIso() and germanDateTime() take.
 */
#include "archive/wall_time.h"

#include <cstdio>
#include <cstdlib>

#include "eval/clock_anchor.h"

namespace archive {
namespace {

struct Civil {
    int year, month, day, hour, minute, second, millisecond;
};

// The proleptic Gregorian date of a count of days since 1970-01-01 (Howard Hinnant's
// civil_from_days), so that no C library's time zone or range gets in the way.
Civil civilOf(std::int64_t unixMilliseconds) {
    std::int64_t days = unixMilliseconds / 86'400'000;
    std::int64_t rest = unixMilliseconds % 86'400'000;
    // Division truncates toward zero, so a moment before 1970 leaves a negative rest. Borrowing a
    // day fixes that: -1 ms becomes day -1 with rest 86,399,999, which is 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += 86'400'000;
        --days;
    }
    // Counts from 0000-03-01 instead, so that a leap day falls at the end of its shifted year.
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const std::int64_t dayOfEra = days - era * 146'097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March = 0 here. Day 306 gives month 10, hence January, and day 306 - 306 +
    // 1 = 1; January and February belong to the next calendar year.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year,
            month,
            day,
            static_cast<int>(rest / 3'600'000),
            static_cast<int>(rest / 60'000 % 60),
            static_cast<int>(rest / 1000 % 60),
            static_cast<int>(rest % 1000)};
}

std::int64_t unixMilliseconds(WallTime time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

Civil shifted(WallTime time, int offsetMinutes) {
    return civilOf(unixMilliseconds(time) + std::int64_t{offsetMinutes} * 60'000);
}

}  // namespace

std::string utcIso(WallTime time) {
    const Civil c = shifted(time, 0);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", c.year, c.month, c.day,
                  c.hour, c.minute, c.second, c.millisecond);
    return text;
}

std::string offsetIso(WallTime time, int offset) {
    const Civil c = shifted(time, offset);
    char text[48];
    // The sign is printed apart from the digits, since -30 / 60 is 0 and would lose it: -30 gives
    // "-00:30".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", c.year,
                  c.month, c.day, c.hour, c.minute, c.second, c.millisecond, offset < 0 ? '-' : '+',
                  std::abs(offset) / 60, std::abs(offset) % 60);
    return text;
}

std::string germanDateTime(WallTime time, int offset) {
    const Civil c = shifted(time, offset);
    char text[40];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", c.day, c.month, c.year,
                  c.hour, c.minute, c.second);
    return text;
}

int localUtcOffsetMinutes(WallTime time) {
    // The evaluation engine already knows the local offset of a moment; it writes it as the
    // last six characters of its ISO time ("+01:00").
    const std::string local = eval::isoLocalTime(time);
    if (local.size() < 6)
        return 0;
    // The sign applies to hours and minutes together: "-03:30" gives -(3 * 60 + 30) = -210.
    const std::string zone = local.substr(local.size() - 6);
    const int minutes =
        std::atoi(zone.substr(1, 2).c_str()) * 60 + std::atoi(zone.substr(4).c_str());
    return zone[0] == '-' ? -minutes : minutes;
}

}  // namespace archive
