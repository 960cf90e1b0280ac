/*
 * Runs timed waits on a serial port's lines and input. The port's handlers gather bytes, CTS
 * reports and carrier changes in members; the waits go through pumpUntil, which keeps the port's
 * events moving until a condition holds, the time runs out or the probe is aborted. received_ and
 * arrivals_ run in parallel, one time per byte, and must be changed together.
 */
#include "eval/port_probe.h"

#include <algorithm>

#include "eval/serial_port_line.h"

namespace eval {
namespace {
// How often a wait looks at a stop request while the port reports nothing.
constexpr Milliseconds kStopCheckInterval{200};
}  // namespace

PortProbe::PortProbe(comm::SerialPort& port, comm::PumpedMainThread& mainThread,
                     StopCheck stopCheck)
    : port_(port), mainThread_(mainThread), stopCheck_(std::move(stopCheck)) {
    port_.onRxChar([this](comm::SerialPort&, std::int32_t) { takeBytes(); });
    port_.onDeviceLost([this](comm::SerialPort&) { deviceLost_ = true; });
    // CTS is read when a wait looks at it; its event wakes the pump and is counted, for the
    // waits that must see a report. DCD's changes are noted as they are reported: a carrier
    // that comes and goes between two looks still counts.
    port_.onCts([this](comm::SerialPort&) { ++ctsReports_; });
    port_.onRlsd([this](comm::SerialPort&) {
        const bool on = carrier();
        // carrierOn_ still holds the previous report here, so a second off report leaves the time
        // of the first drop alone.
        if (on)
            carrierSeen_ = true;
        else if (carrierOn_)
            carrierOffAt_ = LinkClock::now();
        carrierOn_ = on;
    });
}

void PortProbe::setRts(bool on) {
    port_.setRtsLine(on);
}

bool PortProbe::cts() {
    return port_.readModemLine(comm::ModemLine::Cts);
}

bool PortProbe::carrier() {
    return port_.readModemLine(comm::ModemLine::Rlsd);
}

void PortProbe::write(std::span<const std::uint8_t> bytes) {
    port_.writeBytes(bytes);
}

Nanoseconds PortProbe::characterTime() {
    return SerialPortLine(port_).characterTime();
}

void PortProbe::takeBytes() {
    std::uint8_t buffer[512];
    for (;;) {
        const auto count = port_.readBytes(buffer, sizeof buffer);
        if (count <= 0)
            return;
        // Bytes taken in one read share this time, which is when they were fetched, not when they
        // came over the line.
        const TimePoint now = LinkClock::now();
        received_.insert(received_.end(), buffer, buffer + count);
        arrivals_.insert(arrivals_.end(), static_cast<std::size_t>(count), now);
    }
}

bool PortProbe::pumpUntil(const std::function<bool()>& done, Milliseconds timeout) {
    const TimePoint deadline = LinkClock::now() + timeout;
    for (;;) {
        // Asked first in each round, so a result that came in just before the device went or the
        // time ran out still counts, and a zero timeout still looks once.
        if (done())
            return true;
        if (deviceLost_ || !port_.isPortOpen())
            throw ProbeAborted("the device " + port_.deviceName() + " is gone", false);
        if (const auto reports = mainThread_.reports(); !reports.empty())
            throw ProbeAborted(reports.front(), false);
        if (std::string reason = stopCheck_ ? stopCheck_() : std::string(); !reason.empty())
            throw ProbeAborted(reason, true);
        const TimePoint now = LinkClock::now();
        if (now >= deadline)
            return false;
        // Rounded up: 0.4 ms left would otherwise become a wait of 0 ms, and the loop would spin
        // until the deadline.
        const auto left = std::chrono::ceil<Milliseconds>(deadline - now);
        mainThread_.pumpUntil(done, std::min(left, kStopCheckInterval));
    }
}

std::optional<TimePoint> PortProbe::waitForCts(bool on, Milliseconds timeout) {
    if (!pumpUntil([&] { return cts() == on; }, timeout))
        return std::nullopt;
    return LinkClock::now();
}

std::optional<TimePoint> PortProbe::waitForCtsReport(bool on, Milliseconds timeout) {
    // Counted from here, so neither an earlier report nor a level that is already right ends the
    // wait.
    const std::uint64_t before = ctsReports_;
    if (!pumpUntil([&] { return ctsReports_ != before && cts() == on; }, timeout))
        return std::nullopt;
    return LinkClock::now();
}

std::optional<TimePoint> PortProbe::waitForCarrier(bool on, Milliseconds timeout) {
    if (!pumpUntil([&] { return carrier() == on; }, timeout))
        return std::nullopt;
    return LinkClock::now();
}

std::vector<std::uint8_t> PortProbe::readBytes(std::size_t count, Milliseconds timeout,
                                               std::vector<TimePoint>* arrivals) {
    // After a timeout the bytes so far are returned: 3 of 8 wanted give 3. With 10 received, 2
    // stay for the next call. An abort throws before anything is removed.
    pumpUntil(
        [&] {
            takeBytes();
            return received_.size() >= count;
        },
        timeout);
    const auto taken = static_cast<std::ptrdiff_t>(std::min(count, received_.size()));
    std::vector<std::uint8_t> bytes(received_.begin(), received_.begin() + taken);
    if (arrivals)
        arrivals->assign(arrivals_.begin(), arrivals_.begin() + taken);
    received_.erase(received_.begin(), received_.begin() + taken);
    arrivals_.erase(arrivals_.begin(), arrivals_.begin() + taken);
    return bytes;
}

void PortProbe::discardInput() {
    // Fetches what the port still holds; those bytes would otherwise turn up as new input after
    // the clear.
    takeBytes();
    received_.clear();
    arrivals_.clear();
}

// carrierOn_ stays as it is, so the end of a carrier that is still on gets its time even after
// this call.
void PortProbe::forgetCarrier() {
    carrierSeen_ = false;
    carrierOffAt_.reset();
}

void PortProbe::idle(Milliseconds duration) {
    // The condition never holds, so the wait lasts the full time while an abort can still end it
    // by throwing.
    pumpUntil([] { return false; }, duration);
}

}  // namespace eval
