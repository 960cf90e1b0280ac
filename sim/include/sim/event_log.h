// The simulator's log: line changes, connections and what happened to the bytes, stamped with
// the seconds since the simulator started. Bytes are merged into one line per burst, every text
// is escaped so that no caller (and no client whose words it passes on) can break or forge a
// line, and a size limit keeps a client that floods the modems with garbage from filling the
// disk: near the limit the detailed log stops with a note and a summary of each port's events
// follows once a minute in the room kept for it, until that is used up too. Without a stream
// nothing is formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/scheduler.h"

namespace sim {

class EventLog {
  public:
    /// The most a log file may grow to, what it held before the simulator started included.
    static constexpr std::uint64_t kFileLimit = 64ull * 1024 * 1024;
    /// Room at the end of the file kept for the summaries that follow the detailed log.
    static constexpr std::uint64_t kSummaryRoom = 1024 * 1024;
    /// Once the detailed log has stopped, how often each port's events are summed up.
    static constexpr auto kSummaryPeriod = std::chrono::minutes(1);
    /// Bytes of one port and kind further apart than this belong to different bursts.
    static constexpr auto kBurstGap = std::chrono::milliseconds(50);
    /// A burst that goes on longer is written as one line for each such span.
    static constexpr auto kLongestLine = std::chrono::seconds(1);
    /// How long a written line may wait in the stream's buffer, and a finished burst to be
    /// written.
    static constexpr auto kWriteDelay = std::chrono::milliseconds(200);
    /// Bytes of a burst shown in its line; the count covers all of them.
    static constexpr std::size_t kShownBytes = 16;
    /// Characters of a line's escaped text; a longer text is cut and ends with "...".
    static constexpr std::size_t kLongestText = 400;
    /// Lines of one port (not bursts of bytes) written at most: a port may write this many at
    /// once, and this many a second after that. What a client floods the log with beyond that
    /// (signatures, line toggles) is counted instead and noted once a second.
    static constexpr double kLinesAtOnce = 5000;
    static constexpr double kLinesPerSecond = 500;
    /// How long after a port's first line not written its note follows.
    static constexpr auto kFloodNoteDelay = std::chrono::seconds(1);

    /// Logs to `out` if given, adding at most `room` bytes to it, the last `summaryRoom` of
    /// them only for summaries; times count from the scheduler's present, which also runs the
    /// timers that write finished bursts and summaries.
    EventLog(Scheduler& clock, std::ostream* out, std::uint64_t room = kFileLimit,
             std::uint64_t summaryRoom = kSummaryRoom);
    /// Writes the bursts still open, or the summaries not yet written, and flushes.
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    bool enabled() const { return out_ != nullptr; }
    /// One line "<seconds.milliseconds> <port> <text>", with every byte of `text` outside
    /// printable ASCII, and the backslash, written as an escape (`\n`, `\x1b`, `\\`). Bursts in
    /// progress stay open, so their lines may come after it.
    void write(char port, std::string_view text);
    /// Adds a byte to the burst of its port and kind `what`, written as one line
    /// "<time of its first byte> <port> <what> <count> bytes <hex of the first ones> |<text>|"
    /// once no byte of that port and kind has come for `kBurstGap`.
    void writeByte(char port, std::string_view what, std::uint8_t byte);
    /// Adds `bytes` to the burst of their port and kind, as writeByte does for one.
    void writeBytes(char port, std::string_view what, std::span<const std::uint8_t> bytes);
    /// Lines of `port` not written so far because it wrote more than its share (see
    /// kLinesPerSecond); each such stretch is noted in the log with its count.
    std::uint64_t linesHeldBack(char port) const;

  private:
    enum class Stage { Detailed, Summaries, Stopped };

    // A port's allowance of lines (a token bucket) and the lines it lost for want of it since
    // its last note.
    struct LineBudget {
        char port;
        double lines;
        Time refilled;
        std::uint64_t heldBack = 0;       // since the last note
        std::uint64_t heldBackTotal = 0;  // since the start
        Time heldBackSince{};
        std::string firstHeldBack;
        TimerId noteTimer = 0;
    };

    struct Burst {
        char port;
        std::string what;
        Time first;
        Time last;
        std::uint64_t count;
        std::string shown;
    };

    struct Kind {
        std::string what;
        std::uint64_t bytes;
    };

    // What one port did while the detailed log was stopped, since the last summary.
    struct PortSummary {
        char port;
        std::uint64_t lines = 0;
        std::vector<Kind> kinds;
        std::uint64_t otherBytes = 0;  // of kinds beyond the ones counted apart
    };

    Burst* openBurst(char port, std::string_view what, Time now);
    LineBudget& budgetOf(char port);
    /// Takes one line from the port's allowance; false when none is left.
    bool spendLine(LineBudget& budget, std::string_view text);
    void writeFloodNote(LineBudget& budget);
    void endBurst(std::size_t index);
    // Writes a line of the detailed log if it is still on and the line fits; false otherwise.
    bool writeDetail(Time at, char port, std::string_view text);
    // Writes a line if it leaves `keep` bytes of the room; false otherwise.
    bool writeLine(Time at, char port, std::string_view text, std::uint64_t keep);
    void stopDetails();
    void countLine(char port);
    void countBytes(char port, std::string_view what, std::uint64_t bytes);
    PortSummary& summaryOf(char port);
    std::string describeSummary(const PortSummary& summary) const;
    void writeSummaries();
    void stopSummaries();
    void scheduleWrite();
    void onWriteTimer();

    Scheduler& clock_;
    Time origin_;
    std::ostream* out_;
    std::uint64_t room_;
    std::uint64_t summaryRoom_;
    Stage stage_ = Stage::Detailed;
    std::vector<Burst> bursts_;
    std::vector<LineBudget> budgets_;
    TimerId writeTimer_ = 0;
    std::vector<PortSummary> summaries_;
    Time summarySince_{0};
    TimerId summaryTimer_ = 0;
};

}  // namespace sim
