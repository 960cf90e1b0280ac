// The local tty backend against pseudo-terminal pairs: opening, line settings, bytes both
// ways, events, and closing while other threads wait or write.
#include "posix/tty_device.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends.h"
#include "pty_pair.h"
#include "test_wait.h"

namespace {

using comm::posix::TtyDevice;
using posixtest::PtyPair;

// Bounds each wait for a result from another thread. Only a failing run lasts this long, since a
// future that becomes ready ends its wait at once.
constexpr auto kDeadline = std::chrono::seconds(10);

// Plain 9600 baud, eight data bits, one stop bit, with binary mode as the only flag. Tests that
// need more add bits with `|=` to their own copy. The characters 17 and 19 are XON and XOFF (0x11
// and 0x13), set here although no flag turns software flow control on.
comm::Dcb windowDcb() {
    comm::Dcb dcb;
    dcb.baudRate = 9600;
    dcb.flags = comm::kDcbBinary;
    dcb.xonLim = 1024;
    dcb.xoffLim = 1024;
    dcb.byteSize = 8;
    dcb.stopBits = comm::kOneStopBit;
    dcb.xonChar = 17;
    dcb.xoffChar = 19;
    return dcb;
}

// A failed open is recorded with its error code but does not stop the test, and the pointer comes
// back null. Callers therefore assert the result before they dereference it.
std::shared_ptr<TtyDevice> openDevice(const PtyPair& pty) {
    int error = 0;
    auto device = TtyDevice::open(pty.path(), error);
    EXPECT_TRUE(device) << "open failed: " << error;
    return device;
}

// Copies by iterator range, so a NUL inside the text is kept as a byte like the others.
std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// ASSERT_EQ needs a function returning void, and it leaves only this helper: after a failed or
// short write the calling test is marked failed but runs on.
void sendFromFarEnd(const PtyPair& pty, const std::string& text) {
    ASSERT_EQ(::write(pty.master(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

/// Everything the far end has received, once it holds at least `count` bytes.
std::string receiveAtFarEnd(const PtyPair& pty, std::size_t count) {
    std::string received;
    // Each poll drains whatever has arrived and then checks the total, so output delivered in
    // pieces adds up. The inner loop ends when read gives 0 or -1, which relies on an empty master
    // not blocking. The outcome of waitFor is dropped on purpose: on a timeout the caller gets a
    // shorter string, and its comparison fails showing what did arrive.
    testsupport::waitFor([&] {
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(pty.master(), chunk, sizeof chunk)) > 0)
            received.append(chunk, static_cast<std::size_t>(n));
        return received.size() >= count;
    });
    return received;
}

// The error starts at -1, which is neither success nor an errno value, so a result nobody filled
// in cannot pass for a good one.
struct EventResult {
    int error = -1;
    std::uint32_t events = 0;
};

/// A blocking wait for events on another thread; a wait that does not end fails the test.
/// `stop` is the one stop event of every wait on the device.
EventResult waitForEvents(comm::Device& device, comm::WaitEvent& stop) {
    // std::launch::async forces a real thread; a deferred task would not start until get(), and
    // wait_for would never report it ready. The captures by reference hold because get() below
    // finishes the task before this function returns.
    auto result = std::async(std::launch::async, [&] {
        EventResult r;
        r.error = device.waitEvent(r.events, stop);
        return r;
    });
    if (result.wait_for(kDeadline) != std::future_status::ready) {
        ADD_FAILURE() << "waitEvent did not return";
        // Without this signal the get() below would block for as long as the stuck wait does, and
        // the failure just recorded would never be reported.
        stop.signal();
    }
    EventResult r = result.get();
    // The same event serves the next wait, so a signal from the timeout path must not be left to
    // end that one early.
    stop.reset();
    return r;
}

/// A wait whose stop is already signalled: it hands over what is ready and never blocks.
EventResult readyEvents(comm::Device& device, comm::WaitEvent& stop) {
    stop.signal();
    EventResult r;
    r.error = device.waitEvent(r.events, stop);
    stop.reset();
    return r;
}

std::size_t farEndQueue(const PtyPair& pty) {
    // FIONREAD counts the waiting bytes without consuming them. Should the ioctl fail, the count
    // stays 0 and reads as an empty queue.
    int queued = 0;
    ::ioctl(pty.master(), FIONREAD, &queued);
    return static_cast<std::size_t>(queued);
}

TEST(TtyDevice, OpenFailuresGiveTheOsCode) {
    int error = 0;
    EXPECT_EQ(comm::posix::openTtyDevice("/no/such", error), nullptr);
    EXPECT_EQ(error, ENOENT);
    // /dev/null exists and can be opened but is not a terminal, so this failure comes from the
    // terminal check, not from a missing path as above.
    EXPECT_EQ(comm::posix::openTtyDevice("/dev/null", error), nullptr);
    EXPECT_EQ(error, ENOTTY);
}

TEST(TtyDevice, IsHeldExclusivelyUntilClosed) {
    PtyPair pty;
    auto first = openDevice(pty);
    ASSERT_TRUE(first);
    int error = 0;
    EXPECT_EQ(TtyDevice::open(pty.path(), error), nullptr);
    EXPECT_EQ(error, EBUSY);

    // `first` still owns the object here, so it is close() that gives up the exclusive hold, not
    // the destructor. The closed object stays callable and answers EBADF, and the path can be
    // opened again.
    first->close();
    std::uint32_t bits = 0;
    EXPECT_EQ(first->modemStatus(bits), EBADF);
    EXPECT_TRUE(openDevice(pty));
}

TEST(TtyDevice, WindowSettingsReplaceWhatAPtyWasLeftWith) {
    PtyPair pty;
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.terminal(), &t), 0);
    ::cfsetspeed(&t, B115200);
    // Every flag set from here on is one the checks below expect to find cleared, and the speed
    // and VMIN differ from the expected ones too. A writeDcb that left any of them alone would
    // fail.
    t.c_cflag |= CSTOPB | CRTSCTS;
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_cc[VMIN] = 1;
    ASSERT_EQ(::tcsetattr(pty.terminal(), TCSANOW, &t), 0);

    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->writeDcb(windowDcb()), 0);

