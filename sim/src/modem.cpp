/*
 * Simulates one radio modem that sits between a PC's serial line and a shared radio channel,
 * driven by scheduler callbacks. Bytes from the PC pass through fromPc_, wait in airBuffer_ and go
 * out one byte period at a time; bytes from the air pass through toPc_ to the peer. RTS starts a
 * key-up delay, and the transmitter goes off once RTS is off, the buffer is empty and the carrier
 * hold has run out. For the keying, air and hold timers, an id of 0 means that none is pending.
 */
#include "sim/modem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/uart_transfer.h"

namespace sim {
namespace {

// Rounds to whole nanoseconds: 960 bytes per second gives 1e9 / 960, so 1041667. An infinite rate
// gives 0, and a byte then takes no time. The rate must be above zero.
Duration periodOf(double bytesPerSecond) {
    return Duration{static_cast<Duration::rep>(std::llround(1e9 / bytesPerSecond))};
}

// The tables are indexed by the enum values, so their order must match that of the enumerators.
// Index 0 in both, with 9600 and 8, prints "9600 8N1".
std::string describe(const LineFormat& format) {
    static constexpr char kParity[] = {'N', 'O', 'E', 'M', 'S'};
    static constexpr const char* kStop[] = {"1", "1.5", "2"};
    char text[48];
    std::snprintf(text, sizeof text, "%u %u%c%s", static_cast<unsigned>(format.baud),
                  static_cast<unsigned>(format.dataBits), kParity[static_cast<int>(format.parity)],
                  kStop[static_cast<int>(format.stopBits)]);
    return text;
}

void logLine(EventLog& log, char port, const char* line, bool was, bool is) {
    if (was == is)
        return;
    log.write(port, std::string(line) + (is ? " on" : " off"));
}

}  // namespace

// Each row ties a label to a pointer to member, so a counter without a row here is missing from
// describeCounters. Units are singular because the reader adds the "s". Static storage keeps the
// returned span valid.
std::span<const CounterField> modemCounterFields() {
    static constexpr CounterField kFields[] = {
        {"sent on the air", &ModemCounters::sentOnAir, "byte"},
        {"dropped, CTS off", &ModemCounters::droppedCtsOff, "byte"},
        {"dropped, buffer full", &ModemCounters::droppedBufferFull, "byte"},
        {"received", &ModemCounters::receivedIntact, "byte"},
        {"received with bit errors", &ModemCounters::corruptedOnAir, "byte"},
        {"passed to the PC", &ModemCounters::delivered, "byte"},
        {"lost, transmitting", &ModemCounters::lostHalfDuplex, "byte"},
        {"lost on the air", &ModemCounters::lostOnAir, "byte"},
        {"lost, no PC attached", &ModemCounters::lostNoPc, "byte"},
        {"dropped, buffer to the PC full", &ModemCounters::droppedToPcFull, "byte"},
        {"overrun, not taken by the client", &ModemCounters::overrun, "byte"},
        {"purged by the client", &ModemCounters::purged, "byte"},
        {"lost, receiver turning around", &ModemCounters::lostTurnaround, "byte"},
        {"key-ups", &ModemCounters::keyUps, "time"},
        {"key-up delays added up", &ModemCounters::keyingMicroseconds, "microsecond"},
        {"CTS off for flow control", &ModemCounters::ctsFlowOffs, "time"},
    };
    return kFields;
}

std::string describeCounters(const ModemCounters& counters) {
    std::string text;
    for (const CounterField& field : modemCounterFields()) {
        const std::uint64_t value = counters.*field.value;
        if (!text.empty())
            text += "; ";
        text += std::string(field.label) + ": " + std::to_string(value) + ' ' + field.unit +
                (value == 1 ? "" : "s");
    }
    return text;
}

// The port letter goes into the top byte of the seed, so two modems with the same configured seed
// still draw different key-up delays.
Modem::Modem(char name, Scheduler& scheduler, Air& air, const ModemConfig& config, EventLog& log)
    : name_(name),
      scheduler_(scheduler),
      air_(air),
      config_(config),
      bytePeriod_(periodOf(config.airRate)),
      log_(log),
      pcFormat_(config.lineFormat),
      keyingRandom_(config.keyingSeed ^ (static_cast<std::uint64_t>(name) << 56)),
      fromPc_(
          scheduler, [this](std::uint8_t byte) { acceptFromPc(byte); },
          [this] {
              if (peer_ != nullptr)
                  peer_->onSerialInputIdle();
          }),
      toPc_(scheduler, [this](std::uint8_t byte) { passToPc(byte); }) {}

// The timer callbacks capture this and must not run once the object is gone.
Modem::~Modem() {
    scheduler_.cancel(keyingTimer_);
    scheduler_.cancel(airTimer_);
    scheduler_.cancel(holdTimer_);
}

// peer_ is set before updateLines, so the new PC hears about DSR. Until setPcLineFormat is called,
// receiveFromPc forwards its bytes unconverted.
void Modem::attach(SerialPeer& peer) {
    peer_ = &peer;
    pcFormat_ = config_.lineFormat;
    log_.write(name_, "PC attached");
    ModemLines lines = lines_;
    lines.dsr = true;
    updateLines(lines);
}

void Modem::detach() {
    peer_ = nullptr;  // the leaving PC hears nothing more
    fromPc_.clear();
    // Counted before clear() discards them; afterwards the number would be lost.
    counters_.lostNoPc += toPc_.inFlight();
    toPc_.clear();
    // Acts as if the PC had dropped RTS: a pending key-up is cancelled, but bytes already in
    // airBuffer_ still go out.
    setRts(false);
    pcFormat_ = config_.lineFormat;
    ModemLines lines = lines_;
    lines.dsr = false;
    updateLines(lines);
    log_.write(name_, "PC detached");
}

void Modem::setRts(bool on) {
    if (rts_ == on)
        return;
    rts_ = on;
    log_.write(name_, on ? "RTS on" : "RTS off");
    if (on && keyed_) {
        // Still on the air with the rest of the last transmission, or holding its carrier.
        scheduler_.cancel(holdTimer_);
        // The branch for RTS off starts a hold only when this id is 0.
        holdTimer_ = 0;
    } else if (on) {
        pendingKeyingDelay_ = drawKeyingDelay();
        keyingTimer_ = scheduler_.callAfter(pendingKeyingDelay_, [this] { keyUp(); });
    } else {
        scheduler_.cancel(keyingTimer_);
        keyingTimer_ = 0;
        // Bytes accepted while CTS was granted are still sent; the carrier ends after them.
        if (keyed_ && airBuffer_.empty() && holdTimer_ == 0)
            endTransmission();
    }
    updateCts();
}

Duration Modem::drawKeyingDelay() {
    if (config_.keyingJitter <= Duration{0})
        return config_.keyingDelay;
    // Uniform in [-1, 1) from the top 53 bits, as the channel draws.
    const double unit = static_cast<double>(keyingRandom_() >> 11) * 0x1.0p-53 * 2.0 - 1.0;
    // With a delay of 20 ms and a jitter of 5 ms, a unit of -0.5 gives a spread of -2.5 ms and a
    // delay of 17.5 ms.
    const auto spread = static_cast<Duration::rep>(
        std::llround(unit * static_cast<double>(config_.keyingJitter.count())));
    const Duration delay = std::max(Duration{0}, config_.keyingDelay + Duration{spread});
    char text[64];
    std::snprintf(text, sizeof text, "key-up delay drawn: %.3f ms",
                  std::chrono::duration<double, std::milli>(delay).count());
    log_.write(name_, text);
    return delay;
}

// The format applies to bytes from the PC as they enter fromPc_, but to bytes for the PC as they
// leave toPc_, so a change also affects those still queued there.
void Modem::setPcLineFormat(const LineFormat& format) {
    if (format == pcFormat_)
        return;
    pcFormat_ = format;
    log_.write(name_, "PC line format " + describe(format));
}

double Modem::serialNanoseconds(const LineFormat& format) const {
    return config_.pacedSerialSide ? characterNanoseconds(format) : 0.0;
}

void Modem::receiveFromPc(std::span<const std::uint8_t> bytes) {
    const double each = serialNanoseconds(pcFormat_);
    if (pcFormat_ == config_.lineFormat) {
        fromPc_.send(bytes, each);
        return;
    }
    // The modem's UART makes its own characters of the PC's line levels; they take as long on
    // the line as the PC's characters did, spread evenly over that time.
    std::vector<std::uint8_t> taken;
    for (const ReceivedChar& character : transferCharacters(bytes, pcFormat_, config_.lineFormat))
        taken.push_back(character.value);
    // If 10 characters from the PC turn into 8, each of the 8 gets 10 / 8 = 1.25 character times
    // and the total stays the same. The empty case is skipped, which also avoids dividing by zero.
    if (!taken.empty())
        fromPc_.send(taken,
                     each * static_cast<double>(bytes.size()) / static_cast<double>(taken.size()));
}

void Modem::acceptFromPc(std::uint8_t byte) {
    // With CTS held off by flow control the PC's UART may still finish a character or a FIFO:
    // the modem takes what fits, as real ones do (their high-water mark is below full).
    if (!granted()) {
        ++counters_.droppedCtsOff;
        log_.writeByte(name_, "dropped, CTS off:", byte);
        return;
    }
    if (airBuffer_.size() >= config_.transmitBufferSize) {
        ++counters_.droppedBufferFull;
        log_.writeByte(name_, "dropped, buffer full:", byte);
        return;
    }
    airBuffer_.push_back(byte);
    checkFlowControl();
    // A pending timer means a byte is on the air, and finishAirByte will get to this one in turn.
    if (airTimer_ == 0)
        sendNextOnAir(scheduler_.now());
}

// Two marks keep CTS from flickering. With marks of 100 and 20, CTS goes off when the 100th byte
// arrives and comes back once 20 are left; in between, flowHeld_ keeps its value.
void Modem::checkFlowControl() {
    if (config_.ctsHighWater == 0)
        return;
    const std::size_t held = airBuffer_.size();
    if (!flowHeld_ && held >= config_.ctsHighWater) {
        flowHeld_ = true;
        ++counters_.ctsFlowOffs;
        log_.write(name_, "flow control: " + std::to_string(held) +
                              " bytes in the transmit buffer, CTS held off");
        updateCts();
    } else if (flowHeld_ && held <= config_.ctsLowWater) {
        flowHeld_ = false;
        log_.write(name_, "flow control: " + std::to_string(held) +
                              " bytes in the transmit buffer, CTS released");
        updateCts();
    }
}

void Modem::updateCts() {
    ModemLines lines = lines_;
    lines.cts = granted() && !flowHeld_;
    updateLines(lines);
}

void Modem::keyUp() {
    keyingTimer_ = 0;
    keyed_ = true;
    ++counters_.keyUps;
    // Adds the drawn delay, not a measured one, cut to whole microseconds.
    counters_.keyingMicroseconds += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(pendingKeyingDelay_).count());
    log_.write(name_, "transmitter on the air");
    // The channel learns of the carrier before the PC can react to CTS.
    air_.carrierChanged(*this, true);
    updateCts();
}

