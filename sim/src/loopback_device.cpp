/*
 * Returns to the PC what it sends, after a configured delay, and feeds its RTS and DTR back as
 * modem lines. Arriving bytes and line changes wait in two separate bounded queues, each with one
 * timer set for its front entry; the timer's function takes out what is due, passes it to the
 * attached peer and sets the timer for the next entry. A timer id of 0 means that none is set.
 * Bytes that don't make it back are counted by cause and logged.
 */
#include "sim/loopback_device.h"

#include <string>
#include <vector>

namespace sim {
namespace {

void logLine(EventLog& log, char port, const char* line, bool was, bool is) {
    if (was != is)
        log.write(port, std::string(line) + (is ? " on" : " off"));
}

// A value of 1 gives "looped back: 1 byte", while 0 and 2 give "bytes".
std::string counted(const char* label, std::uint64_t value, const char* unit) {
    return std::string(label) + ": " + std::to_string(value) + ' ' + unit + (value == 1 ? "" : "s");
}

}  // namespace

std::string describeCounters(const LoopbackCounters& counters) {
    return counted("looped back", counters.looped, "byte") + "; " +
           counted("dropped, loopback full", counters.droppedFull, "byte") + "; " +
           counted("lost, no PC attached", counters.lostNoPc, "byte") + "; " +
           counted("overrun, not taken by the client", counters.overrun, "byte") + "; " +
           counted("purged by the client", counters.purged, "byte") + "; " +
           counted("line changes looped back", counters.lineChanges, "time");
}

LoopbackDevice::LoopbackDevice(char name, Scheduler& scheduler, const LoopbackConfig& config,
                               EventLog& log)
    : name_(name),
      scheduler_(scheduler),
      config_(config),
      log_(log),
      pcFormat_(config.lineFormat),
      fromPc_(
          scheduler, [this](std::uint8_t byte) { onByteArrived(byte); },
          [this] {
              // The input can fall idle with no PC attached, and then there is nobody to tell.
              if (peer_ != nullptr)
                  peer_->onSerialInputIdle();
          }) {}

LoopbackDevice::~LoopbackDevice() {
    // Both timers call back into this object, so they must not outlive it.
    scheduler_.cancel(bytesTimer_);
    scheduler_.cancel(linesTimer_);
}

void LoopbackDevice::attach(SerialPeer& peer) {
    peer_ = &peer;
    pcFormat_ = config_.lineFormat;
    log_.write(name_, "PC attached");
}

void LoopbackDevice::detach() {
    // Cleared first, so that the line changes below are logged and counted but not sent to the PC
    // that is leaving.
    peer_ = nullptr;
    fromPc_.clear();
    counters_.lostNoPc += pendingBytes_.size();
    pendingBytes_.clear();
    scheduler_.cancel(bytesTimer_);
    // The ids must go back to 0 along with the cancelled timers, because armBytes and armLines set
    // a timer only when the id is 0.
    bytesTimer_ = 0;
    pendingLines_.clear();
    scheduler_.cancel(linesTimer_);
    linesTimer_ = 0;
    rts_ = false;
    dtr_ = false;
    pcFormat_ = config_.lineFormat;
    // The lines drop at once, without the delay, so the next PC starts with them off.
    setLines(ModemLines{});
    log_.write(name_, "PC detached");
}

void LoopbackDevice::setRts(bool on) {
    // Setting the same level again queues nothing, so it takes no place among the waiting changes.
    if (rts_ == on)
        return;
    rts_ = on;
    log_.write(name_, on ? "RTS on" : "RTS off");
    echoLines();
}

void LoopbackDevice::setDtr(bool on) {
    if (dtr_ == on)
        return;
    dtr_ = on;  // the session logs DTR itself
    echoLines();
}

void LoopbackDevice::setPcLineFormat(const LineFormat& format) {
    pcFormat_ = format;  // the plug is a wire: it carries any format
}

void LoopbackDevice::echoLines() {
    // RTS comes back as CTS, and DTR as both DSR and DCD; the ring indicator stays off.
    const ModemLines lines{.cts = rts_, .dsr = dtr_, .ri = false, .dcd = dtr_};
    const Time due = scheduler_.now() + config_.delay;
    if (pendingLines_.size() >= kMaxPendingLineChanges) {
        // A client toggling faster than the delay lets changes through: the last one waiting
        // takes the newest levels, so the levels in the end are right and memory stays bounded.
        pendingLines_.back().second = lines;
        // The entry keeps its earlier due time, and its timer is already set, so there is nothing
        // to arm.
        return;
    }
    pendingLines_.emplace_back(due, lines);
    armLines();
}

void LoopbackDevice::armLines() {
    // The delay is the same for each change, so the queue is in order of due time and one timer
    // for the front is enough.
    if (linesTimer_ == 0 && !pendingLines_.empty())
        linesTimer_ = scheduler_.callAt(pendingLines_.front().first, [this] { applyDueLines(); });
}

void LoopbackDevice::applyDueLines() {
    linesTimer_ = 0;
    const Time now = scheduler_.now();
    while (!pendingLines_.empty() && pendingLines_.front().first <= now) {
        const ModemLines lines = pendingLines_.front().second;
        // Taken out before setLines, which calls the peer: if the peer changes RTS or DTR in
        // answer, the queue is already up to date.
        pendingLines_.pop_front();
        setLines(lines);
    }
    armLines();
}

void LoopbackDevice::setLines(ModemLines lines) {
    // Changes are counted per call and not per line: DTR switching on raises DSR and DCD together
    // and adds 1. Levels equal to the present ones are neither counted nor reported.
    if (lines == lines_)
        return;
    logLine(log_, name_, "CTS", lines_.cts, lines.cts);
    logLine(log_, name_, "DSR", lines_.dsr, lines.dsr);
    logLine(log_, name_, "DCD", lines_.dcd, lines.dcd);
    ++counters_.lineChanges;
    lines_ = lines;
    if (peer_ != nullptr)
        peer_->onModemLines(lines_);
}

void LoopbackDevice::receiveFromPc(std::span<const std::uint8_t> bytes) {
    // The character time follows the format the PC has set at this moment; without pacing it is 0.
    fromPc_.send(bytes, config_.pacedSerialSide ? characterNanoseconds(pcFormat_) : 0.0);
}

void LoopbackDevice::onByteArrived(std::uint8_t byte) {
    // When the queue is full the newly arrived byte is dropped and those already waiting keep
    // their places.
    if (pendingBytes_.size() >= kMaxPendingBytes) {
        ++counters_.droppedFull;
        log_.writeByte(name_, "dropped, loopback full:", byte);
        return;
    }
    pendingBytes_.emplace_back(scheduler_.now() + config_.delay, byte);
    armBytes();
}

void LoopbackDevice::armBytes() {
    if (bytesTimer_ == 0 && !pendingBytes_.empty())
        bytesTimer_ = scheduler_.callAt(pendingBytes_.front().first, [this] { sendDueBytes(); });
}

// Bytes due by now go to the peer as one batch in the order they arrived. They leave the queue and
// are counted before the peer is called, so a detach from within that call does not count them as
// lost too.
void LoopbackDevice::sendDueBytes() {
    bytesTimer_ = 0;
    const Time now = scheduler_.now();
    std::vector<ReceivedChar> due;
    std::vector<std::uint8_t> logged;
    while (!pendingBytes_.empty() && pendingBytes_.front().first <= now) {
        due.push_back(ReceivedChar{pendingBytes_.front().second});
        logged.push_back(pendingBytes_.front().second);
        pendingBytes_.pop_front();
    }
    counters_.looped += due.size();
    log_.writeBytes(name_, "looped back:", logged);
    if (peer_ != nullptr && !due.empty())
        peer_->onCharacters(due);
    // Bytes still waiting need a timer of their own, as the one that fired is used up.
    armBytes();
}

void LoopbackDevice::lostToOverrun(std::span<const std::uint8_t> bytes) {
    counters_.overrun += bytes.size();
    log_.writeBytes(name_, "overrun, not taken by the client:", bytes);
}

// The flag chooses both the counter and the log's wording, so the totals and the lines agree:
// bytes the client purged are kept apart from those that found no PC.
void LoopbackDevice::droppedAtPort(std::span<const std::uint8_t> bytes, bool purged) {
    (purged ? counters_.purged : counters_.lostNoPc) += bytes.size();
    log_.writeBytes(name_, purged ? "purged by the client:" : "lost, no PC attached:", bytes);
}

}  // namespace sim
