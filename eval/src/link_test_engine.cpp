/*
 * Runs one end of a link test as a state machine that owns no thread or timer: the caller passes
 * in events through bytesArrived() and poll(), and asks nextDeadline() when to poll again.
 * Received bytes go through the parser to onFrame(), which updates the tally and records and then
 * serves the role. A sender cycles through pausing, transmitting and, if wanted, awaiting the
 * echo; the other roles listen, and an echo queues answers. The ways to end a started test meet in
 * finish(), and report() can be taken at any point.
 */
#include "eval/link_test_engine.h"

#include <algorithm>
#include <array>

namespace eval {
namespace {

constexpr std::size_t kReadChunk = 4096;

}  // namespace

// This and the two lookups below index their table by the enumerator's value with no range check,
// so the strings must stay in the order of the enumerators.
std::string_view roleKey(LinkRole role) {
    static constexpr std::string_view kKeys[] = {"sender", "echo", "receiver"};
    return kKeys[static_cast<int>(role)];
}

std::string_view statusKey(FrameRecord::Status status) {
    static constexpr std::string_view kKeys[] = {"sent",      "cts_missing",  "good",
                                                 "corrupted", "echo_missing", "late"};
    return kKeys[static_cast<int>(status)];
}

std::string_view outcomeKey(LinkOutcome outcome) {
    static constexpr std::string_view kKeys[] = {
        "completed",        "interrupted", "device_lost",      "port_failed",
        "nothing_received", "no_cts",      "end_frame_missing"};
    return kKeys[static_cast<int>(outcome)];
}

// The parser's callback holds this object's address, so an engine must stay where it was built.
LinkTestEngine::LinkTestEngine(LinkLine& line, NowFunction now, const LinkTestSettings& settings)
    : line_(line),
      now_(std::move(now)),
      settings_(settings),
      transmitter_(line, settings.handshake),
      parser_([this](const ParsedFrame& frame) { onFrame(frame, now_()); }) {}

// Setting phaseEndsAt_ to the present makes a sender's first pause already over, so the poll() at
// the end starts the first frame without delay. lastFrameAt_ starts here too, which lets the idle
// timeout run before any frame was heard.
void LinkTestEngine::start() {
    started_ = true;
    startedAt_ = lastFrameAt_ = phaseEndsAt_ = now_();
    phase_ = settings_.role == LinkRole::Sender ? Phase::Pausing : Phase::Listening;
    line_.setRts(false);
    poll();
}

void LinkTestEngine::stop() noexcept {
    abandon(LinkOutcome::Interrupted, "stopped");
}

// The first ending wins: a later call leaves outcome and reason as they are. Both are set before
// finish(), which works out an outcome of its own only when none is there. A test that never
// started skips finish(), so the transmitter is left alone and the report shows zero elapsed time.
void LinkTestEngine::abandon(LinkOutcome outcome, std::string reason) noexcept {
    if (ended_)
        return;
    stopped_ = true;
    outcome_ = outcome;
    reason_ = std::move(reason);
    if (!started_) {
        ended_ = true;
        return;
    }
    finish(now_());
}

void LinkTestEngine::bytesArrived() {
    std::array<std::uint8_t, kReadChunk> buffer;
    // A parsed frame can end the test, so running() is asked again before each read; bytes still
    // waiting in the line are then left to the caller.
    while (running()) {
        const std::size_t count = line_.read(buffer);
        if (count == 0)
            break;
        parser_.feed(std::span(buffer).first(count));
    }
    poll();
}

void LinkTestEngine::poll() {
    if (!running())
        return;
    const TimePoint now = now_();
    if (settings_.role == LinkRole::Sender) {
        pollSender(now);
    } else {
        pollEcho(now);
    }
}

// One chunk may hold several frames. If the first of three end frames finishes the test, the check
// on running() drops the other two.
void LinkTestEngine::onFrame(const ParsedFrame& frame, TimePoint now) {
    if (!running())
        return;
    lastFrameAt_ = now;
    // The tally must take the frame before noteArrival(), which reads the payload count that
    // includes it.
    const bool fresh = tally_.record(frame);
    if (frame.kind != ParsedFrame::Kind::End && frame.payloadLength != 0)
        noteArrival(now);
    if (settings_.role == LinkRole::Sender) {
        onSenderFrame(frame, now);
        return;
    }
    if (frame.kind == ParsedFrame::Kind::End) {
        endFrameCame_ = true;
        // With runForever the end frame is only remembered, and listening goes on.
        if (!settings_.runForever)
            finish(now);
        return;
    }
    // A frame without payload has counted in the tally and put off the idle timeout, but it gets
    // no record and no answer.
    if (frame.payloadLength == 0)
        return;
    const auto status = frame.kind == ParsedFrame::Kind::Good ? FrameRecord::Status::Good
                                                              : FrameRecord::Status::Corrupted;
    addRecord({frame.sequence, status, sinceStart(now), {}, {}, frame.byteErrors});
    if (fresh && settings_.role == LinkRole::Echo)
        onEchoFrame(frame, now);
}

// Keeps the time and the good payload total at the first and the latest arrival. report() takes
// the link rate from the differences.
void LinkTestEngine::noteArrival(TimePoint now) {
    if (!firstArrivalAt_) {
        firstArrivalAt_ = now;
        goodPayloadAtFirst_ = tally_.counts().goodPayloadBytes;
    }
    lastArrivalAt_ = now;
    goodPayloadAtLast_ = tally_.counts().goodPayloadBytes;
}

// An echo of a frame this sender sent: its round trip, and the end of the wait for it. An
// answer after the echo timeout is late: it has its round trip, but the wait it would have
// ended is over, and it ends no other (the sender waits for the answer to its latest frame).
void LinkTestEngine::onSenderFrame(const ParsedFrame& frame, TimePoint now) {
    // A sequence number not yet sent cannot belong to an echo of this sender's frames.
    if (frame.kind == ParsedFrame::Kind::End || frame.sequence >= nextSequence_)
        return;
    // The search runs from the back to meet the newest record first. Records with missing CTS are
    // skipped because the next attempt uses the same sequence number, so two records can carry it.
    auto record = std::find_if(records_.rbegin(), records_.rend(), [&](const FrameRecord& r) {
        return r.sequence == frame.sequence && r.status != FrameRecord::Status::CtsMissing;
    });
    if (record == records_.rend())
        return;
    if (record->status == FrameRecord::Status::EchoMissing &&
        frame.kind == ParsedFrame::Kind::Good) {
        record->status = FrameRecord::Status::Late;
        record->roundTripMs = sinceStart(now) - record->atMs;
        roundTrips_.add(*record->roundTripMs);
        if (observer_ != nullptr)
            observer_->roundTrip(*record->roundTripMs);
        ++late_;
        return;
    }
    // Only the first answer to a frame counts. Repeated answers stop here, and so does a corrupted
    // one that comes after the echo timeout.
    if (record->status != FrameRecord::Status::Sent)
        return;
    record->byteErrors = frame.byteErrors;
    if (frame.kind == ParsedFrame::Kind::Good) {
        record->status = FrameRecord::Status::Good;
        record->roundTripMs = sinceStart(now) - record->atMs;
        roundTrips_.add(*record->roundTripMs);
        if (observer_ != nullptr)
            observer_->roundTrip(*record->roundTripMs);
    } else {
        record->status = FrameRecord::Status::Corrupted;
    }
    // The echo keeps its transmitter keyed for its release delay after answering; both ends
    // run the same handshake timing, so that wait comes before the pause.
    if (phase_ == Phase::AwaitingEcho && frame.sequence + 1 == nextSequence_)
        pauseUntilNext(now + settings_.handshake.releaseDelay);
}

// Corrupted frames are answered as well as good ones. Only number and length are kept, as the
// answer is encoded anew and so does not carry the received byte errors back.
void LinkTestEngine::onEchoFrame(const ParsedFrame& frame, TimePoint now) {
    answers_.push_back({frame.sequence, frame.payloadLength, now + settings_.turnaround});
}

void LinkTestEngine::pollSender(TimePoint now) {
    // Polled while idle too: the transmitter follows the echo's carrier.
    if (!transmitter_.busy())
        transmitter_.poll(now);
    switch (phase_) {
        case Phase::Pausing:
            if (now >= phaseEndsAt_)
                sendNext(now);
            break;
        case Phase::Transmitting:
        case Phase::Ending:
            afterTransmission(transmitter_.poll(now), now);
            break;
        case Phase::AwaitingEcho:
            if (now >= phaseEndsAt_) {
                // The awaited frame is the newest record, because a sender adds records only while
                // transmitting.
                records_.back().status = FrameRecord::Status::EchoMissing;
                pauseUntilNext(now);
            }
            break;
        case Phase::Listening:
            break;
    }
}

// The limit counts attempts, not frames that went out, so a line without CTS cannot keep the test
// going forever: with frames at 3 and one CTS timeout, two frames are sent. A limit of 0 means no
// end. The end frames carry nextSequence_, which by then equals the number of data frames written,
// and go out as one block under a single key-up.
void LinkTestEngine::sendNext(TimePoint now) {
    if (settings_.frames != 0 && attempts_ >= settings_.frames) {
        std::vector<std::uint8_t> ends;
        for (int i = 0; i < settings_.endFrames; ++i) {
            const auto end = encodeEndFrame(nextSequence_);
            ends.insert(ends.end(), end.begin(), end.end());
        }
        phase_ = Phase::Ending;
        transmitter_.begin(std::move(ends), now);
    } else {
        ++attempts_;
        phase_ = Phase::Transmitting;
        transmitter_.begin(encodeDataFrame(nextSequence_, settings_.payloadLength), now);
    }
    afterTransmission(transmitter_.poll(now), now);
}

// Written and Released are separate steps. Written creates the record and uses up the sequence
// number, so an echo can find its frame; Released counts the frame as sent. A missing CTS uses up
// no number: if frame 4 fails, the next attempt is 4 again. Outcomes other than these three change
// nothing.
void LinkTestEngine::afterTransmission(KeyedTransmitter::Outcome outcome, TimePoint now) {
    using Outcome = KeyedTransmitter::Outcome;
    if (outcome == Outcome::Written && phase_ == Phase::Transmitting) {
        addKeyUp(transmitter_.keyUpMilliseconds());
        addRecord({nextSequence_,
                   FrameRecord::Status::Sent,
                   sinceStart(now),
                   transmitter_.keyUpMilliseconds(),
                   {},
                   0});
        ++nextSequence_;
        // The poll that wrote may already find the bytes gone.
        afterTransmission(transmitter_.poll(now), now);
    } else if (outcome == Outcome::CtsMissing || outcome == Outcome::Released) {
        if (outcome == Outcome::Released && phase_ == Phase::Transmitting) {
            countTransmitted();
            // Numbers start at zero and have no gaps, so the next number is also the count of
            // frames sent. A frame cut off before its release is left out.
            framesSent_ = nextSequence_;
        }
        if (outcome == Outcome::CtsMissing) {
            ++ctsTimeouts_;
            if (phase_ == Phase::Transmitting)
                addRecord(
                    {nextSequence_, FrameRecord::Status::CtsMissing, sinceStart(now), {}, {}, 0});
        }
        // Ending finishes the test even if CTS was missing for the end frames; they are not tried
        // again, nor do they enter the transmitted count.
        if (phase_ == Phase::Ending) {
            finish(now);
        } else if (settings_.awaitEcho && outcome == Outcome::Released) {
            phase_ = Phase::AwaitingEcho;
            phaseEndsAt_ = now + settings_.echoTimeout;
        } else {
            pauseUntilNext(now);
        }
    }
}

void LinkTestEngine::countTransmitted() {
    ++transmitted_;
    bytesSent_ += transmitter_.size();
}

void LinkTestEngine::addKeyUp(double milliseconds) {
    keyUps_.add(milliseconds);
    if (observer_ != nullptr)
        observer_->keyUp(milliseconds);
}

// Drops old records in blocks, so that not every new one has to shift the whole vector. With 100
// kept, the 201st record first erases the oldest 100, leaving 101 in place. The observer still
// gets index 200, because droppedRecords_ keeps the numbering continuous. A setting of 0 keeps
// all.
void LinkTestEngine::addRecord(const FrameRecord& record) {
    const std::size_t kept = settings_.keptRecords;
    if (kept != 0 && records_.size() >= 2 * kept) {
        // Only the newest can still change (an echo finds its frame from the back).
        records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(kept));
        droppedRecords_ += kept;
    }
    records_.push_back(record);
    if (observer_ != nullptr)
        observer_->frameRecorded(droppedRecords_ + records_.size() - 1, records_.back());
}

