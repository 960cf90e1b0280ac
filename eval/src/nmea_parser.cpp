/*
 * Turns received bytes into position fixes, which go to handler_. feed() gathers bytes into line_
 * until a line end, sentence() checks the checksum and splits the fields, and gga(), rmc() or
 * gsa() read them, their result deciding whether good_ or bad_ counts up. State is shared across
 * sentences: RMC leaves the date and GSA the mode and dilution values, so a fix is only as
 * complete as what came before it. Once a GGA has been seen, RMC reports no fixes of its own.
 */
#include "eval/nmea_parser.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

namespace eval {
namespace {

constexpr std::size_t kMaxFields = 32;

std::string_view fixModeKeys[] = {"none", "2d", "3d"};

std::optional<double> decimal(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a finite number: "1.5x" stops short of the end and gives nothing,
    // as do "inf" and "nan".
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return std::nullopt;
}

// "ddmm.mmmm" (or "dddmm.mmmm") and its hemisphere, as signed degrees.
std::optional<double> coordinate(std::string_view text, std::string_view hemisphere,
                                 int degreeDigits, double limit, char positive, char negative) {
    // The length check keeps substr() within the text. "4807.038" with N and two degree digits is
    // 48 + 7.038 / 60 = 48.1173; with S it is negative.
    if (text.size() < static_cast<std::size_t>(degreeDigits) + 2 || hemisphere.size() != 1)
        return std::nullopt;
    const auto degrees = decimal(text.substr(0, degreeDigits));
    const auto minutes = decimal(text.substr(degreeDigits));
    if (!degrees || !minutes || *degrees < 0 || *minutes < 0 || *minutes >= 60)
        return std::nullopt;
    const double value = *degrees + *minutes / 60.0;
    if (value > limit)
        return std::nullopt;
    if (hemisphere[0] == positive)
        return value;
    if (hemisphere[0] == negative)
        return -value;
    return std::nullopt;
}

bool allDigits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// "hhmmss" or "hhmmss.sss" as "hh:mm:ss.sss"; nothing when malformed.
std::optional<std::string> timeOfDay(std::string_view text) {
    if (text.size() < 6 || !allDigits(text.substr(0, 6)))
        return std::nullopt;
    const auto seconds = decimal(text.substr(4));
    // Strings of two digits compare like the numbers they spell. Seconds below 61 let a leap
    // second, 60, through.
    if (!seconds || *seconds >= 61 || text.substr(0, 2) > "23" || text.substr(2, 2) > "59")
        return std::nullopt;
    char formatted[16];
    // The view has no terminator, so the precision limits each string read to two characters.
    // "123519" becomes "12:35:19.000".
    std::snprintf(formatted, sizeof formatted, "%.2s:%.2s:%06.3f", text.data(), text.data() + 2,
                  *seconds);
    return std::string(formatted);
}

}  // namespace

std::string_view fixModeKey(FixMode mode) {
    return fixModeKeys[static_cast<int>(mode)];
}

void NmeaParser::feed(std::span<const std::uint8_t> bytes, TimePoint receivedAt) {
    // A sentence may be split over several calls; line_ and overlong_ carry it over, and its time
    // is that of the call that brought the line end.
    for (const std::uint8_t byte : bytes) {
        const char c = static_cast<char>(byte);
        if (c == '$' || c == '!') {
            if (!line_.empty())
                ++bad_;  // a sentence cut short by the next one
            line_.assign(1, c);
            overlong_ = false;
        } else if (c == '\r' || c == '\n') {
            // In a CR LF pair the second character finds line_ empty and does nothing.
            if (!line_.empty()) {
                if (overlong_)
                    ++bad_;
                else
                    sentence(line_, receivedAt);
            }
            line_.clear();
            overlong_ = false;
        } else if (!line_.empty()) {
            if (line_.size() < kMaxSentence)
                line_ += c;
            else
                overlong_ = true;
        }
    }
}

void NmeaParser::sentence(std::string_view text, TimePoint receivedAt) {
    const std::size_t star = text.rfind('*');
    if (star == std::string_view::npos || star + 3 != text.size()) {
        ++bad_;
        return;
    }
    const auto high = hexDigit(text[star + 1]);
    const auto low = hexDigit(text[star + 2]);
    std::uint8_t sum = 0;
    for (char c : text.substr(1, star - 1))
        sum ^= static_cast<std::uint8_t>(c);
    // The checksum is the XOR of the characters between the start sign and '*'; digits 4 and 7
    // stand for 4 << 4 | 7 = 71. Testing high and low first keeps an empty optional from being
    // read.
    if (!high || !low || sum != (*high << 4 | *low)) {
        ++bad_;
        return;
    }
    std::array<std::string_view, kMaxFields> fields;
    std::size_t count = 0;
    std::string_view body = text.substr(1, star - 1);
    for (;;) {
        // Tested before the write, so a 33rd field rejects the sentence instead of running past
        // the array.
        if (count == kMaxFields) {
            ++bad_;
            return;
        }
        const std::size_t comma = body.find(',');
        fields[count++] = body.substr(0, comma);
        if (comma == std::string_view::npos)
            break;
        body = body.substr(comma + 1);
    }
    const std::span<const std::string_view> all(fields.data(), count);
    const std::string_view address = all[0];
    bool ok = true;
    // Two characters of talker, then the type: GPGGA and GNGGA both lead to gga(). Other types,
    // and proprietary addresses with a leading P, count as good without being read.
    if (address.size() == 5 && address[0] != 'P') {
        const std::string_view type = address.substr(2);
        if (type == "GGA")
            ok = gga(all, receivedAt);
        else if (type == "RMC")
            ok = rmc(all, receivedAt);
        else if (type == "GSA")
            ok = gsa(all);
    }
    ok ? ++good_ : ++bad_;
}

bool NmeaParser::gga(std::span<const std::string_view> f, TimePoint receivedAt) {
    if (f.size() < 10)
        return false;
    // Set before the fields are checked: from here on rmc() gives no fixes, even if this sentence
    // is rejected.
    ggaSeen_ = true;
    PositionFix fix;
    fix.receivedAt = receivedAt;
    const auto quality = decimal(f[6]);
    if (!f[6].empty() && !quality)
        return false;
    if (quality && *quality > 0) {
        const auto latitude = coordinate(f[2], f[3], 2, 90, 'N', 'S');
        const auto longitude = coordinate(f[4], f[5], 3, 180, 'E', 'W');
        if (!latitude || !longitude)
            return false;
        fix.latitude = *latitude;
        fix.longitude = *longitude;
        fix.altitude = decimal(f[9]);
        fix.hdop = decimal(f[8]);
        fix.vdop = vdop_;
        // A mode of None from GSA does not fit a valid position, so the altitude decides instead:
        // 3D with one, 2D without.
        if (gsaSeen_ && gsaMode_ != FixMode::None)
            fix.mode = gsaMode_;
        else
            fix.mode = fix.altitude ? FixMode::ThreeD : FixMode::TwoD;
        if (fix.mode == FixMode::TwoD)
            fix.altitude.reset();
    }
    // Without a date from RMC the fix goes out with no time, and so it does when this field is
    // empty.
    if (!f[1].empty()) {
        const auto time = timeOfDay(f[1]);
        if (!time)
            return false;
        if (!date_.empty())
            fix.time = date_ + "T" + *time + "Z";
    }
    handler_(fix);
    return true;
}

bool NmeaParser::rmc(std::span<const std::string_view> f, TimePoint receivedAt) {
    if (f.size() < 10)
        return false;
    const std::string_view date = f[9];
    if (!date.empty()) {
        if (date.size() != 6 || !allDigits(date))
            return false;
        // "150624" becomes "2024-06-15"; the century is fixed at 20.
        date_ = "20" + std::string(date.substr(4, 2)) + "-" + std::string(date.substr(2, 2)) + "-" +
                std::string(date.substr(0, 2));
    }
    // Where GGA comes, it gives the fixes (with altitude); RMC then only tells the date.
    if (f[2] != "A" && f[2] != "V")
        return false;
    if (ggaSeen_)
        return true;
    PositionFix fix;
    fix.receivedAt = receivedAt;
    if (f[2] == "A") {
        const auto latitude = coordinate(f[3], f[4], 2, 90, 'N', 'S');
        const auto longitude = coordinate(f[5], f[6], 3, 180, 'E', 'W');
        if (!latitude || !longitude)
            return false;
        fix.latitude = *latitude;
        fix.longitude = *longitude;
        // RMC carries no altitude: at best a 2D position, whatever GSA says.
        fix.mode = FixMode::TwoD;
        fix.hdop = hdop_;
    }
    if (!f[1].empty()) {
        const auto time = timeOfDay(f[1]);
        if (!time)
            return false;
        if (!date_.empty())
            fix.time = date_ + "T" + *time + "Z";
    }
    handler_(fix);
    return true;
}

bool NmeaParser::gsa(std::span<const std::string_view> f) {
    if (f.size() < 18)
        return false;
    const auto mode = decimal(f[2]);
    if (!mode || (*mode != 1 && *mode != 2 && *mode != 3))
        return false;
    gsaSeen_ = true;
    gsaMode_ = *mode == 3 ? FixMode::ThreeD : *mode == 2 ? FixMode::TwoD : FixMode::None;
    // An empty field clears the old value, so later fixes do not carry a stale one.
    hdop_ = decimal(f[16]);
    vdop_ = decimal(f[17]);
    return true;
}

}  // namespace eval
