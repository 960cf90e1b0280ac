// Two radio modems played on the far ends of two virtual cables: a station's port on ttyVU0
// talks to "modem A" on ttyVU1, whose radio reaches "modem B" on ttyVU2, whose station's port
// is ttyVU3. Each modem grants CTS (its RTS, across the cable) a keying delay after the
// station raises RTS, sends what arrives from its station to the other modem's station, and
// shows the other station its carrier (its DTR, which is that station's DCD) while keyed.
// A thread looks at both modems every 2 ms: this is a test's stand-in for hardware, not part
// of the system under test.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "virtual_uart.h"

namespace realdriver {

class ModemPeer {
  public:
    static constexpr std::chrono::milliseconds kKeyingDelay{20};

    ModemPeer() : thread_([this] { run(); }) {}
    ~ModemPeer() {
        stop_ = true;
        thread_.join();
    }
    ModemPeer(const ModemPeer&) = delete;
    ModemPeer& operator=(const ModemPeer&) = delete;

    bool ok() const { return a_.end.ok() && b_.end.ok() && !failed_; }
    /// Bytes a station sent while its modem had not granted CTS (and not just after a grant
    /// ended, when a modem still takes the last characters already on the cable).
    int bytesSentWithoutGrant() const { return withoutGrant_; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Modem {
        explicit Modem(int uart) : end(uart) {}
        UartEnd end;
        bool keyed = false;
        Clock::time_point rtsSeenAt{};
        bool rtsSeen = false;
        Clock::time_point unkeyedAt{};
    };

    void run() {
        if (!a_.end.ok() || !b_.end.ok())
            return;
        a_.end.setLine(TIOCM_RTS | TIOCM_DTR, false);
        b_.end.setLine(TIOCM_RTS | TIOCM_DTR, false);
        while (!stop_) {
            pollfd readable[2] = {{a_.end.fd(), POLLIN, 0}, {b_.end.fd(), POLLIN, 0}};
            ::poll(readable, 2, 2);
            try {
                step(a_, b_);
                step(b_, a_);
            } catch (const std::exception&) {
                failed_ = true;  // a device call failed: the test sees the modems stop
                return;
            }
        }
    }

    void step(Modem& modem, Modem& other) {
        // Bytes first: those already on the cable when RTS drops still go out.
        std::uint8_t buffer[1024];
        const ssize_t got = ::read(modem.end.fd(), buffer, sizeof buffer);
        if (got > 0) {
            if (!modem.keyed && Clock::now() - modem.unkeyedAt > std::chrono::milliseconds(50))
                withoutGrant_ += static_cast<int>(got);
            other.end.writeAll(std::vector<std::uint8_t>(buffer, buffer + got));
        }
        const bool rts = (modem.end.modemLines() & TIOCM_CTS) != 0;  // the station's RTS
        const auto now = Clock::now();
        if (rts && !modem.keyed) {
            if (!modem.rtsSeen) {
                modem.rtsSeen = true;
                modem.rtsSeenAt = now;
            }
            if (now - modem.rtsSeenAt >= kKeyingDelay) {
                modem.keyed = true;
                modem.end.setRts(true);  // CTS granted
                other.end.setDtr(true);  // the other station hears a carrier
            }
        } else if (!rts) {
            modem.rtsSeen = false;
            if (modem.keyed) {
                modem.keyed = false;
                modem.unkeyedAt = now;
                modem.end.setRts(false);
                other.end.setDtr(false);
            }
        }
    }

    Modem a_{1};
    Modem b_{2};
    std::atomic<int> withoutGrant_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

}  // namespace realdriver
