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
    if (!buffer_.fits(rest) && !waitForRoom(rest, std::chrono::steady_clock::now() + timeout))
        return false;
    buffer_.append(data + taken, rest);
    wakeWorkerIfDue();
    return true;
}

namespace {

std::int64_t steadyNowNs() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

}  // namespace

// The worker stands by while this caller waits (callerWrites()), so this caller writes the
// queued bytes itself as the device takes them, blocked in the device's wait for room: the
// thread that waits anyway does the work, and the worker is not woken for every batch. While
// the worker is in the middle of a write, this caller sleeps until the worker has freed its
// room or stands by.
bool TransmitWorker::waitForRoom(std::int32_t wanted,
                                 std::chrono::steady_clock::time_point deadline) {
    {
        std::lock_guard lock(sleepLock_);
        roomWaitSince_.store(steadyNowNs(), std::memory_order_relaxed);
        // Stored before the room is looked at, as the worker stores its position before it
        // looks whether a caller waits: one of the two sees the other.
        roomWanted_.store(wanted);
    }
    // Whichever way this ends (an exception from a report included), the worker must not
    // stand by for a wait that is over.
    struct EndWait {
        TransmitWorker& worker;
        ~EndWait() { worker.endRoomWait(); }
    } endWait{*this};
    RetryPacing pacing;
    bool fitted = true;
    while (!buffer_.fits(wanted)) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            fitted = false;
            break;
        }
        if (buffer_.size() > 0 && frontLock_.try_lock()) {
            std::lock_guard front(frontLock_, std::adopt_lock);
            if (!writeQueuedForCaller(deadline, pacing)) {
                fitted = false;
                break;
            }
            continue;
        }
        // The worker writes (or nothing is queued: a block larger than the whole buffer, which
        // is refused once its time is up).
        std::unique_lock lock(sleepLock_);
        roomFreed_.wait_until(lock, deadline, [&] {
            return buffer_.fits(wanted) ||
                   (buffer_.size() > 0 && workerState_.load() >= WorkerState::StandingBy);
        });
    }
    return fitted;
}

bool TransmitWorker::writeQueuedForCaller(std::chrono::steady_clock::time_point deadline,
                                          RetryPacing& pacing) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto waitMs = static_cast<std::uint32_t>(
        std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, WaitEvent::kInfinite - 1));
    const std::uint8_t* data = buffer_.front();
    std::size_t written = 0;
    const int error = device_->write(
        std::span<const std::uint8_t>(data, static_cast<std::size_t>(buffer_.frontSize())), written,
        waitMs, &stopEvent_, false);
    if (written > 0) {
        callerWroteAt_.store(steadyNowNs(), std::memory_order_relaxed);
        session_->trace->recordBytes(TraceKind::ByteSent, data, written);
        pacing.succeeded();
        failureReported_.store(false);
        buffer_.consume(static_cast<std::int32_t>(written));
        if (buffer_.size() == 0)
            reportDrained();
        return true;
    }
    // Reported from the main thread's queue, as the worker's own failures are.
    if (error == kDeviceGone) {
        reportDeviceLost();
        return false;
    }
    if (error != 0)
        PortDispatch::post(*gate_, port_, session_, EV_ERR, this);
    // Nothing taken before the time was up is the usual case; a device that refuses, or ends
    // the wait early, is tried again after a pause rather than in a tight loop, and the pause
    // ends with the caller's time.
    const auto rest =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (rest.count() > 0)
        pacing.pause(stopEvent_,
                     static_cast<std::uint32_t>(std::min<std::chrono::milliseconds::rep>(
                         rest.count(), RetryPacing::kMaxDelayMs)));
    return true;
}

// The caller stored that it no longer waits before it looks whether the worker sleeps until
// then; the worker stored that it does before it looks whether the caller still waits: with
// both sequentially consistent, one of the two sees the other.
void TransmitWorker::endRoomWait() {
    roomWanted_.store(0);
    if (workerState_.load() != WorkerState::StandingByLong)
        return;
    {
        std::lock_guard lock(sleepLock_);
        workerState_.store(WorkerState::Busy);
    }
    bytesQueued_.notify_one();
}

bool TransmitWorker::callerWrites() const {
    if (roomWanted_.load() > 0)
        return true;
    const std::int64_t hold = std::chrono::nanoseconds(kCallerWriteHold).count();
    return steadyNowNs() - callerWroteAt_.load(std::memory_order_relaxed) < hold;
}

void TransmitWorker::standBy() {
    std::unique_lock lock(sleepLock_);
    const std::int64_t hold = std::chrono::nanoseconds(kCallerWriteHold).count();
    const bool longWait = roomWanted_.load() > 0 &&
                          steadyNowNs() - roomWaitSince_.load(std::memory_order_relaxed) >= hold;
    workerState_.store(longWait ? WorkerState::StandingByLong : WorkerState::StandingBy);
    // A caller asleep while this worker wrote writes the queued bytes itself from now on.
    roomFreed_.notify_all();
    // Woken by the caller whose wait ended (it stores Busy), which may be waiting again by the
    // time this looks.
    if (longWait)
        bytesQueued_.wait(lock, [this] {
            return stopRequested_.load() || roomWanted_.load() == 0 ||
                   workerState_.load() != WorkerState::StandingByLong;
        });
    else
        bytesQueued_.wait_for(lock, kCallerWriteHold, [this] { return stopRequested_.load(); });
    workerState_.store(WorkerState::Busy);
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
    if (state == WorkerState::Busy || state >= WorkerState::StandingBy ||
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
        if (callerWrites()) {
            standBy();
            continue;
        }
        // A caller that waits for room writes only while it holds this lock; one that started
        // since callerWrites() was looked at makes this wait for the end of its write.
        std::unique_lock front(frontLock_);
        const std::int32_t size = buffer_.frontSize();
        if (size == 0)
            continue;  // a caller wrote them
        const std::uint8_t* data = buffer_.front();
        // A caller whose room is free but who was left waiting for the buffer to empty further
        // must not sleep through a device that stalls now: the write then waits only briefly.
        const bool callerWaits = callerRoomFree();
        // These bytes stay put while the device reads them: the caller only appends behind them
        // and only the holder of frontLock_ removes bytes.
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
        front.unlock();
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
