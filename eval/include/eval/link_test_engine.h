// The link test on one station: as sender (numbered frames, optionally waiting for each echo),
// echo (every good frame sent back after a turnaround pause) or receiver (listen and count).
// Every transmission goes under the modem's handshake (KeyedTransmitter). The engine runs on
// the caller's thread and never blocks: the owner calls bytesArrived() when bytes came in,
// poll() on every line event and whenever nextDeadline() passes.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eval/frame_tally.h"
#include "eval/keyed_transmitter.h"
#include "eval/link_test_observer.h"
#include "eval/summary_statistics.h"

namespace eval {

enum class LinkRole : std::uint8_t { Sender, Echo, Receiver };

std::string_view roleKey(LinkRole role);

/// How a test ended. Only Completed is a measurement to take as it stands.
enum class LinkOutcome : std::uint8_t {
    /// Ran to its end and measured frames: the sender's frames all tried (at least one sent
    /// and, with an echo, at least one answer heard), or a receiver's or echo's end-of-test
    /// frame announcing frames.
    Completed,
    /// Stopped by the user or a signal before its end.
    Interrupted,
    /// The device went away or its port failed under the test.
    DeviceLost,
    /// The port could not be opened; the test never started.
    PortFailed,
    /// Ran to its end without hearing a data frame (receiver, echo, sender with an echo).
    NothingReceived,
    /// Ran to its end, but CTS never came: the sender sent no frame.
    NoCts,
    /// A receiver or echo ended on its idle timeout after frames but without the end-of-test
    /// frame: sent is counted from the highest sequence seen, the PER is a lower bound.
    EndFrameMissing,
};

/// The outcome's key in reports ("completed", "device_lost", ...).
std::string_view outcomeKey(LinkOutcome outcome);

struct LinkTestSettings {
    LinkRole role = LinkRole::Sender;
    std::uint16_t payloadLength = 64;
    /// Frames the sender tries to send; 0 sends until stop().
    std::uint32_t frames = 100;
    /// Sender: from the end of one frame's handshake to the next frame; after an echo, from
    /// the echo's end plus the release delay (the echo keeps RTS on that long).
    Milliseconds pause{0};
    HandshakeTiming handshake;
    /// Sender: wait for each frame's echo before the next one.
    bool awaitEcho = false;
    /// Sender waiting for an echo: gives up on it after this long.
    Milliseconds echoTimeout{2000};
    /// Echo: from a frame's arrival to raising RTS for its answer.
    Milliseconds turnaround{50};
    /// Receiver and echo: end after this long without a frame.
    Milliseconds idleTimeout{10000};
    /// End-of-test frames the sender sends after its last frame.
    int endFrames = 3;
    /// Receiver and echo: neither end frames nor the idle timeout end the test, only stop();
    /// for soak runs that outlive one sender's run.
    bool runForever = false;
    /// Frame records kept for frames(); 0 keeps all. Above it, the oldest are dropped in
    /// batches of this many, so that a run of days holds bounded memory; the counts and the
    /// report are not affected.
    std::size_t keptRecords = 0;
};

/// One frame as the table of the window lists it.
struct FrameRecord {
    /// Late: its echo came good, but after the echo timeout.
    enum class Status : std::uint8_t { Sent, CtsMissing, Good, Corrupted, EchoMissing, Late };
    std::uint32_t sequence = 0;
    Status status = Status::Sent;
    double atMs = 0;  // since the start of the test
    std::optional<double> keyUpMs;
    std::optional<double> roundTripMs;
    std::uint32_t byteErrors = 0;
};

std::string_view statusKey(FrameRecord::Status status);

struct LinkTestReport {
    LinkRole role = LinkRole::Sender;
    double elapsedSeconds = 0;
    /// Frames sent over the link being counted: by this sender (whole frames that can have
    /// left the PC), or by the far sender as far as a receiver or echo knows.
    std::uint64_t sent = 0;
    /// Frames this station put on the air whole (a sender's frames, an echo's answers).
    std::uint64_t transmitted = 0;
    /// Transmissions given up because CTS did not come in time.
    std::uint64_t ctsTimeouts = 0;
    FrameCounts counts;
    std::optional<double> perPercent;
    std::optional<double> byteErrorRate;
    std::optional<Summary> keyUpMs;
    std::optional<Summary> roundTripMs;
    /// Answers that came good after the echo timeout (sender with an echo); counted good too.
    std::uint64_t late = 0;
    /// Bytes this station put on its own serial line per second of the test, overhead
    /// included, of whole transmissions only: what left the PC, not what the radio carried (a
    /// modem with a buffer takes bytes faster than its air rate and sends them after the test).
    double serialLineBytesPerSecond = 0;
    /// Payload bytes per second that arrived good, over the whole test time (waits included);
    /// nothing where nothing comes back.
    std::optional<double> netBytesPerSecond;
    /// The link's throughput: payload bytes that arrived good per second between the first
    /// and the last data frame this station heard (the first one's payload not counted, it
    /// arrived before that span began); nothing before two frames, and for a one-way sender.
    std::optional<double> linkBytesPerSecond;
    /// Share of the test time RTS was on.
    double rtsOnShare = 0;
    /// The test ran to its end (the sender's frames all sent, or for a receiver and an echo
    /// the end frames or the idle timeout); false when it was stopped, interrupted or lost
    /// its device. Whether it measured anything is the outcome's to say.
    bool finished = false;
    /// How it ended; nothing while it runs.
    std::optional<LinkOutcome> outcome;
    /// Why, in a few words: the error of a lost device, the signal, what was missing.
    std::string reason;
    /// A receiver or echo without the end-of-test total: sent is the highest sequence seen
    /// plus one, so frames lost after it are not counted and the PER can only be higher.
    bool perLowerBound = false;
};

class LinkTestEngine {
  public:
    LinkTestEngine(LinkLine& line, NowFunction now, const LinkTestSettings& settings);

