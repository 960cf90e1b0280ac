#include "sim/event_log.h"

#include <cstdio>
#include <string>

namespace sim {

EventLog::EventLog(const Scheduler& clock, std::ostream* out)
    : clock_(clock), origin_(clock.now()), out_(out) {}

void EventLog::write(char port, std::string_view text) {
    if (out_ == nullptr)
        return;
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - origin_).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%6lld.%03lld %c ", static_cast<long long>(millis / 1000),
                  static_cast<long long>(millis % 1000), port);
    *out_ << stamp << text << '\n';
    out_->flush();
}

void EventLog::writeByte(char port, std::string_view what, std::uint8_t byte) {
    if (out_ == nullptr)
        return;
    char value[16];
    if (byte >= 0x20 && byte < 0x7f) {
        std::snprintf(value, sizeof value, " 0x%02x '%c'", byte, byte);
    } else {
        std::snprintf(value, sizeof value, " 0x%02x", byte);
    }
    std::string line(what);
    line += value;
    write(port, line);
}

}  // namespace sim
