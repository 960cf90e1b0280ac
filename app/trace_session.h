// The trace of the tool's port while the user wants it: created when the timeline window or the
// session log is first asked for (until then the port records nothing), followed on the main
// thread, and written to the session log while one runs.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "eval/event_ring.h"
#include "eval/session_log.h"
#include "handshake.h"
#include "trace_follower.h"

namespace app {

class TraceSession : public QObject {
    Q_OBJECT

  public:
    using Attach = std::function<void(std::shared_ptr<comm::TraceSink>)>;
    /// `attach` hands the ring to the port once the trace is enabled.
    TraceSession(Attach attach, QObject* parent = nullptr);
    ~TraceSession() override;

    /// Creates the ring and the follower and attaches the ring to the port, once.
    void enable();
    bool isEnabled() const { return ring_ != nullptr; }
    /// Valid once enabled.
    eval::EventRing& ring() { return *ring_; }
    TraceFollower& follower() { return *follower_; }

    /// The characters a send check refused, at the time of the check.
    void recordNotSent(const PendingTransmit& refused, HandshakeTime when);

    /// Throws std::runtime_error when the file cannot be opened.
    void startLog(const QString& path);
    void stopLog();
    bool isLogging() const { return log_ != nullptr; }

  signals:
    /// The session log failed on writing and was stopped; `text` says why.
    void logFailed(const QString& text);

  private:
    void writeLog(const std::vector<comm::TraceEvent>& events);

    Attach attach_;
    std::shared_ptr<eval::EventRing> ring_;
    std::unique_ptr<TraceFollower> follower_;
    std::unique_ptr<eval::SessionLog> log_;
};

}  // namespace app
