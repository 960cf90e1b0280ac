// The event monitor: waits on the device for the monitored line events, reads arriving bytes
// into the port's input queue, and hands the events to the main thread through the session's
// pending set, without waiting for it. It keeps reading until the input queue is full; a user's
// read that frees room there reads on itself (ReceiveQueue::read).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "comm/device.h"
#include "comm/serial_port.h"
#include "comm/wait_event.h"
#include "port_session.h"
#include "receive_queue.h"
#include "worker_thread.h"

namespace comm {

class EventMonitor {
  public:
    /// `readAhead`: received bytes are monitored, so the monitor reads them into `queue`,
    /// under `receiveLock` (the port's, which outlives the monitor).
    EventMonitor(std::shared_ptr<Device> device, std::mutex& receiveLock,
                 std::shared_ptr<ReceiveQueue> queue, std::shared_ptr<PortSession> session,
                 bool readAhead);

    void start(ThreadPriority priority) {
        thread_.start(
            "comm-events", [this] { run(); }, priority);
    }
    /// Sets the stop flag, then wakes the wait. Returns at once.
    void requestStop();
    void setPriority(ThreadPriority priority) { thread_.setPriority(priority); }
    bool finished() const { return thread_.finished(); }
    void join() { thread_.join(); }

  private:
    void run();
    /// Reads into the input queue; says whether it holds bytes afterwards. Sets deviceGone
    /// when the read found the device gone.
    bool fillQueue(bool& deviceGone);
    /// The device is gone: hands over what is left and the loss, then waits for the stop.
    void loseDevice();
    /// Records the input lines that changed since the monitor last looked, when tracing.
    void traceLines();

    std::shared_ptr<Device> device_;
    std::mutex& receiveLock_;
    std::shared_ptr<ReceiveQueue> queue_;
    std::shared_ptr<PortSession> session_;
    const bool readAhead_;
    std::atomic<bool> terminated_{false};
    // Ends the device's wait and the pauses between retries; the same event for every wait
    // of this open.
    WaitEvent stop_;
    WorkerThread thread_;
};

}  // namespace comm
