// The transmit worker: callers queue bytes in its buffer and return at once; the worker hands
// whatever the buffer holds to the device, removes what was written and reports on the main
// thread when the buffer has drained or the device refused a write.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "comm/device.h"
#include "comm/main_thread.h"
#include "comm/serial_port.h"
#include "comm/wait_event.h"
#include "port_session.h"
#include "transmit_buffer.h"
#include "worker_thread.h"

namespace comm {

class TransmitWorker : public std::enable_shared_from_this<TransmitWorker> {
  public:
    /// Queued blocks of at least this many bytes start on the caller's thread when the worker
    /// is idle; smaller ones always go through the worker.
    static constexpr std::int32_t kDirectStartMinimum = 1024;
    /// A caller waiting for room is woken once its room is free and the buffer is at most half
    /// full, or once its room is free and it has waited this long: a fast device wakes it once
    /// per half buffer, a slow or stalled one keeps it waiting hardly longer than its room takes.
    static constexpr std::chrono::milliseconds kRoomWaitSlack{2};
    /// After a write the worker lingers this long for more bytes before it sleeps until woken:
    /// callers that queue small blocks one after another do not wake it meanwhile (each
    /// wake-up costs a thread switch, and it would write a few hundred bytes per wake-up), and
    /// it writes what they queued in one go. A write after a quiet spell still wakes it at once.
    static constexpr std::chrono::microseconds kLinger{200};
    /// A lingering worker is woken as soon as this much is queued, so that a fast caller's
    /// blocks keep the device busy.
    static constexpr std::int32_t kLingerWakeSize = 16384;

    /// Create with std::make_shared.
    TransmitWorker(SerialPort& port, std::shared_ptr<Device> device,
                   std::shared_ptr<HandOffGate> gate, std::shared_ptr<PortSession> session,
                   std::int32_t capacity);

    void start(ThreadPriority priority) {
        thread_.start(
            "comm-transmit", [this] { run(); }, priority);
    }
    /// Signals the stop event and returns at once; queued bytes are discarded.
    void requestStop();
    void setPriority(ThreadPriority priority) { thread_.setPriority(priority); }
    bool finished() const { return thread_.finished(); }
    void join() { thread_.join(); }

    /// Caller's thread: queues the bytes once they fit, waiting for room at most `timeout`
    /// (blocked, not spinning). A block larger than the buffer never fits. False when the
    /// bytes were not queued.
    bool enqueue(const std::uint8_t* data, std::int32_t count, std::chrono::milliseconds timeout);

  private:
    void run();
    /// Caller's thread: hands the bytes to the device without waiting; returns how many it
    /// took.
    std::int32_t writeNow(const std::uint8_t* data, std::int32_t count);
    /// Main thread: the device refused a write.
    void notifyError();
    /// The device is gone for good: reported once per open, by whichever worker sees it first.
    void reportDeviceLost();
    void completeWrite(std::int32_t written);
    /// Wakes a caller waiting for room by the rule of kRoomWaitSlack (at once when the device
    /// stalled).
    void wakeCallerIfRoomFree(bool deviceStalled);
    /// That rule's decision; called with bufferLock_ held.
    bool callerToBeWokenLocked(bool deviceStalled) const;
    /// A caller waits for room and its room is free; called with bufferLock_ held.
    bool callerRoomFreeLocked() const {
        return roomWanted_ > 0 &&
               static_cast<std::int64_t>(buffer_.size()) + roomWanted_ <= buffer_.capacity();
    }
    /// Wakes the worker if it waits for bytes; called with bufferLock_ held.
    void wakeWorkerLocked();
    void reportDrained();

    SerialPort& port_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<HandOffGate> gate_;
    std::shared_ptr<PortSession> session_;
    // Ends the waits inside the device (for room to write); the worker's own wait for bytes
    // is on bytesQueued_, which costs no system call while the worker is busy.
    WaitEvent stopEvent_;
    std::mutex bufferLock_;
    std::condition_variable roomFreed_;
    std::condition_variable bytesQueued_;
    TransmitBuffer buffer_;
    // Under bufferLock_: the worker waits on bytesQueued_ until woken, or lingers there for
    // more bytes after a write (woken only by a full kLingerWakeSize).
    bool workerWaiting_ = false;
    bool workerLingering_ = false;
    // Under bufferLock_: the room a caller waits for (0: none waits), and since when.
    std::int32_t roomWanted_ = 0;
    std::chrono::steady_clock::time_point roomWaitSince_;
    std::atomic<bool> terminated_{false};
    // Set with bufferLock_ held, so that the worker's wait for bytes cannot miss it.
    std::atomic<bool> stopRequested_{false};
    // Set once a failure of the current run of refused writes has been reported: a device that
    // stays gone must not raise an error report with every paced retry.
    std::atomic<bool> failureReported_{false};
    // Set while a transmit-empty report is queued for the main thread; shared with that report,
    // which may run after this worker has ended.
    std::shared_ptr<std::atomic<bool>> drainReportQueued_ =
        std::make_shared<std::atomic<bool>>(false);
    WorkerThread thread_;
};

}  // namespace comm
