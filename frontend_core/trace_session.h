// The trace of the tool's port while the user wants it: created when the timeline window or the
// session log is first asked for (until then the port records nothing), followed on the main
// thread, and written to the session log while one runs. Also the log's menu entry: its text
// and what choosing it does.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "eval/event_ring.h"
#include "eval/session_log.h"
#include "handshake.h"
#include "pending_transmit.h"
#include "trace_follower.h"

namespace app {

class TraceSession : private TraceFollower::Listener {
  public:
    using Attach = std::function<void(std::shared_ptr<comm::TraceSink>)>;
    /// The session log failed on writing and was stopped; the text says why.
    using LogFailed = std::function<void(const std::string& text)>;
    /// Asks for a file name to save to; empty when the user cancels.
    using ChoosePath = std::function<std::string()>;

    /// `attach` hands the ring to the port once the trace is enabled; `tick` and `post` are
    /// the follower's (TraceFollower).
    TraceSession(Attach attach, HandshakeTimer& tick, TraceFollower::Post post,
                 LogFailed logFailed = {});
    ~TraceSession() override;
    TraceSession(const TraceSession&) = delete;
    TraceSession& operator=(const TraceSession&) = delete;

    /// Creates the ring and the follower and attaches the ring to the port, once.
    void enable();
    bool isEnabled() const { return ring_ != nullptr; }
    /// Valid once enabled.
    eval::EventRing& ring() { return *ring_; }
    TraceFollower& follower() { return *follower_; }
    /// The face's follower timer ran out.
    void tickFired();

    /// The characters a send check refused, at the time of the check.
    void recordNotSent(const PendingTransmit& refused, HandshakeTime when);

    /// `path` in UTF-8. Throws std::runtime_error when the file cannot be opened.
    void startLog(const std::string& path);
    void stopLog();
    bool isLogging() const { return log_ != nullptr; }
    /// The log's menu entry: starting or ending it.
    const char* logMenuText() const;
    /// The entry was chosen: stops a running log, else asks for a file and starts one. Throws
    /// std::runtime_error when the file cannot be opened.
    void toggleLog(const ChoosePath& choosePath);

  private:
    void eventsArrived(std::span<const comm::TraceEvent> events) override;

    Attach attach_;
    HandshakeTimer& tick_;
    TraceFollower::Post post_;
    LogFailed logFailed_;
    std::shared_ptr<eval::EventRing> ring_;
    std::unique_ptr<TraceFollower> follower_;
    std::unique_ptr<eval::SessionLog> log_;
};

}  // namespace app
