#include "transmit_worker.h"

#include <algorithm>
#include <span>

#include "port_dispatch.h"
#include "process_fence.h"
#include "retry_pacing.h"

namespace comm {

TransmitWorker::TransmitWorker(SerialPort& port, std::shared_ptr<Device> device,
                               std::shared_ptr<HandOffGate> gate,
                               std::shared_ptr<PortSession> session, std::int32_t capacity)
    : port_(port),
      device_(std::move(device)),
      gate_(std::move(gate)),
      session_(std::move(session)),
      buffer_(capacity),
      lingerWakeSize_(std::clamp(capacity / 2, 1, kLingerWakeSize)) {
    // Decided (and the system call registered, which may take a few milliseconds once the
    // process has threads) when the port opens, not at its first write.
    heavyFenceReachesAllThreads();
}

bool TransmitWorker::enqueue(const std::uint8_t* data, std::int32_t count,
                             std::chrono::milliseconds timeout) {
    std::int32_t taken = 0;
    // Nothing queued: a large block goes to the device from this thread at once, without
    // waking the worker, and only what the device does not take right now is queued. Small
    // blocks are queued: the worker merges those that follow each other into one write, where
    // writing each at once would cost a system call per block (a byte each, at worst). A block
    // that could never fit the buffer is left to the wait below, which refuses it.
    if (count >= kDirectStartMinimum && buffer_.size() == 0 && count <= buffer_.capacity()) {
        // The worker stays off the device meanwhile: it writes only what the buffer holds
        // (written bytes leave the buffer only after their write returned), and only this
        // thread adds to it.
        taken = writeNow(data, count);
        if (taken == count) {
            reportDrained();
            return true;
        }
    }
    const std::int32_t rest = count - taken;
    if (!buffer_.fits(rest)) {
        std::unique_lock lock(sleepLock_);
        roomWaitSince_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                             std::memory_order_relaxed);
        // Stored before the room is looked at, as the worker stores its position before it
        // looks whether a caller waits: one of the two sees the other.
        roomWanted_.store(rest);
        const bool fitted = roomFreed_.wait_for(lock, timeout, [&] { return buffer_.fits(rest); });
        roomWanted_.store(0);
        if (!fitted)
            return false;
    }
    buffer_.append(data + taken, rest);
    wakeWorkerIfDue();
    return true;
}

void TransmitWorker::requestStop() {
    {
        std::lock_guard lock(sleepLock_);
        stopRequested_.store(true);
        workerState_.store(WorkerState::Busy);
    }
    bytesQueued_.notify_one();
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

// The append before it stored the buffer's new end; the worker stores its state before it
// looks at the buffer, with the heavy side of the fence between: either it sees the new bytes
// or this sees it sleeping. A lingering worker missed here ends its linger on time.
void TransmitWorker::wakeWorkerIfDue() {
    lightFence();
    const WorkerState state = workerState_.load(std::memory_order_relaxed);
    if (state == WorkerState::Busy ||
        (state == WorkerState::Lingering && buffer_.size() < lingerWakeSize_))
        return;
    {
        std::lock_guard lock(sleepLock_);
        // Later calls need not wake it again.
        workerState_.store(WorkerState::Busy);
    }
    bytesQueued_.notify_one();
}

void TransmitWorker::run() {
    RetryPacing pacing;
    bool wrote = false;  // the last pass wrote: more bytes may be on their way
    while (!terminated_.load()) {
        const auto ready = [this] { return buffer_.size() > 0 || stopRequested_.load(); };
        if (!ready()) {
            std::unique_lock lock(sleepLock_);
            // The state is stored before the buffer is looked at again (see wakeWorkerIfDue).
            if (wrote) {
                workerState_.store(WorkerState::Lingering);
                bytesQueued_.wait_for(lock, kLinger, ready);
            }
            while (!ready()) {
                workerState_.store(WorkerState::Waiting);
                const bool paired = heavyFence();
                if (ready())
                    break;
                if (paired)
                    bytesQueued_.wait(lock);
                else
                    bytesQueued_.wait_for(lock, kLinger);
            }
            workerState_.store(WorkerState::Busy);
        }
        wrote = false;
        if (stopRequested_.load()) {
            terminated_.store(true);
            break;
        }
        const std::int32_t size = buffer_.frontSize();
        const std::uint8_t* data = buffer_.front();
        // A caller whose room is free but who was left waiting for the buffer to empty further
        // must not sleep through a device that stalls now: the write then waits only briefly.
        const bool callerWaits = callerRoomFree();
        // These bytes stay put while the device reads them: the caller only appends behind them
        // and only this thread removes bytes.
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
        // A caller whose room is already free must not wait through the retries below (the
        // rule of kRoomWaitSlack expects another write soon).
        wakeCallerIfRoomFree(true);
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
    buffer_.consume(written);
    const bool drained = buffer_.size() == 0;
    wakeCallerIfRoomFree(false);
    if (drained)
        reportDrained();
}

// Not after every write: a caller that sends block after block then queues several per
// wake-up, while the other half of the buffer keeps the device busy. The removal before it
// stored the buffer's new start; the caller stores the room it wants before it looks at the
// room: either it sees the room or this sees it waiting.
void TransmitWorker::wakeCallerIfRoomFree(bool deviceStalled) {
    if (!callerRoomFree())
        return;
    const bool halfEmpty = buffer_.size() <= buffer_.capacity() / 2;
    const std::chrono::steady_clock::time_point since{
        std::chrono::steady_clock::duration(roomWaitSince_.load(std::memory_order_relaxed))};
    const bool waitedLong = std::chrono::steady_clock::now() - since >= kRoomWaitSlack;
    if (!deviceStalled && !halfEmpty && !waitedLong)
        return;
    // Taken and left: a caller that looked at the room before the removal is asleep by now.
    { std::lock_guard lock(sleepLock_); }
    roomFreed_.notify_all();
}

// The drained buffer is reported without waiting for the main thread: a caller that queues
// block after block without handling its messages between them would otherwise wait for room
// while the worker waits for that caller, until the write timeout fails the caller. Reports
// of drains that follow each other before the main thread gets to them are merged into one.
void TransmitWorker::reportDrained() {
    PortDispatch::postDrained(*gate_, port_, session_, drainReportQueued_, this);
}

void TransmitWorker::reportDeviceLost() {
    if (!session_->deviceLost.exchange(true))
        PortDispatch::post(*gate_, port_, session_, PortDispatch::kDeviceLost, this);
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
