// How far the tool's timeline stamps are from what happened on the wire. Runs inside the test
// virtual machine (scripts/bench timeline, which runs scripts/test-vm --command
// "bench/bench_timeline_accuracy 200"), where our virtual UART driver stamps every line change and
// character with the kernel's monotonic clock, the clock the port's trace uses too.
//
// A port on ttyVU0 plays the tool: it raises RTS, waits for CTS, sends one byte, waits for the
// answer and drops RTS, as the handshake does. The far end on ttyVU1 plays the modem: CTS (its
// RTS) 20 ms after it sees RTS and 5 ms after RTS drops, and an answer byte to each byte. The
// port's trace and the driver's record are then matched event by event, and the error of each kind
// of stamp is given as median and 95th percentile, with the error of the key-up delay the timeline
// shows.
//
// Beside it, in turns on the same device against the same modem, a plain program makes the same
// handshake with ioctl, TIOCMIWAIT and poll and stamps with the same clock (timeline_reference):
// the floor the kernel and the machine allow. The tool's own share of the error is the
// difference between the two.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/pumped_main_thread.h"
#include "comm/serial_port.h"
#include "comm/trace.h"
#include "driver_record.h"
#include "timeline_reference.h"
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
    using Clock = std::chrono::steady_clock;
    bool keyed = false;
    auto changedAt = Clock::time_point::max();  // when the asked-for RTS last changed
    bool asked = false;
    while (!stop) {
        pollfd readable{modem.fd(), POLLIN, 0};
        ::poll(&readable, 1, 1);
        std::uint8_t byte;
        if (::read(modem.fd(), &byte, 1) == 1)
            modem.writeAll({static_cast<std::uint8_t>(byte + 1)});
        const bool rts = (modem.modemLines() & TIOCM_CTS) != 0;
        const auto now = Clock::now();
        if (rts != asked) {
            asked = rts;
            changedAt = now;
        }
        // CTS follows RTS after the keying delay (20 ms) or the release delay (5 ms): a
        // one-thread program has made its call and entered its wait for CTS by then.
        if (asked != keyed && now - changedAt >= (asked ? 20ms : 5ms)) {
            modem.setRts(asked);
            keyed = asked;
        }
    }
}

// The timeline's events of one run, by kind, as the reference stamps its own.
timeline::Stamps fromTrace(const std::vector<comm::TraceEvent>& trace) {
    timeline::Stamps stamps;
    for (const auto& event : trace) {
        switch (event.kind) {
            case comm::TraceKind::Rts:
                (event.value ? stamps.rtsOn : stamps.rtsOff).push_back(event.timeNs);
                break;
            case comm::TraceKind::Cts:
                (event.value ? stamps.ctsOn : stamps.ctsOff).push_back(event.timeNs);
                break;
            case comm::TraceKind::ByteSent:
                stamps.byteSent.push_back(event.timeNs);
                break;
            case comm::TraceKind::ByteReceived:
                stamps.byteReceived.push_back(event.timeNs);
                break;
            default:
                break;
        }
    }
    return stamps;
}

// What happened on the wire of ttyVU0: its RTS, its CTS (the modem's RTS on ttyVU1), its bytes.
timeline::Stamps fromRecord(const realdriver::DriverRecord& record) {
    timeline::Stamps wire;
    for (const auto& event : record.events()) {
        const auto at = event.nanoseconds;
        if (event.what == "rts")
            (event.port == 0 ? (event.value == "1" ? wire.rtsOn : wire.rtsOff)
                             : (event.value == "1" ? wire.ctsOn : wire.ctsOff))
                .push_back(at);
        else if (event.port == 0 && event.what == "tx")
            wire.byteSent.push_back(at);
        else if (event.port == 0 && event.what == "rx")
            wire.byteReceived.push_back(at);
    }
    return wire;
}

