// One KL-550-R radio modem: its serial side towards the PC and its transmitter and receiver on
// the radio channel. The PC raises RTS, the modem keys its transmitter and grants CTS after the
// keying delay; bytes the PC sends while CTS is granted go out on the air at the air rate. The
// radio is half duplex: what reaches the modem while it transmits is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <string>

#include "sim/event_log.h"
#include "sim/line_format.h"
#include "sim/scheduler.h"
#include "sim/serial_device.h"
#include "sim/serial_line.h"

namespace sim {

class Modem;

/// The radio channel, as a transmitting modem sees it.
class Air {
  public:
    virtual ~Air() = default;
    /// `from` has finished sending `byte` over the air.
    virtual void carry(Modem& from, std::uint8_t byte) = 0;
    /// `from`'s transmitter went on (keyed) or off the air.
    virtual void carrierChanged(Modem& from, bool on) = 0;
};

struct ModemConfig {
    /// From RTS on to CTS on while the transmitter keys up (its synthesizer locks, its power
    /// amplifier ramps up).
    Duration keyingDelay = std::chrono::milliseconds(20);
    /// Each key-up takes keyingDelay plus a spread drawn uniformly from [-keyingJitter,
    /// +keyingJitter] (at most keyingDelay), from a generator seeded with keyingSeed and the
    /// modem's name. 0: every key-up takes exactly keyingDelay and nothing is drawn.
    Duration keyingJitter{0};
    std::uint64_t keyingSeed = 1;
    /// Bytes per second over the air; above zero. Infinity: a byte takes no time on the air.
    double airRate = 960.0;
    /// Bytes the modem holds for the air; more are dropped.
    std::size_t transmitBufferSize = 4096;
    /// CTS flow control, off while ctsHighWater is 0: CTS drops when the transmit buffer holds
    /// ctsHighWater bytes and rises again when it holds ctsLowWater or fewer (low < high <=
    /// transmitBufferSize). Bytes that still come meanwhile are taken while there is room.
    std::size_t ctsHighWater = 0;
    std::size_t ctsLowWater = 0;
    /// How long the transmitter stays on the air (the far modem's DCD on) after its last
    /// byte, RTS being off. RTS on again meanwhile gets CTS at once.
    Duration carrierHold{0};
    /// How long the receiver stays deaf after the transmitter has gone off the air: what
    /// reaches it then is lost.
    Duration turnaround{0};
    /// Received bytes the modem holds for the PC; more are dropped.
    std::size_t receiveBufferSize = 4096;
    /// The format of the modem's serial side. Tests that count many frames run it faster than
    /// the KL-550-R's own.
    LineFormat lineFormat = kModemLineFormat;
    /// The serial side carries characters at the rate of its line format, as a UART does. Off:
    /// they cross at once (for measuring a client's own overhead; no real modem can).
    bool pacedSerialSide = true;
};

struct ModemCounters {
    std::uint64_t sentOnAir = 0;
    std::uint64_t droppedCtsOff = 0;       // sent by the PC while CTS was off
    std::uint64_t droppedBufferFull = 0;   // sent by the PC while the air buffer was full
    std::uint64_t delivered = 0;           // received over the air and passed to the PC's UART
    std::uint64_t lostHalfDuplex = 0;      // reached this modem while it was transmitting
    std::uint64_t lostOnAir = 0;           // meant for this modem, lost to the channel's loss rate
    std::uint64_t corruptedOnAir = 0;      // received with bits the channel flipped
    std::uint64_t lostNoPc = 0;            // received while no PC was attached, or still on
                                           // the way to it (or held at its port) when it left
    std::uint64_t droppedToPcFull = 0;     // received while the bytes held for the PC filled the
                                           // buffer
    std::uint64_t receivedIntact = 0;      // received without bit errors and held for the PC
    std::uint64_t overrun = 0;             // passed to the PC's port but lost there: the client
                                           // did not take them (see PortSession::kMaxHeld)
    std::uint64_t purged = 0;              // held at the PC's port and purged by its client
    std::uint64_t lostTurnaround = 0;      // reached this modem in its receiver's turnaround
    std::uint64_t keyUps = 0;              // times the transmitter keyed up (CTS granted)
    std::uint64_t keyingMicroseconds = 0;  // the key-up delays of those, added up
    std::uint64_t ctsFlowOffs = 0;         // times CTS dropped for flow control
};

/// One of a modem's counters as the program reports it at exit: the log's words for the same
/// events where the log has lines about them, so that the two can be set side by side.
struct CounterField {
    const char* label;
    std::uint64_t ModemCounters::*value;
    const char* unit;  // "byte" or another noun; "s" is added for more than one
};

/// Every counter of ModemCounters, in the order the program reports them.
std::span<const CounterField> modemCounterFields();
/// "label: N units; label: N units; ..." for every counter.
std::string describeCounters(const ModemCounters& counters);

class Modem : public SerialDevice {
  public:
    Modem(char name, Scheduler& scheduler, Air& air, const ModemConfig& config, EventLog& log);
    ~Modem() override;
    Modem(const Modem&) = delete;
    Modem& operator=(const Modem&) = delete;

