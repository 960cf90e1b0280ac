// Reads NMEA 0183 from a GPS receiver: GGA, RMC and GSA sentences, checksums checked. A
// sentence with a wrong or missing checksum, a malformed one or one longer than a sentence can
// be is counted and skipped; other sentence types are passed over. Each GGA or RMC gives a fix
// (GSA only tells the fix mode and dilutions the next one carries; where GGA comes, RMC only
// tells the date, so that one receiver's fixes do not alternate between 3D and 2D). Memory stays
// bounded by one sentence, whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "eval/position_fix.h"

namespace eval {

class NmeaParser {
  public:
    using Handler = std::function<void(const PositionFix&)>;
    /// NMEA allows 82 characters; some receivers write longer proprietary sentences.
    static constexpr std::size_t kMaxSentence = 128;

    explicit NmeaParser(Handler handler) : handler_(std::move(handler)) {}

    /// Parses the sentences `bytes` completes; fixes carry `receivedAt`.
    void feed(std::span<const std::uint8_t> bytes, TimePoint receivedAt);

    std::uint64_t goodSentences() const { return good_; }
    /// Sentences skipped for a wrong or missing checksum, a bad field or their length.
    std::uint64_t badSentences() const { return bad_; }

  private:
    void sentence(std::string_view text, TimePoint receivedAt);
    bool gga(std::span<const std::string_view> fields, TimePoint receivedAt);
    bool rmc(std::span<const std::string_view> fields, TimePoint receivedAt);
    bool gsa(std::span<const std::string_view> fields);

    Handler handler_;
    std::string line_;
    bool overlong_ = false;
    std::uint64_t good_ = 0;
    std::uint64_t bad_ = 0;
    // From GSA: the mode and dilutions, and from RMC: the date, for the fixes that follow.
    FixMode gsaMode_ = FixMode::None;
    bool gsaSeen_ = false;
    bool ggaSeen_ = false;
    std::optional<double> hdop_;
    std::optional<double> vdop_;
    std::string date_;  // "2026-12-18"
};

}  // namespace eval
