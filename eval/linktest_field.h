// What kl550r-linktest adds for long lab runs and range tests, beside the test itself: the
// metrics endpoint, and the position of every frame from a GPS source with the track written at
// the end. The program's main loop
// calls it at a few points; it owns the endpoint and the figures it exports.
//
// Who owns what: the engine, the port and these figures belong to the main thread. The
// endpoint's listener runs on a thread of its own and owns only its sockets; for each scrape it
// posts a task to the main thread, which renders the figures, and waits for the text (at most
// kRenderWait, else the scrape gets 503). So the figures need no lock and the listener can never
// hold the test up.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "archive/run_record.h"
#include "comm/pumped_main_thread.h"
#include "eval/field_options.h"
#include "eval/link_test_engine.h"
#include "metrics_server.h"
#include "position_source.h"

namespace linktest {

/// Throws std::invalid_argument for a field option this system cannot serve (on Windows:
/// --metrics, --gps gpsd), so that it is refused with the usage before any run begins.
void refuseUnavailableFieldOptions(const eval::FieldOptions& options);

class LinktestField {
  public:
    static constexpr std::chrono::seconds kRenderWait{2};

    /// Opens the position source and starts the metrics endpoint where they were asked for;
    /// throws std::runtime_error (or comm::CommError) when one cannot be opened. Prints a
    /// warning for an endpoint reachable from other machines.
    LinktestField(const eval::FieldOptions& options, comm::PumpedMainThread& mainThread,
                  eval::LinkTestEngine& engine, const std::string& port);
    /// Stops the endpoint. Never throws.
    ~LinktestField();

    /// The port's device is gone, or the port failed: the metrics say so from now on.
    void deviceLost();
    /// The test has ended: writes the distance bands and the track files. In a --forever run whose
    /// device was lost, the endpoint goes on serving (the lab's monitoring sees the state) until
    /// the program is interrupted.
    void ended();
    /// The range test's figures as the archive keeps them; none without a position source.
    std::optional<archive::RangeRecord> range() const;

  private:
    struct Figures;
    void openSource();
    void serveMetrics();
    /// The distance bands on standard error, the track into the files asked for.
    void writeTrack();

    const eval::FieldOptions options_;
    comm::PumpedMainThread& mainThread_;
    std::shared_ptr<Figures> figures_;  // the main thread's; scrape tasks hold it weakly
    std::unique_ptr<PositionSource> source_;
    std::unique_ptr<MetricsServer> server_;
    bool deviceLost_ = false;
};

}  // namespace linktest
