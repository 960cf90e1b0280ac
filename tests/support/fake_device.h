// An in-process serial device for tests: its modem lines, received bytes, line errors and
// write behaviour are scripted by the test, and it records everything the port asks of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/device.h"

namespace testsupport {

class FakeDevice : public comm::Device, public std::enable_shared_from_this<FakeDevice> {
  public:
    enum class Op {
        WriteDcb,
        SetupQueues,
        SetTimeouts,
        SetEventMask,
        Escape,
        ModemStatus,
        ClearErrors,
        Read,
        Write,
        WaitEvent
    };

    // comm::Device
    int writeDcb(const comm::Dcb& dcb) override;
    int setupQueues(std::uint32_t inSize, std::uint32_t outSize) override;
    int setTimeouts(const comm::CommTimeouts& timeouts) override;
    int setEventMask(std::uint32_t mask) override;
    int escape(comm::EscapeFunction function) override;
    int modemStatus(std::uint32_t& bits) override;
    int clearErrors(comm::CommStatus& status) override;
    int read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) override;
    int write(std::span<const std::uint8_t> data, std::size_t& bytesWritten,
              std::uint32_t timeoutMs, const comm::WaitEvent* stop, bool all) override;
    int waitEvent(std::uint32_t& events, const comm::WaitEvent& stop) override;
    void close() override;

    // Scripting, from any thread.
    /// Bytes arrive in the input queue; raises EV_RXCHAR.
    void receive(const std::vector<std::uint8_t>& bytes);
    void receive(const std::string& bytes);
    /// Sets the MS_ bits; raises EV_CTS/EV_DSR/EV_RING/EV_RLSD for the lines that changed.
    void setModemBits(std::uint32_t bits);
    /// Adds CE_ bits to the error state; raises EV_ERR.
    void raiseLineErrors(std::uint32_t errors);
    /// Reports these EV_ bits at the next wait (masked by the event mask).
    void raiseEvents(std::uint32_t events);
    /// Every later call of `op` fails with `error` (0 makes it succeed again).
    void setFailure(Op op, int error);
    /// While paused, waits report nothing, so a test can script a whole batch of events.
    void pauseEvents(bool pause);
    /// A write takes at most this many bytes per call (0: no limit).
    void setWriteChunk(std::size_t maxBytes);
    /// While held, writes take nothing and wait (for release, their timeout or a stop).
    void holdWrites(bool hold);
    /// While held, lets `bytes` more through, then holds again: a device that drains slowly.
    void releaseWrites(std::size_t bytes);
    /// The device is gone for good: the wait, reads, writes and the status query fail with
    /// comm::kDeviceGone from now on (bytes already received stay readable until then).
    void loseDevice();

    // Records.
    std::vector<std::uint8_t> written() const;
    /// The thread of each write that took bytes, in order.
    std::vector<std::thread::id> writerThreads() const;
    std::vector<comm::Dcb> dcbs() const;
    std::vector<comm::EscapeFunction> escapes() const;
    std::vector<std::uint32_t> eventMasks() const;
    std::vector<comm::CommTimeouts> timeouts() const;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queueSizes() const;
    int calls(Op op) const;
    bool isClosed() const;
    std::size_t inQueue() const;
    /// True while a thread is inside waitEvent().
    bool isWaiting() const;

    /// An opener that hands out this device for every name (recording the names), or fails
    /// with `openError` when that is not 0. Unlike a real device, close() does not wait for
    /// calls in progress: right after a reopen a worker of the previous open may still take an
    /// event meant for the new one. Tests that count events per open use a fresh fake.
    comm::DeviceOpener opener();
    std::vector<std::string> openedNames() const;
    void setOpenError(int error);
    /// Makes the device usable again after close() (a fresh open of the same fake).
    void reopen();

  private:
    int enter(
        Op op);  // counts the call; returns the scripted failure, or kDeviceClosed once closed
    void wakeLocked();
    /// Blocks until `ready` holds (under the lock), `stop` is signalled, the device closes or
    /// timeoutMs passes. Returns whether `ready` held.
    bool waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                   const comm::WaitEvent* stop, std::uint32_t timeoutMs);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<comm::WaitEvent*> sleepers_;
    bool closed_ = false;
    bool lost_ = false;
    int waiters_ = 0;
    std::uint32_t mask_ = 0;
    std::uint32_t pendingEvents_ = 0;
    std::uint32_t modemBits_ = 0;
    std::uint32_t errors_ = 0;
    std::deque<std::uint8_t> rx_;
    std::vector<std::uint8_t> written_;
    std::vector<std::thread::id> writerThreads_;
    std::size_t writeChunk_ = 0;
    bool holdWrites_ = false;
    std::size_t writeAllowance_ = 0;  // bytes held writes may still take
    bool eventsPaused_ = false;
    std::map<Op, int> failures_;
    std::map<Op, int> calls_;
    std::vector<comm::Dcb> dcbs_;
    std::vector<comm::EscapeFunction> escapes_;
    std::vector<std::uint32_t> masks_;
    std::vector<comm::CommTimeouts> timeouts_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queueSizes_;
    std::vector<std::string> openedNames_;
    int openError_ = 0;
};

}  // namespace testsupport
