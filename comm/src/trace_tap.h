// Where the port's threads stamp and record what they observe, when the application has given
// the port a trace sink. Shared by the port and its workers, so a worker that outlives the port
// still records safely. Without a sink every call is one relaxed atomic load and returns: no
// allocation, no lock, no wake-up.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "comm/line_types.h"
#include "comm/trace.h"

namespace comm {

class TraceTap {
  public:
    void setSink(std::shared_ptr<TraceSink> sink) {
        {
            // A new sink starts without a record of the lines: its first reading shows them all.
            std::lock_guard lock(linesLock_);
            recordedLines_.reset();
        }
        on_.store(sink != nullptr, std::memory_order_relaxed);
        std::lock_guard lock(sinkLock_);
        sink_ = std::move(sink);
    }
    /// A lock, not std::atomic<std::shared_ptr>: GCC 12's version of that releases its internal
    /// lock after a load with relaxed ordering, so a load and a following store race.
    std::shared_ptr<TraceSink> sink() const {
        std::lock_guard lock(sinkLock_);
        return sink_;
    }
    bool on() const { return on_.load(std::memory_order_relaxed); }

    /// Stamps with the time of the call: the calls sit where the port observes things.
    void record(TraceKind kind, std::uint8_t value = 0) const {
        if (on())
            recordAt(traceNow(), kind, value);
    }

    void recordAt(std::int64_t timeNs, TraceKind kind, std::uint8_t value) const {
        if (const std::shared_ptr<TraceSink> sink = this->sink())
            sink->record(TraceEvent{timeNs, kind, value});
    }

    /// One event per byte, all with the same time, handed over in batches from the stack.
    void recordBytes(TraceKind kind, const std::uint8_t* data, std::size_t count) const {
        if (!on() || count == 0)
            return;
        const std::int64_t timeNs = traceNow();
        const std::shared_ptr<TraceSink> sink = this->sink();
        if (!sink)
            return;
        TraceEvent batch[kBatch];
        for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min(kBatch, count - done);
            for (std::size_t i = 0; i < n; ++i)
                batch[i] = {timeNs, kind, data[done + i]};
            sink->record(batch, n);
            done += n;
        }
    }

    /// A reading of the input lines (MS_ bits): records the lines that differ from the last
    /// reading recorded, all of them for the sink's first. The port's threads read the lines
    /// independently (the main thread when a sink is set, the monitor on every change), and
    /// each change is recorded once, whichever of them comes first.
    /// `seenNs`: when the reading was taken, if before this call (0: now).
    void recordModemStatus(std::uint32_t status, std::int64_t seenNs = 0) const {
        if (!on())
            return;
        const std::int64_t timeNs = seenNs != 0 ? seenNs : traceNow();
        std::lock_guard lock(linesLock_);
        const std::uint32_t before = recordedLines_.value_or(~status);
        recordedLines_ = status;
        for (auto [bit, kind] :
             {std::pair{MS_CTS_ON, TraceKind::Cts}, std::pair{MS_DSR_ON, TraceKind::Dsr},
              std::pair{MS_RLSD_ON, TraceKind::Dcd}})
            if ((before ^ status) & bit)
                recordAt(timeNs, kind, (status & bit) != 0);
    }

    /// An RTS or DTR change the device has made, stamped `calledAtNs`: as the call was made.
    /// A thread preempted after the call returned would otherwise stamp it late and make the
    /// modem's answer look quicker than it was; the call itself takes microseconds.
    void recordEscape(EscapeFunction function, std::int64_t calledAtNs) const {
        if (!on())
            return;
        const bool on = function == EscapeFunction::SetRts || function == EscapeFunction::SetDtr;
        const bool rts = function == EscapeFunction::SetRts || function == EscapeFunction::ClearRts;
        recordAt(calledAtNs, rts ? TraceKind::Rts : TraceKind::Dtr, on);
    }

    /// The kinds of line error in CE_ bits.
    void recordLineErrors(std::uint32_t errors) const {
        if (!on())
            return;
        const std::int64_t timeNs = traceNow();
        for (auto [bits, kind] : {std::pair{CE_FRAME, LineErrorKind::Framing},
                                  std::pair{CE_RXPARITY, LineErrorKind::Parity},
                                  std::pair{CE_OVERRUN | CE_RXOVER, LineErrorKind::Overrun},
                                  std::pair{CE_BREAK, LineErrorKind::Break}})
            if (errors & bits)
                recordAt(timeNs, TraceKind::LineError, std::uint8_t(kind));
    }

  private:
    static constexpr std::size_t kBatch = 64;
    std::atomic<bool> on_{false};
    mutable std::mutex sinkLock_;  // guards sink_
    std::shared_ptr<TraceSink> sink_;
    mutable std::mutex linesLock_;
    mutable std::optional<std::uint32_t> recordedLines_;  // unknown until the sink's first
};

}  // namespace comm
