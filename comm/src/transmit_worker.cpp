#include "transmit_worker.h"

#include <span>

#include "port_dispatch.h"

namespace comm {

TransmitWorker::TransmitWorker(std::shared_ptr<Device> device, std::shared_ptr<PortSession> session,
                               std::int32_t capacity)
    : device_(std::move(device)), session_(std::move(session)), buffer_(capacity) {}

bool TransmitWorker::enqueue(const std::uint8_t* data, std::int32_t count,
                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    if (count > buffer_.capacity())
        return false;
    const auto fits = [&] { return deviceGone_ || buffer_.room() >= count; };
    if (!fits() && !roomFreed_.wait_for(lock, timeout, fits))
        return false;
    if (deviceGone_)
        return true;
    // The worker sleeps only while the buffer is empty, so only the first bytes after that
    // need to wake it; it takes everything queued with each write.
    const bool wasEmpty = buffer_.size() == 0;
    buffer_.append(data, count);
    if (wasEmpty)
        bytesQueued_.notify_one();
    return true;
}

void TransmitWorker::requestStop() {
    {
        std::lock_guard lock(lock_);
        stopRequested_ = true;
    }
    bytesQueued_.notify_one();
    stopEvent_.signal();
}

void TransmitWorker::run() {
    std::unique_lock lock(lock_);
    while (true) {
        bytesQueued_.wait(lock, [this] { return stopRequested_ || buffer_.size() > 0; });
        if (stopRequested_ || !writeFront(lock))
            return;
    }
}

bool TransmitWorker::writeFront(std::unique_lock<std::mutex>& lock) {
    // Everything queued so far goes in one write, as far as it lies in one piece at the
    // buffer's front (the rest follows with the next write). The bytes stay put while the device
    // reads them without the lock: the owner only appends behind them, and only this thread removes
    // bytes.
    const std::uint8_t* data = buffer_.front();
    const std::int32_t size = buffer_.frontSize();
    lock.unlock();
    std::size_t written = 0;
    const int error =
        device_->write(std::span<const std::uint8_t>(data, static_cast<std::size_t>(size)), written,
                       WaitEvent::kInfinite, &stopEvent_, false);
    if (written > 0) {
        session_->trace->recordBytes(TraceKind::ByteSent, data, written);
        failureReported_ = false;
        pacing_.succeeded();
        lock.lock();
        buffer_.consume(static_cast<std::int32_t>(written));
        roomFreed_.notify_all();
        // Not waiting for the main thread: an owner that queues block after block without
        // returning to its loop would otherwise wait for room while the worker waits for it.
        if (buffer_.size() == 0)
            PortDispatch::handOff(session_, EV_TXEMPTY);
        return true;
    }
    if (error == kDeviceGone) {
        if (!session_->deviceLost.exchange(true))
            PortDispatch::handOff(session_, PortDispatch::kDeviceLost);
        lock.lock();
        // The device is not written again: what is queued and what comes is dropped, and a
        // caller waiting for room goes on.
        deviceGone_ = true;
        buffer_.clear();
        roomFreed_.notify_all();
        bytesQueued_.wait(lock, [this] { return stopRequested_; });
        return false;
    }
    // Refused, or ended without taking anything: report it once per run of refusals and try
    // again after a pause, so that a failing device does not keep a processor busy.
    if (error != 0 && !failureReported_) {
        failureReported_ = true;
        PortDispatch::handOff(session_, EV_ERR);
    }
    pacing_.pause(stopEvent_);
    lock.lock();
    return true;
}

}  // namespace comm
