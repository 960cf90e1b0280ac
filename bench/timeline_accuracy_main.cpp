// How far the tool's timeline stamps are from what happened on the wire. Runs inside the test
// virtual machine (scripts/test-vm --command "bench/bench_timeline_accuracy"), where our virtual
// UART driver stamps every line change and character with the kernel's monotonic clock, the clock
// the port's trace uses too.
//
// A port on ttyVU0 plays the tool: it raises RTS, waits for CTS, sends one byte, waits for the
// answer and drops RTS, as the handshake does. The far end on ttyVU1 plays the modem: CTS (its
// RTS) 20 ms after it sees RTS, and an answer byte to each byte. The port's trace and the
// driver's record are then matched event by event, and the error of each kind of stamp is
// given as median and 95th percentile, with the error of the key-up delay the timeline shows.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "comm/trace.h"
#include "driver_record.h"
#include "virtual_uart.h"

namespace {

using namespace std::chrono_literals;

class CollectingSink : public comm::TraceSink {
  public:
    void record(const comm::TraceEvent* events, std::size_t count) noexcept override {
        std::lock_guard lock(mutex_);
        events_.insert(events_.end(), events, events + count);
    }
    std::vector<comm::TraceEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    std::mutex mutex_;
    std::vector<comm::TraceEvent> events_;
};

// The modem on the far end: CTS a keying delay after RTS, an answer to each byte.
void playModem(realdriver::UartEnd& modem, const std::atomic<bool>& stop) {
    bool keyed = false;
    auto rtsSince = std::chrono::steady_clock::time_point::max();
    while (!stop) {
        pollfd readable{modem.fd(), POLLIN, 0};
        ::poll(&readable, 1, 1);
        std::uint8_t byte;
        if (::read(modem.fd(), &byte, 1) == 1)
            modem.writeAll({static_cast<std::uint8_t>(byte + 1)});
        const bool rts = (modem.modemLines() & TIOCM_CTS) != 0;
        const auto now = std::chrono::steady_clock::now();
        if (rts && !keyed) {
            rtsSince = std::min(rtsSince, now);
            if (now - rtsSince >= 20ms) {
                modem.setRts(true);
                keyed = true;
            }
        } else if (!rts) {
            rtsSince = std::chrono::steady_clock::time_point::max();
            if (keyed) {
                modem.setRts(false);
                keyed = false;
            }
        }
    }
}

std::vector<std::int64_t> times(const std::vector<comm::TraceEvent>& trace, comm::TraceKind kind,
                                int value = -1) {
    std::vector<std::int64_t> found;
    for (const auto& event : trace)
        if (event.kind == kind && (value < 0 || event.value == value))
            found.push_back(event.timeNs);
    return found;
}

std::vector<std::int64_t> times(const realdriver::DriverRecord& record, int port,
                                const std::string& what, const std::string& value = {}) {
    std::vector<std::int64_t> found;
    for (const auto& event : record.events())
        if (event.port == port && event.what == what && (value.empty() || event.value == value))
            found.push_back(event.nanoseconds);
    return found;
}

void report(const char* name, std::vector<double> errorsUs) {
    if (errorsUs.empty()) {
        std::printf("| %-34s | no events |\n", name);
        return;
    }
    std::sort(errorsUs.begin(), errorsUs.end());
    const auto at = [&](double q) {
        return errorsUs[std::min(
            errorsUs.size() - 1,
            static_cast<std::size_t>(q * static_cast<double>(errorsUs.size())))];
    };
    std::vector<double> magnitudes;
    for (double error : errorsUs)
        magnitudes.push_back(std::fabs(error));
    std::sort(magnitudes.begin(), magnitudes.end());
    const double p95 = magnitudes[std::min(magnitudes.size() - 1, magnitudes.size() * 95 / 100)];
    std::printf("| %-34s | %5zu | %8.0f | %8.0f | %8.0f |\n", name, errorsUs.size(), at(0.5),
                magnitudes[magnitudes.size() / 2], p95);
}

// Error of each stamp against the driver's, pairing the n-th of each.
std::vector<double> errors(const std::vector<std::int64_t>& stamps,
                           const std::vector<std::int64_t>& truth) {
    std::vector<double> result;
    for (std::size_t i = 0; i < std::min(stamps.size(), truth.size()); ++i)
        result.push_back(static_cast<double>(stamps[i] - truth[i]) / 1000.0);
    if (stamps.size() != truth.size())
        std::printf("(note: %zu stamps against %zu on the wire)\n", stamps.size(), truth.size());
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 200;
    if (const std::string reason = realdriver::missingDriverReason(); !reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    realdriver::UartEnd modem{1};
    std::atomic<bool> stop{false};
    modem.setLine(TIOCM_RTS | TIOCM_DTR, false);
    std::thread modemThread([&] { playModem(modem, stop); });

    comm::PumpedMainThread mainThread;
    comm::SerialPort port(mainThread);
    auto sink = std::make_shared<CollectingSink>();
    port.setDeviceName(realdriver::uartPath(0));
    port.setMonitorEvents({comm::LineEvent::Cts, comm::LineEvent::RxChar});
    bool cts = false;
    int answers = 0;
    port.onCts([&](comm::SerialPort& self) { cts = self.readModemLine(comm::ModemLine::Cts); });
    port.onRxChar([&](comm::SerialPort& self, std::int32_t count) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
        answers += self.readBytes(bytes.data(), count);
    });
    port.openPort();
    port.setTrace(sink);
    realdriver::DriverRecord::clear();
    const auto trace0 = sink->events().size();

    for (int cycle = 0; cycle < cycles; ++cycle) {
        port.setRtsLine(true);
        if (!mainThread.pumpUntil([&] { return cts; }, 5s))
            return std::fprintf(stderr, "no CTS in cycle %d\n", cycle), 1;
        port.writeByte(static_cast<std::uint8_t>('A' + cycle % 26));
        if (!mainThread.pumpUntil([&] { return answers > cycle; }, 5s))
            return std::fprintf(stderr, "no answer in cycle %d\n", cycle), 1;
        port.setRtsLine(false);
        if (!mainThread.pumpUntil([&] { return !cts; }, 5s))
            return std::fprintf(stderr, "CTS stayed on in cycle %d\n", cycle), 1;
    }
    port.setTrace(nullptr);
    stop = true;
    modemThread.join();

    auto all = sink->events();
    const std::vector<comm::TraceEvent> trace(all.begin() + static_cast<long>(trace0), all.end());
    const auto record = realdriver::DriverRecord::read();
    if (!record.readable())
        return std::fprintf(stderr, "the driver's record cannot be read\n"), 1;

    const auto rtsOn = times(trace, comm::TraceKind::Rts, 1);
    const auto ctsOn = times(trace, comm::TraceKind::Cts, 1);
    const auto wireRtsOn = times(record, 0, "rts", "1");
    const auto wireCtsOn = times(record, 1, "rts", "1");
    std::vector<double> keyUpErrors;
    for (std::size_t i = 0;
         i < std::min({rtsOn.size(), ctsOn.size(), wireRtsOn.size(), wireCtsOn.size()}); ++i)
        keyUpErrors.push_back(
            static_cast<double>((ctsOn[i] - rtsOn[i]) - (wireCtsOn[i] - wireRtsOn[i])) / 1000.0);

    std::printf("%d cycles; error = timeline stamp - driver stamp, in microseconds\n", cycles);
    std::printf("| %-34s | %5s | %8s | %8s | %8s |\n", "stamp", "n", "median", "|median|", "|p95|");
    std::printf("|%s|------:|---------:|---------:|---------:|\n", std::string(36, '-').c_str());
    report("RTS raised (port's call)", errors(rtsOn, wireRtsOn));
    report("RTS dropped (port's call)",
           errors(times(trace, comm::TraceKind::Rts, 0), times(record, 0, "rts", "0")));
    report("CTS on (event monitor)", errors(ctsOn, wireCtsOn));
    report("CTS off (event monitor)",
           errors(times(trace, comm::TraceKind::Cts, 0), times(record, 1, "rts", "0")));
    report("byte sent (device took it)",
           errors(times(trace, comm::TraceKind::ByteSent), times(record, 0, "tx")));
    report("byte received (event monitor)",
           errors(times(trace, comm::TraceKind::ByteReceived), times(record, 0, "rx")));
    report("key-up delay (CTS on - RTS on)", keyUpErrors);
    return 0;
}