// Back-to-back bytes are timed from the end of the one before, not from when its timer ran, so
// that a busy loop's late timers do not slow the air down.
void Modem::sendNextOnAir(Time start) {
    // At 960 bytes per second, bytes begun at t end at t + 1.041667 ms and t + 2.083334 ms, even
    // if the first callback runs late.
    airByteEndsAt_ = start + bytePeriod_;
    airTimer_ = scheduler_.callAt(airByteEndsAt_, [this] { finishAirByte(); });
}

// The byte leaves the buffer at the end of its air time, so until then it counts towards the
// buffer size and the high-water mark.
void Modem::finishAirByte() {
    airTimer_ = 0;
    const std::uint8_t byte = airBuffer_.front();
    airBuffer_.pop_front();
    ++counters_.sentOnAir;
    log_.writeByte(name_, "sent on the air:", byte);
    checkFlowControl();
    air_.carry(*this, byte);
    if (!airBuffer_.empty()) {
        sendNextOnAir(airByteEndsAt_);
    } else if (!rts_) {
        // While RTS stays on, an empty buffer leaves the carrier up, and later bytes need no new
        // key-up.
        endTransmission();
    }
}

// Callers make sure that RTS is off and the buffer empty. keyed_ stays true during the hold, so
// setRts can take over the live carrier without a new keying delay.
void Modem::endTransmission() {
    if (config_.carrierHold <= Duration{0}) {
        unkey();
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "last byte on the air; carrier held for %.3f ms",
                  std::chrono::duration<double, std::milli>(config_.carrierHold).count());
    log_.write(name_, text);
    holdTimer_ = scheduler_.callAfter(config_.carrierHold, [this] {
        holdTimer_ = 0;
        unkey();
    });
}

