// The transmit worker, the only thread that writes queued bytes to the device. The port's
// owner queues bytes in the buffer and returns at once, or sleeps until there is room; the
// worker writes the queued bytes that lie in one piece at the buffer's front in one write
// (small blocks queued meanwhile merge into it), removes what the device took and wakes a
// caller waiting for room. It tells the main thread, through the session's pending set and
// without waiting for it, when the buffer has drained, when the device refused a write (once
// per run of refusals, retrying with pacing) and when the device is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "comm/device.h"
#include "comm/serial_port.h"
#include "comm/wait_event.h"
#include "port_session.h"
#include "retry_pacing.h"
#include "transmit_buffer.h"
#include "worker_thread.h"

namespace comm {

class TransmitWorker {
  public:
    TransmitWorker(std::shared_ptr<Device> device, std::shared_ptr<PortSession> session,
                   std::int32_t capacity);

    void start(ThreadPriority priority) {
        thread_.start(
            "comm-transmit", [this] { run(); }, priority);
    }
    /// Asks the worker to end and returns at once; queued bytes are discarded.
    void requestStop();
    void setPriority(ThreadPriority priority) { thread_.setPriority(priority); }
    bool finished() const { return thread_.finished(); }
    void join() { thread_.join(); }

    /// Owner's thread: queues the bytes once they fit, asleep until the worker has freed the
    /// room or `timeout` has passed. A block larger than the buffer never fits. False when
    /// the bytes were not queued. Once the device is gone, bytes are taken and dropped.
    bool enqueue(const std::uint8_t* data, std::int32_t count, std::chrono::milliseconds timeout);

  private:
    void run();
    /// Writes the oldest queued bytes; false once the worker is to end.
    bool writeFront(std::unique_lock<std::mutex>& lock);

    std::shared_ptr<Device> device_;
    std::shared_ptr<PortSession> session_;
    // Ends the device's waits (for room to write) and the pauses between retries.
    WaitEvent stopEvent_;

    std::mutex lock_;  // guards the four below
    std::condition_variable bytesQueued_;
    std::condition_variable roomFreed_;
    TransmitBuffer buffer_;
    bool stopRequested_ = false;
    bool deviceGone_ = false;

    // Worker's own: a refused write of the current run of refusals has been reported, and the
    // pause before the next try.
    bool failureReported_ = false;
    RetryPacing pacing_;
    WorkerThread thread_;
};

}  // namespace comm