    // The settings belong to the tty, not to a descriptor, so what the device wrote is visible
    // through the pair's own terminal descriptor.
    ASSERT_EQ(::tcgetattr(pty.terminal(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS | PARENB), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both 0, a read returns at once with whatever is queued, even if that is
    // nothing.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST(TtyDevice, RefusedSettingsLeaveTheLineAsItWas) {
    PtyPair pty;
    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->writeDcb(windowDcb()), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.terminal(), &before), 0);

    comm::Dcb fourBits = windowDcb();
    fourBits.byteSize = 4;
    // The speed is valid and differs from the one in force, so a writeDcb that applied it before
    // refusing the byte size would show up in the comparison at the end. The toggle case below
    // does the same.
    fourBits.baudRate = 19200;
    EXPECT_EQ(device->writeDcb(fourBits), EINVAL);
    // A pseudo-terminal has no RS-485 mode for RTS toggle.
    comm::Dcb toggle = windowDcb();
    toggle.flags |= comm::kDcbRtsToggle;
    toggle.baudRate = 19200;
    EXPECT_EQ(device->writeDcb(toggle), EINVAL);

    termios after{};
    ASSERT_EQ(::tcgetattr(pty.terminal(), &after), 0);
    // Compares the whole structure, not chosen fields. Both copies start zeroed, so members that
    // tcgetattr might leave alone match as well.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST(TtyDevice, APtyHasNoModemLinesAndTakesLineChangesAsNoOps) {
    PtyPair pty;
    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    comm::Dcb linesOn = windowDcb();
    linesOn.flags |= comm::kDcbDtrEnable | comm::kDcbRtsEnable;
    EXPECT_EQ(device->writeDcb(linesOn), 0);
    for (auto function : {comm::EscapeFunction::SetRts, comm::EscapeFunction::ClearRts,
                          comm::EscapeFunction::SetDtr, comm::EscapeFunction::ClearDtr})
        EXPECT_EQ(device->escape(function), 0);
    // Starts non-zero so that a call which succeeds without storing anything is caught by the
    // check for 0.
    std::uint32_t bits = 0xFF;
    EXPECT_EQ(device->modemStatus(bits), 0);
    EXPECT_EQ(bits, 0u);
    comm::CommStatus status;
    EXPECT_EQ(device->clearErrors(status), 0);
    EXPECT_EQ(status.errors, 0u);
    EXPECT_EQ(device->setupQueues(4096, 2048), 0);
    EXPECT_EQ(device->setTimeouts({comm::kMaxTimeout, 0, 0, 0, 0}), 0);
}

TEST(TtyDevice, BytesTravelBothWaysUnchanged) {
    PtyPair pty;
    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->writeDcb(windowDcb()), 0);
    // These are bytes a terminal may alter or swallow: CR and LF by newline translation, 0x11 and
    // 0x13 by software flow control, 0xff by error marking. The explicit length of 9 keeps the NUL
    // and the 'z' after it; without it the string would end after 7 characters.
    const std::string payload("a\r\nb\x11\x13\xff\0z", 9);

    std::size_t written = 0;
    const auto out = bytes(payload);
    ASSERT_EQ(device->write(out, written, 1000, nullptr, true), 0);
    EXPECT_EQ(written, payload.size());
    EXPECT_EQ(receiveAtFarEnd(pty, payload.size()), payload);

    sendFromFarEnd(pty, payload);
    comm::CommStatus status;
    // Waits for all nine bytes to be queued, so that the single read below can be expected to
    // return the complete payload.
    EXPECT_TRUE(testsupport::waitFor([&] {
        return device->clearErrors(status) == 0 && status.comStat.inQueue == payload.size();
    }));
    std::vector<std::uint8_t> in(64);
    std::size_t read = 0;
    ASSERT_EQ(device->read(in, read), 0);
    EXPECT_EQ(std::string(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(read)), payload);
    // Reading an empty queue is a success with a count of 0, and the count left by the read before
    // it is overwritten.
    EXPECT_EQ(device->read(in, read), 0);
    EXPECT_EQ(read, 0u);
}

