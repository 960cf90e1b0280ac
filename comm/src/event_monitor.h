// The event monitor: waits on the device for the monitored line events and hands each batch
// to the main thread, where the port turns the bits into its events.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "comm/device.h"
#include "comm/main_thread.h"
#include "comm/serial_port.h"
#include "comm/wait_event.h"
#include "retry_pacing.h"
#include "worker_thread.h"

namespace comm {

class EventMonitor {
  public:
    EventMonitor(SerialPort& port, std::shared_ptr<Device> device,
                 std::shared_ptr<HandOffGate> gate);

    void start(ThreadPriority priority) {
        thread_.start(
            "comm-events", [this] { run(); }, priority);
    }
    /// Sets the stop flag, then wakes the wait. Returns at once.
    void requestStop();
    void setPriority(ThreadPriority priority) { thread_.setPriority(priority); }
    bool finished() const { return thread_.finished(); }
    void join() { thread_.join(); }

    /// Main thread: delivers the last batch (received bytes first, then the other bits).
    void dispatchEvents();

  private:
    void run();

    SerialPort& port_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<HandOffGate> gate_;
    WaitEvent stopEvent_;
    std::atomic<bool> terminated_{false};
    std::uint32_t eventBits_ = 0;
    WorkerThread thread_;
};

}  // namespace comm
