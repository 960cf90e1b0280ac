#include "event_monitor.h"

#include "port_dispatch.h"
#include "retry_pacing.h"

namespace comm {

EventMonitor::EventMonitor(std::shared_ptr<Device> device, std::mutex& receiveLock,
                           std::shared_ptr<ReceiveQueue> queue,
                           std::shared_ptr<PortSession> session, bool readAhead)
    : device_(std::move(device)),
      receiveLock_(receiveLock),
      queue_(std::move(queue)),
      session_(std::move(session)),
      readAhead_(readAhead) {}

void EventMonitor::requestStop() {
    terminated_.store(true);
    stop_.signal();
}

void EventMonitor::run() {
    RetryPacing pacing;
    traceLines();
    while (!terminated_.load()) {
        std::uint32_t events = 0;
        const int error = device_->waitEvent(events, stop_);
        if (terminated_.load())
            break;
        if (events & (EV_CTS | EV_DSR | EV_RLSD))
            traceLines();
        if (error == kDeviceGone) {
            loseDevice();
            break;
        }
        if (error != 0 || events == 0) {
            // A failing device, or one that ends waits without reporting anything, is retried
            // with pacing instead of at full speed.
            pacing.pause(stop_);
            continue;
        }
        pacing.succeeded();
        if (readAhead_ && (events & EV_RXCHAR)) {
            bool gone = false;
            // The count includes bytes the user left unread: they are announced again.
            if (!fillQueue(gone))
                events &= ~EV_RXCHAR;
            if (gone) {
                PortDispatch::handOff(session_, events);
                loseDevice();
                break;
            }
        }
        PortDispatch::handOff(session_, events);
    }
}

bool EventMonitor::fillQueue(bool& deviceGone) {
    std::lock_guard lock(receiveLock_);
    std::size_t added = 0;
    deviceGone = queue_->fill(*device_, added) == kDeviceGone;
    return queue_->size() > 0;
}

void EventMonitor::loseDevice() {
    std::uint32_t events = session_->deviceLost.exchange(true) ? 0 : PortDispatch::kDeviceLost;
    bool gone = false;
    // Bytes that arrived before the device went are still delivered, ahead of the loss.
    if (readAhead_ && fillQueue(gone))
        events |= EV_RXCHAR;
    PortDispatch::handOff(session_, events);
    // The device is not asked again; the monitor only waits for its stop.
    while (!terminated_.load())
        stop_.waitFor(WaitEvent::kInfinite);
}

void EventMonitor::traceLines() {
    const TraceTap& trace = *session_->trace;
    std::uint32_t status = 0;
    if (trace.on() && device_->modemStatus(status) == 0)
        // A network backend knows when the change arrived.
        trace.recordModemStatus(status, device_->modemStatusTime());
}

}  // namespace comm