TEST(TtyDevice, ReceivedCharactersReportOnlyForNewBytes) {
    PtyPair pty;
    comm::WaitEvent stop;  // the one stop event of every wait on the device
    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->setEventMask(comm::EV_RXCHAR | comm::EV_ERR | comm::EV_CTS), 0);

    sendFromFarEnd(pty, "abc");
    EventResult first = waitForEvents(*device, stop);
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(first.events, comm::EV_RXCHAR);

    // The bytes stay unread: nothing new to report.
    EventResult again = readyEvents(*device, stop);
    EXPECT_EQ(again.error, 0);
    EXPECT_EQ(again.events, 0u);

    // Three bytes are still unread, so this shows that the event follows the arrival of a byte and
    // does not need the queue to have been emptied first.
    sendFromFarEnd(pty, "d");
    EventResult newer = waitForEvents(*device, stop);
    EXPECT_EQ(newer.error, 0);
    EXPECT_EQ(newer.events, comm::EV_RXCHAR);

    std::vector<std::uint8_t> in(16);
    std::size_t read = 0;
    ASSERT_TRUE(testsupport::waitFor([&] { return device->read(in, read) == 0 && read > 0; }));
}

TEST(TtyDevice, UnmaskedEventsAreNotReported) {
    PtyPair pty;
    comm::WaitEvent stop;  // the one stop event of every wait on the device
    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->setEventMask(comm::EV_ERR), 0);
    sendFromFarEnd(pty, "abc");
    comm::CommStatus status;
    // Once the three bytes are counted as received, a missing event can only be due to the mask
    // and not to bytes still on their way.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return device->clearErrors(status) == 0 && status.comStat.inQueue == 3; }));
    EXPECT_EQ(readyEvents(*device, stop).events, 0u);
}

TEST(TtyDevice, TransmitEmptyFollowsAWrite) {
    PtyPair pty;
    comm::WaitEvent stop;  // the one stop event of every wait on the device
    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    // EV_RXCHAR is in the mask as well, so the exact comparison below also shows that the device's
    // own write is not reported as reception.
    ASSERT_EQ(device->setEventMask(comm::EV_RXCHAR | comm::EV_TXEMPTY), 0);
    std::size_t written = 0;
    ASSERT_EQ(device->write(bytes("x"), written, 1000, nullptr, true), 0);
    EventResult result = waitForEvents(*device, stop);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.events, comm::EV_TXEMPTY);
}

TEST(TtyDevice, StopEndsAWait) {
    PtyPair pty;
    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->setEventMask(comm::EV_RXCHAR), 0);
    // The signal may come before or after the other thread has entered waitEvent, and both orders
    // must end the wait with no error and no events. The reset at the end readies the event for
    // the next round, which runs on the same device and the same event.
    const auto endsTheWait = [&](comm::WaitEvent& stop) {
        auto waiting = std::async(std::launch::async, [&] {
            EventResult r;
            r.error = device->waitEvent(r.events, stop);
            return r;
        });
        stop.signal();
        ASSERT_EQ(waiting.wait_for(kDeadline), std::future_status::ready);
        const EventResult result = waiting.get();
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.events, 0u);
        stop.reset();
    };
    comm::WaitEvent kept;
    endsTheWait(kept);
    endsTheWait(kept);
    endsTheWait(kept);
}

TEST(TtyDevice, AWriteTheFarEndDoesNotTakeEndsAtItsTimeoutWithWhatWasTaken) {
    PtyPair pty;
    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    // One mebibyte is far more than a pseudo-terminal buffers while nobody reads, so the write
    // cannot complete.
    std::vector<std::uint8_t> data(1 << 20);
    // The pattern repeats only every 256 bytes, for example i = 37 gives 259, stored as 3. Lost or
    // repeated bytes therefore shift the rest and break the comparison, unless their number is a
    // multiple of 256.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);

    std::size_t written = 0;
    // Running out of time is not an error: the call returns 0 and `written` tells how far it got.
    // That count has to match what the far end can then read.
    ASSERT_EQ(device->write(data, written, 100, nullptr, true), 0);
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, data.size());
    const std::string received = receiveAtFarEnd(pty, written);
    EXPECT_EQ(received,
              std::string(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(written)));
}

