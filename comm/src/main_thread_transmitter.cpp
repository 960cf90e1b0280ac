#include "main_thread_transmitter.h"

#include <algorithm>
#include <span>

#include "port_dispatch.h"
#include "retry_pacing.h"

namespace comm {

std::unique_ptr<MainThreadTransmitter> MainThreadTransmitter::create(
    SerialPort& port, std::shared_ptr<Device> device, std::shared_ptr<HandOffGate> gate,
    std::shared_ptr<PortSession> session, std::int32_t capacity) {
    const int fd = device->writableFd();
    if (fd < 0)
        return nullptr;
    std::unique_ptr<MainThreadTransmitter> transmitter(new MainThreadTransmitter(
        port, std::move(device), std::move(gate), std::move(session), capacity));
    MainThreadTransmitter* self = transmitter.get();
    // The watch goes with the transmitter, so its callback never outlives it.
    transmitter->watch_ =
        transmitter->gate_->mainThread().watchWritable(fd, [self] { self->writeQueued(); });
    if (!transmitter->watch_)
        return nullptr;
    transmitter->watch_->setEnabled(false);
    return transmitter;
}

MainThreadTransmitter::MainThreadTransmitter(SerialPort& port, std::shared_ptr<Device> device,
                                             std::shared_ptr<HandOffGate> gate,
                                             std::shared_ptr<PortSession> session,
                                             std::int32_t capacity)
    : port_(port),
      device_(std::move(device)),
      gate_(std::move(gate)),
      session_(std::move(session)),
      buffer_(capacity) {}

bool MainThreadTransmitter::enqueue(const std::uint8_t* data, std::int32_t count,
                                    std::chrono::milliseconds timeout) {
    std::int32_t taken = 0;
    // Nothing queued: a large block goes to the device at once and only what it does not take
    // now is queued. Small blocks wait for the loop, which writes those that follow each other
    // in one go, where writing each at once would cost a system call per block.
    if (count >= kDirectStartMinimum && buffer_.size() == 0 && count <= buffer_.capacity()) {
        std::size_t written = 0;
        // A failure is left to the loop's write of the rest, which reports it.
        device_->write(std::span<const std::uint8_t>(data, static_cast<std::size_t>(count)),
                       written, 0, nullptr, false);
        session_->trace->recordBytes(TraceKind::ByteSent, data, written);
        taken = static_cast<std::int32_t>(written);
        if (taken == count) {
            reportDrained();
            return true;
        }
    }
    const std::int32_t rest = count - taken;
    if (!buffer_.fits(rest)) {
        // No worker empties the buffer meanwhile: this caller writes the queued bytes itself as
        // the device takes them, blocked in the device's wait for room, not spinning.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        RetryPacing pacing;
        while (!buffer_.fits(rest)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            const auto leftMs = static_cast<std::uint32_t>(
                std::min<std::chrono::milliseconds::rep>(left.count(), WaitEvent::kInfinite - 1));
            if (buffer_.size() == 0) {
                // A block larger than the whole buffer: refused once its time is up, as with
                // the transmit worker.
                pauseEvent_.waitFor(leftMs);
                continue;
            }
            std::size_t written = 0;
            const int error = writeFront(leftMs, written);
            if (written > 0) {
                pacing.succeeded();
                continue;
            }
            if (error == 0)
                continue;  // no room within the time left
            reportFailure(error);
            if (error == kDeviceGone)
                return false;
            pacing.pause(pauseEvent_);
        }
    }
    buffer_.append(data + taken, rest);
    setWatching(true);
    return true;
}

int MainThreadTransmitter::writeFront(std::uint32_t waitMs, std::size_t& written) {
    written = 0;
    const std::uint8_t* data = buffer_.front();
    const int error = device_->write(
        std::span<const std::uint8_t>(data, static_cast<std::size_t>(buffer_.frontSize())), written,
        waitMs, nullptr, false);
    if (written > 0) {
        session_->trace->recordBytes(TraceKind::ByteSent, data, written);
        buffer_.consume(static_cast<std::int32_t>(written));
    }
    return error;
}

void MainThreadTransmitter::writeQueued() {
    while (buffer_.size() > 0) {
        const std::int32_t offered = buffer_.frontSize();
        std::size_t written = 0;
        const int error = writeFront(0, written);
        if (written == 0) {
            if (error != 0) {
                // The bytes stay queued; the next write tries again. A watch left on would
                // call back at once, as a failed device polls ready.
                setWatching(false);
                reportFailure(error);
            }
            return;
        }
        if (static_cast<std::int32_t>(written) < offered)
            return;  // full: the watch calls back once the device has room
    }
    setWatching(false);
    reportDrained();
}

void MainThreadTransmitter::setWatching(bool on) {
    if (on == watching_)
        return;
    watch_->setEnabled(on);
    watching_ = on;
}

// Reported from the main thread's queue, never from inside a write or the loop's callback: a
// handler may write again, or close or destroy the port.
void MainThreadTransmitter::reportFailure(int error) {
    if (error != kDeviceGone)
        PortDispatch::post(*gate_, port_, session_, EV_ERR, this);
    else if (!session_->deviceLost.exchange(true))
        PortDispatch::post(*gate_, port_, session_, PortDispatch::kDeviceLost, this);
}

void MainThreadTransmitter::reportDrained() {
    PortDispatch::postDrained(*gate_, port_, session_, drainReportQueued_, this);
}

}  // namespace comm
