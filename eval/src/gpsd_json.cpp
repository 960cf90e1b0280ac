/*
 * Cuts gpsd's byte stream into lines and turns its TPV reports into position fixes.
 * GpsdStream::feed() gathers bytes up to a newline, over several calls if need be, and gives the
 * line to parseGpsdLine(), which reads it with JsonObjectReader and picks out the members it
 * needs. A TPV report reaches the handler even without a usable position; malformed lines are
 * counted, other reports passed over.
 */
#include "eval/gpsd_json.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace eval {
namespace {

// Just enough JSON for gpsd's reports: a flat object whose members of interest are strings and
// numbers; nested objects and arrays are checked for balance and passed over.
class JsonObjectReader {
  public:
    // Keeps a view, not a copy, so the text must outlive the reader. at_ only moves forward: one
    // reader serves one read().
    explicit JsonObjectReader(std::string_view text) : text_(text) {}

    using Member = std::function<void(std::string_view key, std::string_view string,
                                      std::optional<double> number)>;
    /// Calls `member` for each string or number member; false when the text is not one object.
    bool read(const Member& member) {
        // Members are passed on as they are met, so some may have been delivered before a later
        // error makes this return false. Those holding true, false, null or a nested value are not
        // passed on.
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return atEnd();
        for (;;) {
            std::string key;
            skipSpace();
            if (!string(key))
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            if (!value(key, member))
                return false;
            skipSpace();
            if (take('}'))
                return atEnd();
            if (!take(','))
                return false;
        }
    }

  private:
    bool atEnd() {
        skipSpace();
        return at_ == text_.size();
    }
    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\r' || text_[at_] == '\n'))
            ++at_;
    }
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool string(std::string& out) {
        if (!take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            if (c == '\\') {
                if (at_ >= text_.size())
                    return false;
                const char escaped = text_[at_++];
                if (escaped == 'u') {
                    if (at_ + 4 > text_.size())
                        return false;
                    at_ += 4;
                    out += '?';  // gpsd sends no text this program shows
                } else {
                    out += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
                }
            } else if (static_cast<unsigned char>(c) < 0x20) {
                // Raw control characters are not allowed in a JSON string. The cast above keeps
                // UTF-8 bytes from 0x80 up out of this branch where char is signed.
                return false;
            } else {
                out += c;
            }
        }
        return false;
    }
    bool value(const std::string& key, const Member& member) {
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_];
        if (c == '"') {
            std::string text;
            if (!string(text))
                return false;
            member(key, text, std::nullopt);
            return true;
        }
        if (c == '{' || c == '[')
            return skipNested();
        // The word is skipped without a call to member. Letters stuck to its end, as in truex,
        // fail in read(), which then finds neither comma nor brace.
        for (std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return true;
            }
        }
        double number = 0;
        const auto [end, error] =
            std::from_chars(text_.data() + at_, text_.data() + text_.size(), number);
        // from_chars() also accepts inf and nan, which JSON does not have.
        if (error != std::errc{} || !std::isfinite(number))
            return false;
        at_ = static_cast<std::size_t>(end - text_.data());
        member(key, {}, number);
        return true;
    }
    // Passes over a nested object or array, strings inside included.
    bool skipNested() {
        // One counter serves braces and brackets: {"a":[1]} takes it through 1, 2, 1 and 0.
        // Strings go through string(), so brackets inside quotes are not counted.
        int depth = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                std::string ignored;
                if (!string(ignored))
                    return false;
                continue;
            }
            ++at_;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return true;
            }
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

// Writes fix for a TPV report only; after Malformed or Other the caller's value is untouched,
// which is why the members are gathered in locals first. A repeated key takes its last value, and
// a string where a number belongs leaves that member empty.
GpsdLine parseGpsdLine(std::string_view line, TimePoint receivedAt, PositionFix& fix) {
    std::string klass;
    std::optional<double> mode, latitude, longitude, altHae, altMsl, alt, eph, epv;
    std::string time;
    JsonObjectReader reader(line);
    const bool ok =
        reader.read([&](std::string_view key, std::string_view text, std::optional<double> number) {
            if (key == "class")
                klass = text;
            else if (key == "time")
                time = text;
            else if (key == "mode")
                mode = number;
            else if (key == "lat")
                latitude = number;
            else if (key == "lon")
                longitude = number;
            else if (key == "altMSL")
                altMsl = number;
            else if (key == "alt")
                alt = number;
            else if (key == "altHAE")
                altHae = number;
            else if (key == "eph")
                eph = number;
            else if (key == "epv")
                epv = number;
        });
    if (!ok)
        return GpsdLine::Malformed;
    if (klass != "TPV")
        return GpsdLine::Other;
    fix = PositionFix{};
    fix.receivedAt = receivedAt;
    fix.time = time;
    const int m = mode ? static_cast<int>(*mode) : 0;
    const bool placed =
        latitude && longitude && std::abs(*latitude) <= 90 && std::abs(*longitude) <= 180;
    // With a mode below 2 or missing, or coordinates absent or out of range, the fix carries just
    // its time and arrival, and the line still counts as TPV.
    if (m >= 2 && placed) {
        fix.mode = m >= 3 ? FixMode::ThreeD : FixMode::TwoD;
        fix.latitude = *latitude;
        fix.longitude = *longitude;
        fix.horizontalError = eph;
        if (fix.mode == FixMode::ThreeD) {
            // The first one present wins, in the order altMSL, alt, altHAE. A two-dimensional fix
            // gets no altitude even if the report has one.
            fix.altitude = altMsl ? altMsl : alt ? alt : altHae;
            fix.verticalError = epv;
        }
    }
    return GpsdLine::Tpv;
}

// line_ and overlong_ carry an unfinished line over to the next call. A line spread over two reads
// gets the arrival time of the read that brought its newline.
void GpsdStream::feed(std::span<const std::uint8_t> bytes, TimePoint receivedAt) {
    for (const std::uint8_t byte : bytes) {
        if (byte != '\n') {
            // Bytes past kMaxLine are dropped so that input without newlines cannot grow the
            // buffer. The flag then makes the whole line malformed, instead of parsing its cut-off
            // start.
            if (line_.size() < kMaxLine)
                line_ += static_cast<char>(byte);
            else
                overlong_ = true;
            continue;
        }
        PositionFix fix;
        // A carriage return before the newline passes as JSON white space. An empty line is no
        // object and counts as malformed.
        const GpsdLine kind =
            overlong_ ? GpsdLine::Malformed : parseGpsdLine(line_, receivedAt, fix);
        if (kind == GpsdLine::Malformed) {
            ++bad_;
        } else if (kind == GpsdLine::Tpv) {
            ++tpv_;
            handler_(fix);
        }
        line_.clear();
        overlong_ = false;
    }
}

}  // namespace eval
