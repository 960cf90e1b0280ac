/*
 * Creates the trace ring and its follower on first demand and copies the followed events into a
 * session log while one is open. Port events and refused characters share the ring, so both reach
 * writeLog through the follower's eventsArrived signal.
 */
#include "trace_session.h"

#include <stdexcept>

namespace app {

TraceSession::TraceSession(Attach attach, QObject* parent)
    : QObject(parent), attach_(std::move(attach)) {}

TraceSession::~TraceSession() = default;

void TraceSession::enable() {
    if (ring_)
        return;
    ring_ = std::make_shared<eval::EventRing>();
    follower_ = std::make_unique<TraceFollower>(ring_);
    connect(follower_.get(), &TraceFollower::eventsArrived, this, &TraceSession::writeLog);
    // Attached last: the follower has set its start position and armed the ring before the port
    // can record into it.
    if (attach_)
        attach_(ring_);
}

void TraceSession::recordNotSent(const PendingTransmit& refused, HandshakeTime when) {
    if (!ring_)
        return;
    const std::int64_t timeNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    std::vector<comm::TraceEvent> events;
    for (std::size_t i = 0; i < refused.size(); ++i)
        events.push_back({timeNs, comm::TraceKind::NotSent, refused.at(i)});
    ring_->record(events.data(), events.size());
}

void TraceSession::startLog(const QString& path) {
    enable();
    // The signal is delivered at once; with log_ still null, writeLog drops these events.
    follower_->drainNow();  // what came before the log is not its business
    log_ = std::make_unique<eval::SessionLog>(path.toStdString(), ring_->anchor());
}

void TraceSession::stopLog() {
    // Writes out what arrived since the last tick, up to 100 ms of events, before the file is
    // closed.
    if (log_)
        follower_->drainNow();
    log_.reset();
}

void TraceSession::writeLog(const std::vector<comm::TraceEvent>& events) {
    if (!log_)
        return;
    try {
        log_->write(events);
    } catch (const std::runtime_error& error) {
        // Reset before the signal, so its receivers already see isLogging() as false.
        log_.reset();
        emit logFailed(QString::fromUtf8(error.what()));
    }
}

}  // namespace app
