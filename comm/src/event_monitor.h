// The event monitor: waits on the device for the monitored line events, reads arriving bytes
// into the port's input queue, and hands the events to the main thread without waiting for
// it. Events that come while a hand-off is still queued are merged into it, so a slow main
// thread costs one queued hand-off, not one per batch, and the monitor keeps reading until
// the input queue is full.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "comm/device.h"
#include "comm/main_thread.h"
#include "comm/serial_port.h"
#include "port_session.h"
#include "receive_queue.h"
#include "worker_thread.h"

namespace comm {

class EventMonitor {
  public:
    /// `readAhead`: received bytes are monitored, so the monitor reads them into `queue`.
    EventMonitor(SerialPort& port, std::shared_ptr<Device> device,
                 std::shared_ptr<ReceiveQueue> queue, std::shared_ptr<HandOffGate> gate,
                 std::shared_ptr<PortSession> session, bool readAhead);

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
    /// Reads into the input queue; says whether the queue holds bytes afterwards (all) or
    /// got new ones (newOnly). Sets deviceGone when the read found the device gone.
    bool fillQueue(bool newOnly, bool& deviceGone);
    /// The device is gone: hands over what is left and the loss, then waits for the stop.
    void loseDevice();
    void handOff(std::uint32_t events);
    /// Records the input lines that changed since the monitor last looked, when tracing.
    void traceLines();

    /// The events handed to the main thread and not delivered yet. Shared with the queued
    /// hand-off, which may run after the monitor has ended; it holds no resources.
    struct Mailbox {
        std::mutex lock;  // guards the two below
        std::uint32_t events = 0;
        bool queued = false;
    };
    /// Main thread: delivers everything in the mailbox.
    static void deliverPending(Mailbox& mailbox, SerialPort& port, PortSession& session,
                               MainThread& mainThread, const void* sender);

    SerialPort& port_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<ReceiveQueue> queue_;
    std::shared_ptr<HandOffGate> gate_;
    std::shared_ptr<PortSession> session_;
    const bool readAhead_;
    std::atomic<bool> terminated_{false};
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    WorkerThread thread_;
};

}  // namespace comm
