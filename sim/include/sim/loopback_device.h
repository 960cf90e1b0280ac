// A loopback plug on a simulated port, as used to measure what the PC, its adapter and its
// driver add to every figure: TxD to RxD, RTS to CTS, DTR to DSR and DCD. What the PC sends
// comes back, and each line follows its partner, after a fixed delay. The PC's UART sends at
// its own pace and receives in its own format, so nothing is garbled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>

#include "sim/event_log.h"
#include "sim/scheduler.h"
#include "sim/serial_device.h"
#include "sim/serial_line.h"

namespace sim {

struct LoopbackConfig {
    /// From a byte's last bit arriving at the plug, or a line's change, to its echo.
    Duration delay{0};
    /// The plug's line starts at this format; it follows the PC's from then on.
    LineFormat lineFormat = kModemLineFormat;
    /// Bytes take a character time of the PC's format to arrive, as on a UART's line.
    bool pacedSerialSide = true;
};

struct LoopbackCounters {
    std::uint64_t looped = 0;       // sent back to the PC
    std::uint64_t droppedFull = 0;  // sent by the PC while kMaxPendingBytes were on their way
    std::uint64_t lostNoPc = 0;     // on their way back (or held at the port) when the PC left
    std::uint64_t overrun = 0;      // not taken by the client (see PortSession::kMaxHeld)
    std::uint64_t purged = 0;       // held at the port and purged by the client
    std::uint64_t lineChanges = 0;  // changes of CTS, DSR or DCD passed back
};

class LoopbackDevice : public SerialDevice {
  public:
    /// Bytes on their way back at most; a delay of seconds at a megabaud fills it.
    static constexpr std::size_t kMaxPendingBytes = 64 * 1024;
    /// Line changes on their way back at most; beyond, a change replaces the last one waiting.
    static constexpr std::size_t kMaxPendingLineChanges = 1024;

    LoopbackDevice(char name, Scheduler& scheduler, const LoopbackConfig& config, EventLog& log);
    ~LoopbackDevice() override;
    LoopbackDevice(const LoopbackDevice&) = delete;
    LoopbackDevice& operator=(const LoopbackDevice&) = delete;

    char name() const override { return name_; }
    const ModemLines& lines() const override { return lines_; }
    bool rts() const override { return rts_; }
    const LineFormat& pcLineFormat() const override { return pcFormat_; }
    const LoopbackCounters& counters() const { return counters_; }
    Duration delay() const { return config_.delay; }

    void attach(SerialPeer& peer) override;
    void detach() override;
    void setRts(bool on) override;
    void setDtr(bool on) override;
    void setPcLineFormat(const LineFormat& format) override;
    void receiveFromPc(std::span<const std::uint8_t> bytes) override;
    bool serialInputIdle() const override { return fromPc_.idle(); }
    void lostToOverrun(std::span<const std::uint8_t> bytes) override;
    void droppedAtPort(std::span<const std::uint8_t> bytes, bool purged) override;

  private:
    /// The lines as the PC's RTS and DTR will make them after the delay.
    void echoLines();
    void onByteArrived(std::uint8_t byte);
    void armBytes();
    void sendDueBytes();
    void armLines();
    void applyDueLines();
    void setLines(ModemLines lines);

    const char name_;
    Scheduler& scheduler_;
    const LoopbackConfig config_;
    EventLog& log_;

    SerialPeer* peer_ = nullptr;
    LineFormat pcFormat_;
    ModemLines lines_;
    LoopbackCounters counters_;
    bool rts_ = false;
    bool dtr_ = false;
    SerialLine fromPc_;
    std::deque<std::pair<Time, std::uint8_t>> pendingBytes_;
    std::deque<std::pair<Time, ModemLines>> pendingLines_;
    TimerId bytesTimer_ = 0;
    TimerId linesTimer_ = 0;
};

/// "label: N units; ..." for every counter, in the log's words where it has them.
std::string describeCounters(const LoopbackCounters& counters);

}  // namespace sim
