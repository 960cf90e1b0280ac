// A radio link on virtual time with a recording PC on each modem, for the model's tests.
#pragma once

#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sim/radio_link.h"
#include "sim/virtual_scheduler.h"

namespace sim {

// The time `count` characters take back to back on the modem's serial line (9600 8N1: a
// little over 1 ms each).
inline Duration lineTime(std::size_t count, const LineFormat& format = kModemLineFormat) {
    return Duration{static_cast<Duration::rep>(
        std::llround(static_cast<double>(count) * characterNanoseconds(format)))};
}

class RecordingPc : public SerialPeer {
  public:
    explicit RecordingPc(const Scheduler& clock) : clock_(clock) {}

    void onModemLines(const ModemLines& lines) override {
        lineChanges.emplace_back(clock_.now(), lines);
    }
    void onCharacters(std::span<const ReceivedChar> characters) override {
        for (const ReceivedChar& c : characters)
            received.emplace_back(clock_.now(), c);
    }

    std::string text() const {
        std::string out;
        for (const auto& [when, c] : received)
            out += static_cast<char>(c.value);
        return out;
    }
    bool everSawCts() const {
        for (const auto& [when, lines] : lineChanges) {
            if (lines.cts)
                return true;
        }
        return false;
    }

    std::vector<std::pair<Time, ModemLines>> lineChanges;
    std::vector<std::pair<Time, ReceivedChar>> received;

  private:
    const Scheduler& clock_;
};

// Two PCs attached to the two modems of one link.
struct Bench {
    explicit Bench(const LinkConfig& config, std::ostream* logTo = nullptr)
        : keyingDelay(config.modem.keyingDelay), log(clock, logTo), link(clock, config, log) {
        link.a().attach(pcA);
        link.b().attach(pcB);
    }

    void send(Modem& modem, const std::string& text) {
        modem.receiveFromPc(std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    void keyUp(Modem& modem) {
        modem.setRts(true);
        clock.advance(keyingDelay);
    }

    const Duration keyingDelay;
    VirtualScheduler clock;
    EventLog log;
    RadioLink link;
    RecordingPc pcA{clock};
    RecordingPc pcB{clock};
};

}  // namespace sim
