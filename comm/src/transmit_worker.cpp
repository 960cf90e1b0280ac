#include "transmit_worker.h"

#include <span>

#include "retry_pacing.h"

namespace comm {

TransmitWorker::TransmitWorker(SerialPort& port, std::shared_ptr<Device> device,
                               std::shared_ptr<HandOffGate> gate, std::int32_t capacity)
    : port_(port), device_(std::move(device)), gate_(std::move(gate)), buffer_(capacity) {}

bool TransmitWorker::enqueue(const std::uint8_t* data, std::int32_t count,
                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(bufferLock_);
    const auto fits = [&] {
        return static_cast<std::int64_t>(buffer_.size()) + count <= buffer_.capacity();
    };
    if (!fits() && !roomFreed_.wait_for(lock, timeout, fits))
        return false;
    buffer_.append(data, count);
    signalDataLocked();
    return true;
}

void TransmitWorker::signalDataLocked() {
    if (dataSignalled_)
        return;
    dataEvent_.signal();
    dataSignalled_ = true;
}

void TransmitWorker::run() {
    RetryPacing pacing;
    while (!terminated_.load()) {
        int which = 0;
        if (WaitEvent::waitForEither(stopEvent_, &dataEvent_, WaitEvent::kInfinite, which) !=
            WaitResult::Signalled) {
            pacing.pause(stopEvent_);
            continue;
        }
        if (which == 0) {
            terminated_.store(true);
            break;
        }

        std::int32_t size;
        std::uint8_t* data;
        {
            std::lock_guard lock(bufferLock_);
            size = buffer_.size();
            data = buffer_.data();
        }
        // The bytes [0, size) stay put while the device reads them: callers only append behind
        // them and only this thread removes bytes.
        std::size_t written = 0;
        const int error =
            device_->write(std::span<const std::uint8_t>(data, static_cast<std::size_t>(size)),
                           written, WaitEvent::kInfinite, &stopEvent_, false);
        if (written > 0) {
            pacing.succeeded();
            failureReported_.store(false);
            completeWrite(static_cast<std::int32_t>(written));
            continue;
        }
        if (stopEvent_.isSignalled())
            continue;
        // Refused (or ended without taking anything): report it and retry the whole buffer,
        // paced so that a dead device does not keep a processor busy.
        if (error != 0)
            gate_->runSync([this] { notifyError(); });
        pacing.pause(stopEvent_);
    }
}

void TransmitWorker::completeWrite(std::int32_t written) {
    bool drained = false;
    {
        std::lock_guard lock(bufferLock_);
        buffer_.consume(written);
        // Decided under the lock, so that bytes queued meanwhile always leave the event set.
        if (buffer_.size() <= 0) {
            dataEvent_.reset();
            dataSignalled_ = false;
            drained = true;
        } else {
            signalDataLocked();
        }
    }
    roomFreed_.notify_all();
    if (drained)
        reportDrained();
}

// The drained buffer is reported without waiting for the main thread: a caller that queues
// block after block without handling its messages between them would otherwise wait for room
// while the worker waits for that caller, until the write timeout fails the caller. Reports
// of drains that follow each other before the main thread gets to them are merged into one.
void TransmitWorker::reportDrained() {
    if (drainReportQueued_->exchange(true))
        return;
    SerialPort* port = &port_;
    gate_->post(
        [port, queued = drainReportQueued_] {
            queued->store(false);
            port->handleEvents(EV_TXEMPTY);
        },
        this);
}

void TransmitWorker::notifyError() {
    try {
        port_.handleEvents(EV_ERR);
    } catch (...) {
        if (!failureReported_.exchange(true))
            gate_->mainThread().report(std::current_exception(), this);
    }
}

}  // namespace comm
