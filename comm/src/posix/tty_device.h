// The local serial device: a Linux tty driven through termios and ioctl.
//
// Opening: non-blocking, without becoming the controlling terminal. RTS and DTR are dropped
// at once, before anything else, because the kernel raises both when a tty is opened and a
// radio modem keys its transmitter on RTS; the short pulse between the kernel's open and this
// first step is outside the program's reach. The device is then held exclusively: an advisory
// flock, which also binds root, and TIOCEXCL, which makes the kernel refuse any further open
// by other users. A second open of a held device fails with EWOULDBLOCK (flock) or EBUSY
// (TIOCEXCL). A path that is not a tty fails with ENOTTY. The line is made raw at once.
//
// How each call maps onto Linux (the Dcb mapping is in termios_mapping.h):
// - writeDcb: validates everything first, then writes the termios (TCSETS2, at once), the
//   RS-485 mode and the DTR/RTS levels. A refused setting leaves the line as it was. So does a
//   speed the driver did not keep (some fall back to another speed without an error): EINVAL.
// - setupQueues: Linux has no settable queue sizes; the call succeeds and changes nothing.
// - setTimeouts: reads are always non-blocking and return what the input queue holds, which
//   is what the component asks for; the call succeeds and changes nothing.
// - escape: TIOCMBIS / TIOCMBIC. modemStatus: TIOCMGET. A tty without modem lines (a
//   pseudo-terminal answers ENOTTY or EINVAL) reads 0 and ignores line changes, without error.
// - clearErrors: input queue FIONREAD, output queue TIOCOUTQ, line errors from the growth of
//   the driver's counters (TIOCGICOUNT) since the previous query. holdFlags stay 0: Linux does
//   not say why output is held. A tty without counters (a pseudo-terminal) reports no errors.
// - write: non-blocking writes; while the tty takes nothing, a poll for room, the stop event
//   and the device's close, up to the timeout. Timeout, stop and close end it with 0 and the
//   count of the bytes taken so far.
//
// Events (waitEvent), reported only for bits in the event mask:
// - EV_RXCHAR when new bytes arrive. The tty is watched edge-triggered, so bytes left unread
//   do not report again; the next EV_RXCHAR comes with the next new bytes. (A change of the
//   line settings wakes the tty's readers, which may report bytes still unread once more.)
// - EV_ERR and EV_BREAK when the driver's error or break counters grew (checked at every
//   wake-up and at every status query; the CE_ bits wait for the next clearErrors). Errors
//   and breaks come with a character in the input queue, so arriving bytes wake the wait
//   while either is monitored, also without EV_RXCHAR.
// - EV_CTS, EV_DSR, EV_RING, EV_RLSD: a helper thread waits in TIOCMIWAIT (see
//   modem_watcher.h) where the driver supports it; where it does not but the lines can be read,
//   the lines are read at most every 10 ms, and only while a wait is in progress and the mask
//   asks for modem events. A pseudo-terminal has neither: no modem events, no timed wake-ups.
//   A change in the moment between two TIOCMIWAIT calls shows with the next wake-up.
// - EV_TXEMPTY after a write, once the driver's output queue (TIOCOUTQ) is empty; while output
//   is pending the queue is checked every 10 ms. The queue count does not include the UART's
//   own FIFO, so the last bytes may still be on the wire.
// - Never reported, because Linux gives no such signal: EV_RXFLAG (it would take reading ahead
//   of the user to find the event character), EV_RX80FULL (the input buffer's fill level is
//   not signalled), EV_PERR (no printer errors on a serial line), EV_EVENT1 and EV_EVENT2
//   (hardware-specific).
// Only one thread at a time may wait for events (a second gets EBUSY). A tty that hung up
// (device unplugged, far end of a pseudo-terminal closed) is gone for good: the wait, reads,
// writes, status and modem queries fail with ENODEV from then on.
//
// Closing ends every wait and write in progress (they return 0 with what they did so far),
// stops the modem-line thread, waits for the calls to leave, discards output not sent yet
// (TCOFLUSH: otherwise the kernel's close waits for it to drain, up to 30 s under flow
// control), puts back an RS-485 mode it switched on, drops RTS and DTR, releases the exclusive
// hold and closes the tty.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "comm/device.h"
#include "device_users.h"
#include "kernel_tty.h"
#include "line_counters.h"
#include "modem_watcher.h"