    void start();
    /// Tells `observer` (or nobody, with nullptr) of each measurement from now on; it must
    /// outlive the engine or be unset first.
    void setObserver(LinkTestObserver* observer) { observer_ = observer; }
    /// Ends the test at once, unfinished and interrupted: RTS off, nothing more sent. For a
    /// stop by the user. Throws nothing, whatever the line does.
    void stop() noexcept;
    /// Ends the test at once (or before it started) with `outcome`, unfinished: RTS off as far
    /// as the line still takes it, nothing more sent. Does nothing once the test has ended.
    /// Throws nothing: a device that is gone cannot be put right.
    void abandon(LinkOutcome outcome, std::string reason) noexcept;
    /// Reads what the line holds and counts the frames it completes.
    void bytesArrived();
    /// Moves the test on as far as time and line allow.
    void poll();

    bool running() const { return started_ && !ended_; }
    /// The test ran to its end (see LinkTestReport::finished).
    bool finished() const { return ended_ && !stopped_; }
    /// How it ended; nothing while it runs or before it started.
    std::optional<LinkOutcome> outcome() const { return outcome_; }
    /// When poll() must run next at the latest, while running.
    std::optional<TimePoint> nextDeadline() const;
    LinkTestReport report() const;
    /// The frame records, oldest first: all of them, or the newest when keptRecords bounds them.
    const std::vector<FrameRecord>& frames() const { return records_; }
    /// How many of the oldest records were dropped to keep to keptRecords.
    std::uint64_t droppedRecords() const { return droppedRecords_; }
    const LinkTestSettings& settings() const { return settings_; }

  private:
    enum class Phase : std::uint8_t { Pausing, Transmitting, AwaitingEcho, Ending, Listening };
    void onFrame(const ParsedFrame& frame, TimePoint now);
    void onSenderFrame(const ParsedFrame& frame, TimePoint now);
    void onEchoFrame(const ParsedFrame& frame, TimePoint now);
    void pollSender(TimePoint now);
    void pollEcho(TimePoint now);
    void sendNext(TimePoint now);
    void afterTransmission(KeyedTransmitter::Outcome outcome, TimePoint now);
    /// Counts a transmission the transmitter has finished whole.
    void countTransmitted();
    void addKeyUp(double milliseconds);
    void addRecord(const FrameRecord& record);
    void pauseUntilNext(TimePoint now);
    void finish(TimePoint now);
    /// How a test that ran to its end went.
    LinkOutcome naturalOutcome(std::string& reason) const;
    /// Notes a data frame heard, for the link's throughput.
    void noteArrival(TimePoint now);
    double sinceStart(TimePoint now) const { return millisecondsBetween(startedAt_, now); }

    LinkLine& line_;
    NowFunction now_;
    const LinkTestSettings settings_;
    KeyedTransmitter transmitter_;
    FrameParser parser_;
    FrameTally tally_;
    SummaryStatistics keyUps_;
    SummaryStatistics roundTrips_;
    LinkTestObserver* observer_ = nullptr;
    std::vector<FrameRecord> records_;
    std::uint64_t droppedRecords_ = 0;

    struct Answer {
        std::uint32_t sequence;
        std::uint16_t payloadLength;
        TimePoint due;
    };
    std::deque<Answer> answers_;  // echo: frames waiting to be sent back

    bool started_ = false;
    bool ended_ = false;
    bool stopped_ = false;
    bool endFrameCame_ = false;  // receiver and echo
    std::optional<LinkOutcome> outcome_;
    std::string reason_;
    Phase phase_ = Phase::Listening;
    TimePoint startedAt_{};
    TimePoint endedAt_{};
    TimePoint phaseEndsAt_{};         // pause, echo wait
    TimePoint lastFrameAt_{};         // receiver and echo: for the idle timeout
    std::uint32_t attempts_ = 0;      // sender: frames tried, CTS timeouts included
    std::uint32_t nextSequence_ = 0;  // sender: the next frame's number
    std::uint32_t framesSent_ = 0;    // sender: frames transmitted whole (the last may be cut)
    std::uint64_t transmitted_ = 0;
    std::uint64_t ctsTimeouts_ = 0;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t late_ = 0;
    // The first and the last data frame heard, with the good payload counted by then.
    std::optional<TimePoint> firstArrivalAt_;
    TimePoint lastArrivalAt_{};
    std::uint64_t goodPayloadAtFirst_ = 0;
    std::uint64_t goodPayloadAtLast_ = 0;
};

}  // namespace eval
