// The virtual UART driver's own record of what happened on its wires, read from debugfs: every
// modem-line change and every character, stamped with the kernel's monotonic clock (the clock
// std::chrono::steady_clock reads). It is the truth the tests and the accuracy benchmark hold
// the component's reports against. Also the driver's switch that removes a port.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace realdriver {

inline const char* kDriverDebugDir = "/sys/kernel/debug/vuart_pair";

/// One line of the record: "<ns> <port> <what> <value>", e.g. "123 0 rts 1" or "125 1 rx 0x41".
struct RecordedEvent {
    std::int64_t nanoseconds = 0;
    int port = 0;
    std::string what;
    std::string value;
};

class DriverRecord {
  public:
    /// Forgets everything recorded so far; false when the record cannot be reached (debugfs
    /// not mounted, driver absent).
    static bool clear() {
        std::ofstream file(std::string(kDriverDebugDir) + "/record");
        file << "0\n";
        file.flush();
        return file.good();
    }

    /// Everything recorded since the last clear; `readable` says whether the record was there.
    static DriverRecord read() {
        DriverRecord record;
        std::ifstream file(std::string(kDriverDebugDir) + "/record");
        record.readable_ = file.good();
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            RecordedEvent event;
            if (fields >> event.nanoseconds >> event.port >> event.what >> event.value)
                record.events_.push_back(event);
        }
        return record;
    }

    /// Removes the port from the driver, as if its hardware went away: an open tty hangs up.
    static bool unplug(int port) {
        std::ofstream file(std::string(kDriverDebugDir) + "/unplug");
        file << port << "\n";
        file.flush();
        return file.good();
    }

    /// Puts a removed port back.
    static bool plug(int port) {
        std::ofstream file(std::string(kDriverDebugDir) + "/plug");
        file << port << "\n";
        file.flush();
        return file.good();
    }

    bool readable() const { return readable_; }

    const std::vector<RecordedEvent>& events() const { return events_; }

    /// The lengths of the times `line` ("rts" or "dtr") of `port` was on, from each rise to
    /// the fall after it.
    std::vector<std::chrono::nanoseconds> pulses(int port, const std::string& line) const {
        std::vector<std::chrono::nanoseconds> lengths;
        std::int64_t roseAt = -1;
        for (const RecordedEvent& event : events_) {
            if (event.port != port || event.what != line)
                continue;
            if (event.value == "1")
                roseAt = event.nanoseconds;
            else if (roseAt >= 0) {
                lengths.emplace_back(event.nanoseconds - roseAt);
                roseAt = -1;
            }
        }
        return lengths;
    }

  private:
    bool readable_ = false;
    std::vector<RecordedEvent> events_;
};

}  // namespace realdriver
