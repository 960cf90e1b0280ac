/*
 * Creates the event ring and its follower on first demand, then writes the batches the follower
 * drains to the session log while one is open. The session keeps ring and follower from then on;
 * only the log comes and goes.
 */
#include "trace_session.h"

#include <stdexcept>

#include "timeline_texts.h"

namespace app {

TraceSession::TraceSession(Attach attach, HandshakeTimer& tick, TraceFollower::Post post,
                           LogFailed logFailed)
    : attach_(std::move(attach)),
      tick_(tick),
      post_(std::move(post)),
      logFailed_(std::move(logFailed)) {}

TraceSession::~TraceSession() = default;

void TraceSession::enable() {
    if (ring_)
        return;
    ring_ = std::make_shared<eval::EventRing>();
    follower_ = std::make_unique<TraceFollower>(ring_, tick_, post_);
    follower_->addListener(*this);
    // Attached last, so the follower is already armed and listening when the port records its
    // first event.
    if (attach_)
        attach_(ring_);
}

void TraceSession::tickFired() {
    if (follower_)
        follower_->tickFired();
}

void TraceSession::recordNotSent(const PendingTransmit& refused, HandshakeTime when) {
    if (!ring_)
        return;
    const std::int64_t timeNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    std::vector<comm::TraceEvent> events;
    // One event per refused character, all sharing the time of the check.
    for (std::size_t i = 0; i < refused.size(); ++i)
        events.push_back({timeNs, comm::TraceKind::NotSent, refused.at(i)});
    ring_->record(events.data(), events.size());
}

void TraceSession::startLog(const std::string& path) {
    enable();
    // With no log open, eventsArrived() drops this batch; a log still running receives it before
    // being replaced.
    follower_->drainNow();  // what came before the log is not its business
    // The faces hand UTF-8; the path says so, for Windows.
    const std::u8string name(path.begin(), path.end());
    log_ = std::make_unique<eval::SessionLog>(std::filesystem::path(name), ring_->anchor());
}

void TraceSession::stopLog() {
    // Events since the last tick must reach the file before it closes.
    if (log_)
        follower_->drainNow();
    log_.reset();
}

const char* TraceSession::logMenuText() const {
    return isLogging() ? timeline_texts::kLogStop : timeline_texts::kLogStart;
}

void TraceSession::toggleLog(const ChoosePath& choosePath) {
    if (isLogging()) {
        stopLog();
        return;
    }
    const std::string path = choosePath();
    if (!path.empty())
        startLog(path);
}

void TraceSession::eventsArrived(std::span<const comm::TraceEvent> events) {
    if (!log_)
        return;
    try {
        log_->write(events);
    } catch (const std::runtime_error& error) {
        // Cleared before the callback, so isLogging() is already false there and later batches are
        // skipped.
        log_.reset();
        if (logFailed_)
            logFailed_(error.what());
    }
}

}  // namespace app
