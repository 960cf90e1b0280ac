#include "event_monitor.h"

namespace comm {

EventMonitor::EventMonitor(SerialPort& port, std::shared_ptr<Device> device,
                           std::shared_ptr<HandOffGate> gate)
    : port_(port), device_(std::move(device)), gate_(std::move(gate)) {}

void EventMonitor::requestStop() {
    terminated_.store(true);
    stopEvent_.signal();
}

void EventMonitor::run() {
    RetryPacing pacing;
    while (!terminated_.load()) {
        std::uint32_t events = 0;
        const int error = device_->waitEvent(events, stopEvent_);
        if (terminated_.load())
            break;
        // A failing device, or one that ends waits without reporting anything, is retried
        // with pacing instead of at full speed.
        if (error != 0 || events == 0) {
            pacing.pause(stopEvent_);
            continue;
        }
        pacing.succeeded();
        eventBits_ = events;
        gate_->runSync([this] { dispatchEvents(); });
    }
}

void EventMonitor::dispatchEvents() {
    try {
        if (eventBits_ & EV_RXCHAR) {
            port_.handleRxChar();
            eventBits_ &= ~EV_RXCHAR;
        }
        if (eventBits_ != 0)
            port_.handleEvents(eventBits_);
    } catch (...) {
        gate_->mainThread().report(std::current_exception(), this);
    }
}

}  // namespace comm
