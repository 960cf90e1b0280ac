#include "event_monitor.h"

#include <cerrno>

#include "port_dispatch.h"
#include "retry_pacing.h"

namespace comm {

EventMonitor::EventMonitor(SerialPort& port, std::shared_ptr<Device> device,
                           std::shared_ptr<ReceiveQueue> queue, std::shared_ptr<HandOffGate> gate,
                           std::shared_ptr<PortSession> session, bool readAhead)
    : port_(port),
      device_(std::move(device)),
      queue_(std::move(queue)),
      gate_(std::move(gate)),
      session_(std::move(session)),
      readAhead_(readAhead) {}

void EventMonitor::requestStop() {
    terminated_.store(true);
    queue_->roomFreed().signal();
}

void EventMonitor::run() {
    RetryPacing pacing;
    // Signalled by a stop request and by a read that frees room in a full input queue.
    WaitEvent& wake = queue_->roomFreed();
    traceLines();
    while (!terminated_.load()) {
        std::uint32_t events = 0;
        const int error = device_->waitEvent(events, wake);
        if (terminated_.load())
            break;
        if (events & (EV_CTS | EV_DSR | EV_RLSD))
            traceLines();
        if (error == kDeviceGone) {
            loseDevice();
            break;
        }
        // Looked at after every wait: with events coming steadily (CTS changes), a wait that
        // ends for freed room alone may never come, and the queue would stay full.
        const bool roomFreed = error == 0 && queue_->takeRoomFreed();
        if (error != 0 || (events == 0 && !roomFreed)) {
            // A failing device, or one that ends waits without reporting anything, is retried
            // with pacing instead of at full speed.
            pacing.pause(wake);
            continue;
        }
        if (events != 0)
            pacing.succeeded();
        if (readAhead_ && (roomFreed || (events & EV_RXCHAR))) {
            bool gone = false;
            // After freed room only new bytes are news; after EV_RXCHAR the count includes
            // bytes the user left unread.
            if (fillQueue(roomFreed, gone))
                events |= EV_RXCHAR;
            else
                events &= ~EV_RXCHAR;
            if (gone) {
                handOff(events);
                loseDevice();
                break;
            }
        }
        if (events != 0)
            handOff(events);
    }
}

bool EventMonitor::fillQueue(bool newOnly, bool& deviceGone) {
    std::size_t added = 0;
    deviceGone = queue_->fill(*device_, added) == kDeviceGone;
    return added > 0 || (!newOnly && queue_->size() > 0);
}

void EventMonitor::loseDevice() {
    std::uint32_t events = session_->deviceLost.exchange(true) ? 0 : PortDispatch::kDeviceLost;
    bool gone = false;
    // Bytes that arrived before the device went are still delivered, ahead of the loss.
    if (readAhead_ && fillQueue(false, gone))
        events |= EV_RXCHAR;
    if (events != 0)
        handOff(events);
    // The device is not asked again; the monitor only waits for its stop.
    WaitEvent& wake = queue_->roomFreed();
    while (!terminated_.load()) {
        wake.waitFor(WaitEvent::kInfinite);
        if (!terminated_.load())
            wake.reset();
    }
}

void EventMonitor::traceLines() {
    const TraceTap& trace = *session_->trace;
    std::uint32_t status = 0;
    if (trace.on() && device_->modemStatus(status) == 0)
        // A network backend knows when the change arrived.
        trace.recordModemStatus(status, device_->modemStatusTime());
}

void EventMonitor::handOff(std::uint32_t events) {
    {
        std::lock_guard lock(mailbox_->lock);
        mailbox_->events |= events;
        if (mailbox_->queued)
            return;
        mailbox_->queued = true;
    }
    gate_->post(
        [mailbox = mailbox_, port = &port_, session = session_, gate = gate_, sender = this] {
            deliverPending(*mailbox, *port, *session, gate->mainThread(), sender);
        },
        this);
}

void EventMonitor::deliverPending(Mailbox& mailbox, SerialPort& port, PortSession& session,
                                  MainThread& mainThread, const void* sender) {
    std::uint32_t events;
    {
        std::lock_guard lock(mailbox.lock);
        events = mailbox.events;
        mailbox.events = 0;
        mailbox.queued = false;
    }
    try {
        PortDispatch::deliver(port, session, events);
    } catch (...) {
        mainThread.report(std::current_exception(), sender);
    }
}

}  // namespace comm