TEST(TtyDevice, CloseEndsAWaitAndABlockedWriteOnOtherThreads) {
    PtyPair pty;
    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->setEventMask(comm::EV_RXCHAR), 0);
    // With this event left alone and an infinite timeout on the write, only the close can end
    // either call.
    comm::WaitEvent neverSignalled;

    auto waiting = std::async(std::launch::async, [&] {
        EventResult r;
        r.error = device->waitEvent(r.events, neverSignalled);
        return r;
    });
    const std::vector<std::uint8_t> data(1 << 20, 0x55);
    std::size_t written = 0;
    auto writing = std::async(std::launch::async, [&] {
        return device->write(data, written, comm::WaitEvent::kInfinite, nullptr, true);
    });
    // The far end never reads, so the write fills the pty and then has to wait.
    ASSERT_TRUE(testsupport::waitFor([&] { return farEndQueue(pty) > 0; }));

    // Runs on its own thread so that the deadline covers the close itself, which must not wait for
    // the two blocked calls forever.
    auto closing = std::async(std::launch::async, [&] { device->close(); });
    ASSERT_EQ(closing.wait_for(kDeadline), std::future_status::ready);
    ASSERT_EQ(writing.wait_for(kDeadline), std::future_status::ready);
    ASSERT_EQ(waiting.wait_for(kDeadline), std::future_status::ready);

    // get() comes before `written` is looked at because the writing thread stores into it. A write
    // cut short by the close reports success with a partial count, as one that times out does.
    EXPECT_EQ(writing.get(), 0);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, data.size());
    const EventResult result = waiting.get();
    // A close that came before the wait began is refused at its door instead.
    EXPECT_TRUE(result.error == 0 || result.error == EBADF) << result.error;
    EXPECT_EQ(result.events, 0u);
    std::uint32_t events = 0;
    EXPECT_EQ(device->waitEvent(events, neverSignalled), EBADF);
}

TEST(TtyDevice, AHungUpTtyIsGoneForGood) {
    PtyPair pty;
    comm::WaitEvent stop;  // the one stop event of every wait on the device
    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->setEventMask(comm::EV_RXCHAR), 0);
    // Closing the master end hangs up the terminal side, the pseudo-terminal's equivalent of a
    // device that goes away.
    pty.closeMaster();
    EXPECT_EQ(waitForEvents(*device, stop).error, ENODEV);
    // Asked a second time because the loss is a lasting state, not an event that the first wait
    // uses up. Reading, writing and clearErrors must report it too.
    EXPECT_EQ(waitForEvents(*device, stop).error, ENODEV);
    std::uint8_t buffer[4];
    std::size_t got = 0;
    EXPECT_EQ(device->read(buffer, got), ENODEV);
    std::size_t written = 0;
    EXPECT_EQ(device->write(bytes("x"), written, 100, nullptr, true), ENODEV);
    comm::CommStatus status;
    EXPECT_EQ(device->clearErrors(status), ENODEV);
}

// The kernel's close of a tty waits for pending output to drain (up to 30 s when flow control
// holds it back), so the backend discards it first. A pseudo-terminal hands written bytes on at
// once and cannot hold any back, so the discard is observed at the call itself.
std::vector<std::pair<int, bool>> outputFlushes;  // descriptor, whether it was still open

}  // namespace

// Takes the place of the C library's tcflush for the whole test program, because the dynamic
// linker finds the executable's definition first. It must have C linkage and stand outside the
// unnamed namespace for the names to match. RTLD_NEXT then finds the library's function, so the
// flush still happens.
extern "C" int tcflush(int fd, int queue) {
    using Real = int (*)(int, int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "tcflush"));
    // Only flushes of output alone are recorded; other kinds pass straight through. F_GETFD fails
    // on a closed descriptor, which tells whether the flush came before the close.
    if (queue == TCOFLUSH)
        outputFlushes.emplace_back(fd, ::fcntl(fd, F_GETFD) != -1);
    return real(fd, queue);
}

namespace {

TEST(TtyDevice, ClosingDiscardsPendingOutputBeforeReleasingTheTty) {
    PtyPair pty;
    auto device = openDevice(pty);
    ASSERT_TRUE(device);
    std::size_t written = 0;
    ASSERT_EQ(device->write(bytes("pending"), written, 1000, nullptr, true), 0);
    // Drops flushes recorded by earlier tests or by the open and write above, so that the count of
    // one below belongs to this close.
    outputFlushes.clear();
    device->close();
    ASSERT_EQ(outputFlushes.size(), 1u);
    EXPECT_TRUE(outputFlushes.front().second) << "flushed after the descriptor was closed";
}

}  // namespace
