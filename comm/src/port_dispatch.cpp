#include "port_dispatch.h"

#include "serial_port_state.h"

#include <utility>

namespace comm {

namespace {

std::uint32_t takePending(PortSession& session) {
    std::lock_guard lock(session.pendingLock);
    return std::exchange(session.pending, 0);
}

}  // namespace

void PortDispatch::handOff(const std::shared_ptr<PortSession>& session, std::uint32_t events) {
    if (events == 0)
        return;
    {
        std::lock_guard lock(session->pendingLock);
        const bool wasEmpty = session->pending == 0;
        session->pending |= events;
        if (!wasEmpty)
            return;
    }
    post(session);
}

void PortDispatch::post(std::shared_ptr<PortSession> session) {
    MainThread& mainThread = session->mainThread;
    mainThread.post([session = std::move(session)] {
        try {
            deliverPending(session);
        } catch (...) {
            // The port is named, not touched: it may be gone by now.
            session->mainThread.report(std::current_exception(), &session->port);
        }
    });
}

void PortDispatch::deliverPending(const std::shared_ptr<PortSession>& session) {
    if (!session->current || session->delivering)
        return;
    session->delivering = true;
    // Cleared however the delivery ends. When a handler's exception passes on, events that
    // came during the batch get a hand-off of their own: the one posted for them may already
    // have run, inside the batch, and left them here.
    struct Delivering {
        const std::shared_ptr<PortSession>& session;
        ~Delivering() {
            session->delivering = false;
            if (!session->current)
                return;
            std::unique_lock lock(session->pendingLock);
            if (session->pending == 0)
                return;
            lock.unlock();
            post(session);
        }
    } delivering{session};
    // The session outlives the call (the caller holds it); while it is current, so is the port.
    while (const std::uint32_t events = takePending(*session)) {
        if (!deliverBatch(session->port, *session, events))
            return;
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

}  // namespace comm