    char name() const override { return name_; }
    const ModemLines& lines() const override { return lines_; }
    const ModemCounters& counters() const { return counters_; }
    bool rts() const override { return rts_; }
    /// The transmitter is keyed or keying: the modem cannot receive.
    bool transmitting() const { return rts_ || keyed_; }
    const LineFormat& pcLineFormat() const override { return pcFormat_; }

    // The serial side. A PC that attaches finds RTS off and its UART at the modem's format.
    const LineFormat& lineFormat() const { return config_.lineFormat; }
    void attach(SerialPeer& peer) override;
    void detach() override;
    void setRts(bool on) override;
    /// The line format of the PC's UART; one that differs from the modem's garbles both ways.
    void setPcLineFormat(const LineFormat& format) override;
    /// Bytes the PC's UART sends back to back, in its own line format, after those still on the
    /// line. The modem takes each when its last bit has arrived.
    void receiveFromPc(std::span<const std::uint8_t> bytes) override;
    /// Every byte the PC sent has been taken (the PC's UART is idle).
    bool serialInputIdle() const override { return fromPc_.idle(); }

    // The radio side, driven by the channel.
    /// `byte` as it arrives; `corrupted` when the channel flipped some of its bits.
    void receiveFromAir(std::uint8_t byte, bool corrupted = false);
    void missFromAir(std::uint8_t byte);
    void setCarrierDetected(bool on);

    /// Bytes received for the PC that its port could not pass on (its client did not take
    /// them): counted and logged as an overrun.
    void lostToOverrun(std::span<const std::uint8_t> bytes) override;
    void droppedAtPort(std::span<const std::uint8_t> bytes, bool purged) override;

  private:
    void acceptFromPc(std::uint8_t byte);
    void passToPc(std::uint8_t byte);
    double serialNanoseconds(const LineFormat& format) const;
    Duration drawKeyingDelay();
    void keyUp();
    void sendNextOnAir(Time start);
    void finishAirByte();
    /// The last byte is on the air and RTS is off: the carrier ends, at once or after its hold.
    void endTransmission();
    void unkey();
    /// RTS on and keyed: the transmitter is the PC's, CTS or not.
    bool granted() const { return rts_ && keyed_; }
    /// Follows the transmit buffer's level with CTS flow control.
    void checkFlowControl();
    void updateCts();
    void updateLines(ModemLines lines);

    const char name_;
    Scheduler& scheduler_;
    Air& air_;
    const ModemConfig config_;
    const Duration bytePeriod_;
    EventLog& log_;

    SerialPeer* peer_ = nullptr;
    LineFormat pcFormat_;
    ModemLines lines_;
    ModemCounters counters_;
    bool rts_ = false;
    bool keyed_ = false;
    bool flowHeld_ = false;  // CTS held off by flow control
    std::mt19937_64 keyingRandom_;
    Duration pendingKeyingDelay_{0};
    Time deafUntil_ = Time::min();
    TimerId keyingTimer_ = 0;
    TimerId holdTimer_ = 0;
    TimerId airTimer_ = 0;
    Time airByteEndsAt_{};
    std::deque<std::uint8_t> airBuffer_;
    SerialLine fromPc_;  // the PC's UART to the modem's
    SerialLine toPc_;    // the modem's UART to the PC's
};

}  // namespace sim
