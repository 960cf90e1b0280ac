// The transmit worker: the port's owner thread (the one caller the port allows) queues bytes in
// its buffer and returns at once; the worker hands whatever the buffer holds to the device,
// removes what was written and reports on the main thread when the buffer has drained or the
// device refused a write. A caller that has to wait for room writes the queued bytes itself
// meanwhile, and the worker stands by until it has stopped doing so.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

#include "comm/device.h"
#include "comm/main_thread.h"
#include "comm/serial_port.h"
#include "comm/wait_event.h"
#include "port_session.h"
#include "retry_pacing.h"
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
    /// A lingering worker is woken as soon as this much is queued (or half the buffer, if
    /// that is less), so that a fast caller's blocks keep the device busy and a caller filling
    /// a small buffer does not wait out the linger.
    static constexpr std::int32_t kLingerWakeSize = 16384;
    /// A caller that waits for room writes the queued bytes itself, and the worker stands by
    /// while it does and for this long after its last write: a bulk sender, which waits for
    /// room before nearly every block, then moves its bytes without a thread switch per batch,
    /// and the worker takes over what is left soon after the caller stops.
    static constexpr std::chrono::milliseconds kCallerWriteHold{2};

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
    /// Caller's thread: waits until `wanted` bytes fit, writing the queued ones itself whenever
    /// the worker stands by; false once `deadline` has passed or the device is gone.
    bool waitForRoom(std::int32_t wanted, std::chrono::steady_clock::time_point deadline);
    /// Caller's thread, with frontLock_ held: one write of the oldest queued bytes, waiting for
    /// room until `deadline` at most. False when the device is gone.
    bool writeQueuedForCaller(std::chrono::steady_clock::time_point deadline, RetryPacing& pacing);
    /// The caller's wait for room has ended: wakes a worker that stands by until it does.
    void endRoomWait();
    /// A caller writes the queued bytes itself, or did so a moment ago.
    bool callerWrites() const;
    /// Worker: sleeps while callerWrites().
    void standBy();
    /// Main thread: the device refused a write.
    void notifyError();
    /// The device is gone for good: reported once per open, by whichever worker sees it first.
    void reportDeviceLost();
    void completeWrite(std::int32_t written);
    /// Wakes a caller waiting for room by the rule of kRoomWaitSlack (at once when the device
    /// stalled).
    void wakeCallerIfRoomFree(bool deviceStalled);
    /// A caller waits for room and its room is free.
    bool callerRoomFree() const {
        const std::int32_t wanted = roomWanted_.load();
        return wanted > 0 && wanted <= buffer_.room();
    }
    /// Caller's thread, after appending: wakes the worker if it sleeps until woken, or if it
    /// lingers and enough is queued.
    void wakeWorkerIfDue();
    void reportDrained();

    // What the worker does, for the callers' decision to wake it. StandingBy: a caller writes
    // the queued bytes; the worker looks again after kCallerWriteHold. StandingByLong: a
    // caller's wait for room has lasted longer than that (a slow line), so the worker sleeps
    // until the wait ends rather than waking every kCallerWriteHold.
    enum class WorkerState : std::uint8_t { Busy, Lingering, Waiting, StandingBy, StandingByLong };

    SerialPort& port_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<HandOffGate> gate_;
    std::shared_ptr<PortSession> session_;
    // Ends the waits inside the device (for room to write); the worker's own wait for bytes
    // is on bytesQueued_, which costs no system call while the worker is busy.
    WaitEvent stopEvent_;
    // Shared by the caller and the worker without a lock; the lock below is taken only to
    // sleep and to wake a sleeper.
    TransmitBuffer buffer_;
    const std::int32_t lingerWakeSize_;
    std::mutex sleepLock_;
    std::condition_variable roomFreed_;
    std::condition_variable bytesQueued_;
    // Stored by the worker with sleepLock_ held before it looks at the buffer and sleeps; set
    // back to Busy by the caller that wakes it, under the same lock.
    std::atomic<WorkerState> workerState_{WorkerState::Busy};
    // The room a caller waits for (0: none waits), and since when (steady clock, ns); stored
    // with sleepLock_ held before the caller looks at the room and sleeps.
    std::atomic<std::int32_t> roomWanted_{0};
    std::atomic<std::int64_t> roomWaitSince_{0};
    // When a caller waiting for room last wrote queued bytes itself (steady clock, ns).
    std::atomic<std::int64_t> callerWroteAt_{std::numeric_limits<std::int64_t>::min() / 2};
    // Held by the thread that writes the oldest queued bytes and removes them: the worker, or a
    // caller waiting for room. The buffer has one consumer at a time.
    std::mutex frontLock_;
    std::atomic<bool> terminated_{false};
    // Set with sleepLock_ held, so that the worker's wait for bytes cannot miss it.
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