// Errors (stamp - driver stamp) in microseconds of one candidate over all its turns.
struct Errors {
    std::vector<double> rtsOn, rtsOff, ctsOn, ctsOff, byteSent, byteReceived, keyUp;
    std::size_t unpaired = 0;  // stamps without a driver event, or driver events without one
    std::size_t missed = 0;    // edges the reference could not wait for

    void add(const timeline::Stamps& stamps, const timeline::Stamps& wire) {
        pair(rtsOn, stamps.rtsOn, wire.rtsOn);
        pair(rtsOff, stamps.rtsOff, wire.rtsOff);
        pair(ctsOn, stamps.ctsOn, wire.ctsOn);
        pair(ctsOff, stamps.ctsOff, wire.ctsOff);
        pair(byteSent, stamps.byteSent, wire.byteSent);
        pair(byteReceived, stamps.byteReceived, wire.byteReceived);
        const std::size_t cycles = std::min(
            {stamps.rtsOn.size(), stamps.ctsOn.size(), wire.rtsOn.size(), wire.ctsOn.size()});
        for (std::size_t i = 0; i < cycles; ++i)
            if (stamps.ctsOn[i] != timeline::kMissedStamp)
                keyUp.push_back(static_cast<double>((stamps.ctsOn[i] - stamps.rtsOn[i]) -
                                                    (wire.ctsOn[i] - wire.rtsOn[i])) /
                                1000.0);
    }

  private:
    // The n-th stamp against the n-th event on the wire.
    void pair(std::vector<double>& into, const std::vector<std::int64_t>& stamps,
              const std::vector<std::int64_t>& truth) {
        const std::size_t both = std::min(stamps.size(), truth.size());
        unpaired += std::max(stamps.size(), truth.size()) - both;
        for (std::size_t i = 0; i < both; ++i) {
            if (stamps[i] == timeline::kMissedStamp)
                ++missed;
            else
                into.push_back(static_cast<double>(stamps[i] - truth[i]) / 1000.0);
        }
    }
};

struct Summary {
    std::size_t count = 0;
    double median = 0;  // signed
    double p95 = 0;     // of the magnitudes
};

Summary summarize(std::vector<double> errorsUs) {
    Summary summary;
    summary.count = errorsUs.size();
    if (errorsUs.empty())
        return summary;
    std::sort(errorsUs.begin(), errorsUs.end());
    summary.median = errorsUs[errorsUs.size() / 2];
    for (double& error : errorsUs)
        error = std::fabs(error);
    std::sort(errorsUs.begin(), errorsUs.end());
    summary.p95 = errorsUs[std::min(errorsUs.size() - 1, errorsUs.size() * 95 / 100)];
    return summary;
}

void report(const char* name, const std::vector<double>& tool, const std::vector<double>& floor) {
    const Summary ours = summarize(tool);
    const Summary plain = summarize(floor);
    std::printf("| %-30s | %4zu | %8.0f | %8.0f | %4zu | %8.0f | %8.0f | %8.0f | %8.0f |\n", name,
                ours.count, ours.median, ours.p95, plain.count, plain.median, plain.p95,
                ours.median - plain.median, ours.p95 - plain.p95);
}

// The modem keeps answering while the two candidates take turns on ttyVU0.
class Modem {
  public:
    Modem() : end_(1) {
        // The kernel raised them on open; the modem grants nothing until it is asked.
        end_.setLine(TIOCM_RTS | TIOCM_DTR, false);
        thread_ = std::thread([this] { playModem(end_, stop_); });
    }
    ~Modem() {
        stop_ = true;
        thread_.join();
    }
    Modem(const Modem&) = delete;
    Modem& operator=(const Modem&) = delete;

