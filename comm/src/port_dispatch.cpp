#include "port_dispatch.h"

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
                post(*port.gate_, port, port.session_, session.deferredEvents, &port);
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
        if (count > 0 && port.onRxChar_) {
            const SerialPort::RxCharHandler notify = port.onRxChar_;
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
    using Handler = SerialPort::NotifyHandler SerialPort::*;
    static constexpr std::pair<std::uint32_t, Handler> kInOrder[] = {
        {EV_RXFLAG, &SerialPort::onRxFlag_},     {EV_CTS, &SerialPort::onCts_},
        {EV_DSR, &SerialPort::onDsr_},           {EV_RING, &SerialPort::onRing_},
        {EV_RLSD, &SerialPort::onRlsd_},         {EV_TXEMPTY, &SerialPort::onTxEmpty_},
        {EV_BREAK, &SerialPort::onBreak_},       {EV_PERR, &SerialPort::onPErr_},
        {EV_RX80FULL, &SerialPort::onRx80Full_}, {EV_EVENT1, &SerialPort::onEvent1_},
        {EV_EVENT2, &SerialPort::onEvent2_},     {kDeviceLost, &SerialPort::onDeviceLost_},
    };
    for (const auto& [bit, handler] : kInOrder) {
        if (!(events & bit) || !(port.*handler))
            continue;
        const SerialPort::NotifyHandler notify = port.*handler;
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
