#include "transmit_worker.h"

#include <span>

#include "port_dispatch.h"
#include "retry_pacing.h"

namespace comm {

TransmitWorker::TransmitWorker(SerialPort& port, std::shared_ptr<Device> device,
                               std::shared_ptr<HandOffGate> gate,
                               std::shared_ptr<PortSession> session, std::int32_t capacity)
    : port_(port),
      device_(std::move(device)),
      gate_(std::move(gate)),
      session_(std::move(session)),
      buffer_(capacity) {}

bool TransmitWorker::enqueue(const std::uint8_t* data, std::int32_t count,
                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(bufferLock_);
    std::int32_t taken = 0;
    // Nothing queued and the worker idle: a large block goes to the device from this thread at
    // once, without waking the worker, and only what the device does not take right now is
    // queued. Small blocks are queued: the worker merges those that follow each other into one
    // write, where writing each at once would cost a system call per block (a byte each, at
    // worst). A block that could never fit the buffer is left to the wait below, which
    // refuses it.
    if (count >= kDirectStartMinimum && buffer_.size() == 0 && count <= buffer_.capacity()) {
        lock.unlock();
        // The worker stays idle meanwhile: it writes only what the buffer holds (written bytes
        // leave the buffer only after their write), and only this thread adds to it.
        taken = writeNow(data, count);
        lock.lock();
        if (taken == count) {
            lock.unlock();
            reportDrained();
            return true;
        }
    }
    const std::int32_t rest = count - taken;
    const auto fits = [&] {
        return static_cast<std::int64_t>(buffer_.size()) + rest <= buffer_.capacity();
    };
    if (!fits()) {
        roomWanted_ = rest;
        roomWaitSince_ = std::chrono::steady_clock::now();
        const bool fitted = roomFreed_.wait_for(lock, timeout, fits);
        roomWanted_ = 0;
        if (!fitted)
            return false;
    }
    buffer_.append(data + taken, rest);
    wakeWorkerLocked();
    return true;
}

void TransmitWorker::requestStop() {
    {
        std::lock_guard lock(bufferLock_);
        stopRequested_.store(true);
        wakeWorkerLocked();
    }
    stopEvent_.signal();
}

std::int32_t TransmitWorker::writeNow(const std::uint8_t* data, std::int32_t count) {
    std::size_t written = 0;
    // No waiting: a device that takes nothing now leaves it all to the worker, which also
    // deals with any failure.
    device_->write(std::span<const std::uint8_t>(data, static_cast<std::size_t>(count)), written, 0,
                   &stopEvent_, false);
    session_->trace->recordBytes(TraceKind::ByteSent, data, written);
    return static_cast<std::int32_t>(written);
}

void TransmitWorker::wakeWorkerLocked() {
    const bool wake =
        workerWaiting_ ||
        (workerLingering_ && (buffer_.size() >= kLingerWakeSize || stopRequested_.load()));
    if (!wake)
        return;
    workerWaiting_ = false;
    workerLingering_ = false;
    bytesQueued_.notify_one();
}

void TransmitWorker::run() {
    RetryPacing pacing;
    bool wrote = false;  // the last pass wrote: more bytes may be on their way
    while (!terminated_.load()) {
        std::int32_t size;
        std::uint8_t* data;
        // A caller whose room is free but who was left waiting for the buffer to empty further
        // must not sleep through a device that stalls now: the write then waits only briefly.
        bool callerWaits = false;
        {
            std::unique_lock lock(bufferLock_);
            const auto ready = [this] { return buffer_.size() > 0 || stopRequested_.load(); };
            if (wrote && !ready()) {
                workerLingering_ = true;
                bytesQueued_.wait_for(lock, kLinger, ready);
                workerLingering_ = false;
            }
            while (!ready()) {
                workerWaiting_ = true;
                bytesQueued_.wait(lock);
            }
            workerWaiting_ = false;
            wrote = false;
            if (stopRequested_.load()) {
                terminated_.store(true);
                break;
            }
            size = buffer_.frontSize();
            data = buffer_.front();
            callerWaits = callerRoomFreeLocked();
        }
        // These bytes stay put while the device reads them: callers only append behind them and
        // only this thread removes bytes.
        std::size_t written = 0;
        const std::uint32_t waitMs =
            callerWaits ? static_cast<std::uint32_t>(kRoomWaitSlack.count()) : WaitEvent::kInfinite;
        const int error =
            device_->write(std::span<const std::uint8_t>(data, static_cast<std::size_t>(size)),
                           written, waitMs, &stopEvent_, false);
        if (written > 0) {
            wrote = true;
            session_->trace->recordBytes(TraceKind::ByteSent, data, written);
            pacing.succeeded();
            failureReported_.store(false);
            completeWrite(static_cast<std::int32_t>(written));
            continue;
        }
        if (stopRequested_.load())
            continue;
        if (error == 0 && callerWaits) {
            wakeCallerIfRoomFree(true);
            continue;
        }
        // Refused (or ended without taking anything): report it and retry the whole buffer,
        // paced so that a dead device does not keep a processor busy. A device that is gone
        // for good is reported as lost instead, once.
        if (error == kDeviceGone)
            reportDeviceLost();
        else if (error != 0)
            // While the port lives it holds this worker, so the lock succeeds; the hold lasts
            // while a handler destroys the port.
            gate_->runSync([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->notifyError();
            });
        pacing.pause(stopEvent_);
    }
}

void TransmitWorker::completeWrite(std::int32_t written) {
    bool drained = false;
    bool wakeCaller = false;
    {
        std::lock_guard lock(bufferLock_);
        buffer_.consume(written);
        drained = buffer_.size() <= 0;
        wakeCaller = callerToBeWokenLocked(false);
    }
    if (wakeCaller)
        roomFreed_.notify_all();
    if (drained)
        reportDrained();
}

void TransmitWorker::wakeCallerIfRoomFree(bool deviceStalled) {
    bool wakeCaller = false;
    {
        std::lock_guard lock(bufferLock_);
        wakeCaller = callerToBeWokenLocked(deviceStalled);
    }
    if (wakeCaller)
        roomFreed_.notify_all();
}

// Not after every write: a caller that sends block after block then queues several per
// wake-up, while the other half of the buffer keeps the device busy.
bool TransmitWorker::callerToBeWokenLocked(bool deviceStalled) const {
    if (!callerRoomFreeLocked())
        return false;
    const bool halfEmpty = buffer_.size() <= buffer_.capacity() / 2;
    const bool waitedLong = std::chrono::steady_clock::now() - roomWaitSince_ >= kRoomWaitSlack;
    return deviceStalled || halfEmpty || waitedLong;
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
        [port, session = session_, queued = drainReportQueued_] {
            queued->store(false);
            PortDispatch::deliver(*port, *session, EV_TXEMPTY);
        },
        this);
}

void TransmitWorker::reportDeviceLost() {
    if (session_->deviceLost.exchange(true))
        return;
    SerialPort* port = &port_;
    gate_->post(
        [port, session = session_] {
            PortDispatch::deliver(*port, *session, PortDispatch::kDeviceLost);
        },
        this);
}

void TransmitWorker::notifyError() {
    try {
        PortDispatch::deliver(port_, *session_, EV_ERR);
    } catch (...) {
        if (!failureReported_.exchange(true))
            gate_->mainThread().report(std::current_exception(), this);
    }
}

}  // namespace comm