namespace comm::posix {

class TtyDevice final : public Device {
  public:
    /// Opens `path`; on failure returns null and sets `error` to the errno value.
    static std::shared_ptr<TtyDevice> open(const std::string& path, int& error);
    ~TtyDevice() override;

    int writeDcb(const Dcb& dcb) override;
    int setupQueues(std::uint32_t inSize, std::uint32_t outSize) override;
    int setTimeouts(const CommTimeouts& timeouts) override;
    int setEventMask(std::uint32_t mask) override;
    int escape(EscapeFunction function) override;
    int modemStatus(std::uint32_t& bits) override;
    int clearErrors(CommStatus& status) override;
    int read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) override;
    int write(std::span<const std::uint8_t> data, std::size_t& bytesWritten,
              std::uint32_t timeoutMs, const WaitEvent* stop, bool all) override;
    int waitEvent(std::uint32_t& events, const WaitEvent& stop) override;
    void close() override;

  private:
    /// How modem-line changes are noticed.
    enum class ModemWatch { NotStarted, Interrupt, Polling, Unavailable };
    /// What ended a wait for room to write.
    enum class WriteWait { Writable, Ended, HungUp };
    class BlockingCall;  // counts a call that may block; close() waits for it to leave

    explicit TtyDevice(int fd);
    int setUp();
    /// The descriptors and starting counts behind waitEvent.
    int setUpEvents();
    void release();
    /// A tty without modem lines (a pseudo-terminal) answers line requests with these.
    static bool lacksModemLines(int error);

    int writeSettingsLocked(const LineSettings& wanted, const LineSettings& previous);
    int applyRs485Locked(bool rtsToggle);
    int applyLineLevelLocked(int line, LineLevel level);
    void startModemWatchLocked();
    void onModemWake(int error);
    /// Whether the driver counted a modem-line edge the last collection has not taken.
    bool modemCountsMovedSinceCollected();
    /// Takes in what changed on the line since the last look: new errors (kept for
    /// clearErrors) and the masked events they and the modem lines give. Returns whether
    /// events were added.
    bool collectLineChangesLocked();
    void checkTxEmptyLocked();
    int pollIntervalLocked() const;
    /// Makes a thread inside waitEvent look at the state again.
    void wakeWaiterLocked() const;
    int waitForEvents(std::uint32_t& events);
    /// Puts the caller's stop event into the epoll set at the first wait; it stays there.
    int watchStop(const WaitEvent& stop);
    WriteWait waitWritable(const WaitEvent* stop, int timeoutMs) const;
    void noteOutput();
    void markHungUp();

    const int fd_;
    int epollFd_ = -1;
    int closeFd_ = -1;  // readable once the device is closing
    int wakeFd_ = -1;   // readable when the event waiter must look again
    // The stop event in the epoll set (only the waiter touches it).
    int watchedStopFd_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool closed_ = false;
    bool released_ = false;
    DeviceUsers users_;
    bool waiting_ = false;
    bool held_ = false;       // the flock is ours
    bool exclusive_ = false;  // TIOCEXCL was set by us
    bool hungUp_ = false;

    std::uint32_t mask_ = 0;
    bool bytesWatched_ = true;  // the event wait's epoll set asks for EPOLLIN on the tty
    std::uint32_t pendingEvents_ = 0;
    std::uint32_t pendingErrors_ = 0;
    bool countersWork_ = false;
    LineCounters counters_;
    bool modemLines_ = false;
    std::uint32_t modemBits_ = 0;
    ModemWatch modemWatch_ = ModemWatch::NotStarted;
    std::unique_ptr<ModemWatcher> watcher_;
    bool txPending_ = false;
    std::optional<Rs485Config> savedRs485_;
};

}  // namespace comm::posix