void LinkTestEngine::pauseUntilNext(TimePoint now) {
    phase_ = Phase::Pausing;
    phaseEndsAt_ = now + settings_.pause;
}

// Serves both echo and receiver; the receiver's answer queue stays empty, which leaves it the idle
// timeout. A new answer is begun only when the transmitter is free, and in the order the frames
// came.
void LinkTestEngine::pollEcho(TimePoint now) {
    // Polled while idle too: the transmitter follows the sender's carrier.
    const auto outcome = transmitter_.poll(now);
    if (outcome == KeyedTransmitter::Outcome::Written) {
        addKeyUp(transmitter_.keyUpMilliseconds());
    } else if (outcome == KeyedTransmitter::Outcome::Released) {
        countTransmitted();
    } else if (outcome == KeyedTransmitter::Outcome::CtsMissing) {
        ++ctsTimeouts_;
    }
    if (transmitter_.busy())
        return;
    if (!answers_.empty() && now >= answers_.front().due) {
        const Answer answer = answers_.front();
        answers_.pop_front();
        transmitter_.begin(encodeDataFrame(answer.sequence, answer.payloadLength), now);
        // Polls again at once, so that the transmitter acts on the new answer in this same call.
        pollEcho(now);
    } else if (answers_.empty() && !settings_.runForever &&
               now >= lastFrameAt_ + settings_.idleTimeout) {
        finish(now);
    }
}