void Modem::unkey() {
    keyed_ = false;
    // With a turnaround of 0 this is the present moment, and the strict comparison in
    // receiveFromAir loses nothing.
    deafUntil_ = scheduler_.now() + config_.turnaround;
    log_.write(name_, "transmitter off the air");
    air_.carrierChanged(*this, false);
}

// Each check returns, so a lost byte is counted under one cause, the first that applies. A
// corrupted byte still goes to the PC; just the counter and the log text differ.
void Modem::receiveFromAir(std::uint8_t byte, bool corrupted) {
    if (transmitting()) {
        ++counters_.lostHalfDuplex;
        log_.writeByte(name_, "lost, transmitting:", byte);
        return;
    }
    if (scheduler_.now() < deafUntil_) {
        ++counters_.lostTurnaround;
        log_.writeByte(name_, "lost, receiver turning around:", byte);
        return;
    }
    if (peer_ == nullptr) {
        ++counters_.lostNoPc;
        log_.writeByte(name_, "lost, no PC attached:", byte);
        return;
    }
    if (toPc_.inFlight() >= config_.receiveBufferSize) {
        ++counters_.droppedToPcFull;
        log_.writeByte(name_, "dropped, buffer to the PC full:", byte);
        return;
    }
    if (corrupted)
        ++counters_.corruptedOnAir;
    else
        ++counters_.receivedIntact;
    log_.writeByte(name_, corrupted ? "received with bit errors:" : "received:", byte);
    const std::uint8_t one[] = {byte};
    toPc_.send(one, serialNanoseconds(config_.lineFormat));
}

