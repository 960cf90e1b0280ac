#include "port_dispatch.h"

#include "serial_port_state.h"

#include <utility>

namespace comm {

void PortDispatch::deliver(SerialPort& port, PortSession& session, std::uint32_t events) {
    if (!session.current)
        return;
    if (session.delivering) {
        session.deferredEvents |= events;
        return;
    }
    session.delivering = true;
    // Cleared however the batch ends. When a handler's exception passes on, events that came
    // during the batch go to the main thread's queue rather than waiting for the next hand-off.
    // The session outlives the call (the caller holds it); while it is current, so is the port.
    struct Delivering {
        SerialPort& port;
        PortSession& session;
        ~Delivering() {
            session.delivering = false;
            if (session.deferredEvents != 0 && session.current) {
                post(*port.state_->gate_, port, port.state_->session_, session.deferredEvents,
                     &port);
                session.deferredEvents = 0;
            }
        }
    } delivering{port, session};
    while (deliverBatch(port, session, events) && session.deferredEvents != 0) {
        events = session.deferredEvents;
        session.deferredEvents = 0;
    }
}

bool PortDispatch::deliverBatch(SerialPort& port, const PortSession& session,
                                std::uint32_t events) {
    if (events & EV_RXCHAR) {
        const auto count = static_cast<std::int32_t>(port.receivedCount());
        // Copied: a handler may replace itself, or destroy the port, while it runs.
        if (count > 0 && port.state_->onRxChar_) {
            const SerialPort::RxCharHandler notify = port.state_->onRxChar_;
            notify(port, count);
            if (!session.current)
                return false;
        }
    }
    if (events & EV_ERR) {
        port.checkLineErrors();
        if (!session.current)
            return false;
    }
    using Handler = SerialPort::NotifyHandler SerialPort::State::*;
    static constexpr std::pair<std::uint32_t, Handler> kInOrder[] = {
        {EV_RXFLAG, &SerialPort::State::onRxFlag_},
        {EV_CTS, &SerialPort::State::onCts_},
        {EV_DSR, &SerialPort::State::onDsr_},
        {EV_RING, &SerialPort::State::onRing_},
        {EV_RLSD, &SerialPort::State::onRlsd_},
        {EV_TXEMPTY, &SerialPort::State::onTxEmpty_},
        {EV_BREAK, &SerialPort::State::onBreak_},
        {EV_PERR, &SerialPort::State::onPErr_},
        {EV_RX80FULL, &SerialPort::State::onRx80Full_},
        {EV_EVENT1, &SerialPort::State::onEvent1_},
        {EV_EVENT2, &SerialPort::State::onEvent2_},
        {kDeviceLost, &SerialPort::State::onDeviceLost_},
    };
    for (const auto& [bit, handler] : kInOrder) {
        if (!(events & bit) || !((*port.state_).*handler))
            continue;
        const SerialPort::NotifyHandler notify = (*port.state_).*handler;
        notify(port);
        if (!session.current)
            return false;
    }
    return true;
}

void PortDispatch::post(HandOffGate& gate, SerialPort& port, std::shared_ptr<PortSession> session,
                        std::uint32_t events, const void* sender) {
    SerialPort* target = &port;
    gate.post([target, session = std::move(session),
               events] { PortDispatch::deliver(*target, *session, events); },
              sender);
}

void PortDispatch::postDrained(HandOffGate& gate, SerialPort& port,
                               std::shared_ptr<PortSession> session,
                               std::shared_ptr<std::atomic<bool>> queued, const void* sender) {
    if (queued->exchange(true))
        return;
    SerialPort* target = &port;
    gate.post(
        [target, session = std::move(session), queued] {
            queued->store(false);
            PortDispatch::deliver(*target, *session, EV_TXEMPTY);
        },
        sender);
}

}  // namespace comm