// An echo-awaiting sender settles its tally against framesSent_, the frames that were fully
// released. An outcome already set by abandon() is kept.
void LinkTestEngine::finish(TimePoint now) {
    transmitter_.abort(now);
    if (settings_.role == LinkRole::Sender && settings_.awaitEcho)
        tally_.settle(framesSent_);
    endedAt_ = now;
    ended_ = true;
    if (!outcome_)
        outcome_ = naturalOutcome(reason_);
}

// Judges a test that ran to its own end, testing the plainest failure first. A sender needs only
// one frame sent and, if it awaits echoes, one arrival with payload to be completed; single CTS
// timeouts or lost echoes show in the figures instead.
LinkOutcome LinkTestEngine::naturalOutcome(std::string& reason) const {
    const bool heardData = firstArrivalAt_.has_value();
    if (settings_.role == LinkRole::Sender) {
        if (framesSent_ == 0) {
            reason =
                "CTS never came: " + std::to_string(ctsTimeouts_) + " CTS timeouts, no frame sent";
            return LinkOutcome::NoCts;
        }
        if (settings_.awaitEcho && !heardData) {
            reason = "no answer heard to any of " + std::to_string(framesSent_) + " frames";
            return LinkOutcome::NothingReceived;
        }
        return LinkOutcome::Completed;
    }
    // The end frame tells silence apart from a sender that had nothing to send.
    if (tally_.expected() == 0) {
        reason = endFrameCame_ ? "the sender announced no frames" : "no frame heard";
        return LinkOutcome::NothingReceived;
    }
    if (!endFrameCame_) {
        reason =
            "idle timeout without the end-of-test frame: sent counted from the highest "
            "sequence seen, PER is a lower bound";
        return LinkOutcome::EndFrameMissing;
    }
    return LinkOutcome::Completed;
}