void Modem::passToPc(std::uint8_t byte) {
    if (peer_ == nullptr)
        return;
    // Counted before the conversion, so it rises even when the PC's format makes no character of
    // the byte.
    ++counters_.delivered;
    const std::uint8_t one[] = {byte};
    const auto characters = transferCharacters(one, config_.lineFormat, pcFormat_);
    if (!characters.empty())
        peer_->onCharacters(characters);
}

void Modem::missFromAir(std::uint8_t byte) {
    ++counters_.lostOnAir;
    log_.writeByte(name_, "lost on the air:", byte);
}

void Modem::lostToOverrun(std::span<const std::uint8_t> bytes) {
    counters_.overrun += bytes.size();
    log_.writeBytes(name_, "overrun, not taken by the client:", bytes);
}

// The conditional yields a reference to one of the two counters, so the addition goes straight
// into it.
void Modem::droppedAtPort(std::span<const std::uint8_t> bytes, bool purged) {
    (purged ? counters_.purged : counters_.lostNoPc) += bytes.size();
    log_.writeBytes(name_, purged ? "purged by the client:" : "lost, no PC attached:", bytes);
}

void Modem::setCarrierDetected(bool on) {
    ModemLines lines = lines_;
    lines.dcd = on;
    updateLines(lines);
}

// lines_ is stored after the logging, which needs the old state, and before the peer is told, so a
// peer that calls back into the modem finds the new state.
void Modem::updateLines(ModemLines lines) {
    if (lines == lines_)
        return;
    logLine(log_, name_, "CTS", lines_.cts, lines.cts);
    logLine(log_, name_, "DSR", lines_.dsr, lines.dsr);
    logLine(log_, name_, "DCD", lines_.dcd, lines.dcd);
    lines_ = lines;
    if (peer_ != nullptr)
        peer_->onModemLines(lines_);
}

}  // namespace sim