  private:
    realdriver::UartEnd end_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One turn of the tool's port: opens it, runs the cycles with the trace on, closes it.
std::string runTool(int cycles, timeline::Stamps& stamps) {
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
        const auto failed = [cycle](const char* what) {
            return std::string(what) + " in cycle " + std::to_string(cycle);
        };
        port.setRtsLine(true);
        if (!mainThread.pumpUntil([&] { return cts; }, 5s))
            return failed("no CTS");
        port.writeByte(static_cast<std::uint8_t>('A' + cycle % 26));
        if (!mainThread.pumpUntil([&] { return answers > cycle; }, 5s))
            return failed("no answer");
        port.setRtsLine(false);
        if (!mainThread.pumpUntil([&] { return !cts; }, 5s))
            return failed(port.readModemLine(comm::ModemLine::Cts) ? "CTS stayed on"
                                                                   : "CTS off not reported");
    }
    port.setTrace(nullptr);
    const auto all = sink->events();
    stamps = fromTrace({all.begin() + static_cast<long>(trace0), all.end()});
    port.closePort();
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 200;
    // The candidates take turns, so that whatever the virtual machine does meanwhile falls on
    // both alike.
    constexpr int kTurns = 4;
    const int cyclesPerTurn = std::max(1, cycles / kTurns);
    if (const std::string reason = realdriver::missingDriverReason(); !reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    Modem modem;
    Errors tool;
    Errors floor;
    const auto wire = [](Errors& into, const timeline::Stamps& stamps) {
        const auto record = realdriver::DriverRecord::read();
        if (!record.readable())
            return false;
        into.add(stamps, fromRecord(record));
        return true;
    };
    for (int turn = 0; turn < kTurns; ++turn) {
        timeline::Stamps ours;
        if (const auto failure = runTool(cyclesPerTurn, ours); !failure.empty())
            return std::fprintf(stderr, "tool: %s\n", failure.c_str()), 1;
        if (!wire(tool, ours))
            return std::fprintf(stderr, "the driver's record cannot be read\n"), 1;
        timeline::Stamps plain;
        const auto failure = timeline::runReference(realdriver::uartPath(0), cyclesPerTurn, plain,
                                                    [] { realdriver::DriverRecord::clear(); });
        if (!failure.empty())
            return std::fprintf(stderr, "reference: %s\n", failure.c_str()), 1;
        if (!wire(floor, plain))
            return std::fprintf(stderr, "the driver's record cannot be read\n"), 1;
    }

    std::printf(
        "%d cycles each, in %d turns; error = stamp - driver stamp, in microseconds;\n"
        "floor = a plain program on the same device (ioctl, TIOCMIWAIT, poll)\n",
        cyclesPerTurn * kTurns, kTurns);
    std::printf("| %-30s | %4s | %8s | %8s | %4s | %8s | %8s | %8s | %8s |\n", "stamp", "n",
                "median", "|p95|", "n", "floor", "floor", "tool -", "tool -");
    std::printf("| %-30s | %4s | %8s | %8s | %4s | %8s | %8s | %8s | %8s |\n", "", "tool", "tool",
                "tool", "floor", "median", "|p95|", "floor", "floor");
    std::printf(
        "|%s|-----:|---------:|---------:|-----:|---------:|---------:|---------:|-------"
        "--:|\n",
        std::string(32, '-').c_str());
    report("RTS raised (port's call)", tool.rtsOn, floor.rtsOn);
    report("RTS dropped (port's call)", tool.rtsOff, floor.rtsOff);
    report("CTS on (event monitor)", tool.ctsOn, floor.ctsOn);
    report("CTS off (event monitor)", tool.ctsOff, floor.ctsOff);
    report("byte sent (device took it)", tool.byteSent, floor.byteSent);
    report("byte received (event monitor)", tool.byteReceived, floor.byteReceived);
    report("key-up delay (CTS on - RTS on)", tool.keyUp, floor.keyUp);
    if (tool.unpaired + floor.unpaired + floor.missed > 0)
        std::printf("(unpaired stamps: tool %zu, floor %zu; edges the floor missed: %zu)\n",
                    tool.unpaired, floor.unpaired, floor.missed);
    return 0;
}