// The cases follow the order in which the poll functions act: a busy transmitter comes first, then
// the phase or the oldest answer, then the idle timeout. An empty result means that only an event
// on the line or a call from outside can move the test on.
std::optional<TimePoint> LinkTestEngine::nextDeadline() const {
    if (!running())
        return std::nullopt;
    if (transmitter_.busy())
        return transmitter_.deadline();
    if (settings_.role == LinkRole::Sender)
        return phase_ == Phase::Listening ? std::nullopt : std::optional(phaseEndsAt_);
    if (!answers_.empty())
        return answers_.front().due;
    if (settings_.runForever)
        return std::nullopt;
    return lastFrameAt_ + settings_.idleTimeout;
}

LinkTestReport LinkTestEngine::report() const {
    LinkTestReport report;
    report.role = settings_.role;
    report.finished = finished();
    report.outcome = outcome_;
    report.reason = reason_;
    report.late = late_;
    const TimePoint end = ended_ ? endedAt_ : now_();
    report.elapsedSeconds = started_ ? millisecondsBetween(startedAt_, end) / 1000.0 : 0.0;
    // A sender that awaits no echo learns nothing of what arrived, so PER, byte error rate and the
    // receive rates are not filled in for it.
    const bool oneWaySender = settings_.role == LinkRole::Sender && !settings_.awaitEcho;
    report.sent = settings_.role == LinkRole::Sender ? framesSent_ : tally_.expected();
    report.transmitted = transmitted_;
    report.ctsTimeouts = ctsTimeouts_;
    report.counts = tally_.counts();
    if (!oneWaySender) {
        // Settles a copy, since a report may be taken while the test runs and the live tally must
        // stay open for echoes still to come.
        FrameTally settled = tally_;
        if (settings_.role == LinkRole::Sender)
            settled.settle(framesSent_);
        report.counts = settled.counts();
        report.perPercent = settled.perPercent();
        report.byteErrorRate = settled.byteErrorRate();
        report.perLowerBound = settings_.role != LinkRole::Sender && !tally_.announced() &&
                               report.perPercent.has_value();
    }
    report.keyUpMs = keyUps_.summary();
    report.roundTripMs = roundTrips_.summary();
    // The first frame's payload is left out because its own transfer time lies before the measured
    // span. Three good frames of 100 bytes at 0, 1 and 2 s give 200 bytes over 2 s, or 100 B/s. A
    // single arrival has no span and gives no rate.
    if (!oneWaySender && firstArrivalAt_ && lastArrivalAt_ > *firstArrivalAt_) {
        report.linkBytesPerSecond =
            static_cast<double>(goodPayloadAtLast_ - goodPayloadAtFirst_) /
            (millisecondsBetween(*firstArrivalAt_, lastArrivalAt_) / 1000.0);
    }
    if (report.elapsedSeconds > 0) {
        report.serialLineBytesPerSecond = static_cast<double>(bytesSent_) / report.elapsedSeconds;
        if (!oneWaySender)
            report.netBytesPerSecond =
                static_cast<double>(report.counts.goodPayloadBytes) / report.elapsedSeconds;
        // The RTS time is in milliseconds and the elapsed time in seconds: 500 ms keyed during 2 s
        // gives 0.25.
        report.rtsOnShare = transmitter_.rtsOnMilliseconds() / (1000.0 * report.elapsedSeconds);
    }
    return report;
}

}  // namespace eval
