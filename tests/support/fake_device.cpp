/*
 * Keeps a scripted device as plain state under one mutex: test calls change it, and port calls
 * first pass enter(), then consume or record it. The two calls that can block, write() and
 * waitEvent(), sleep in waitUntil(), and scripting calls such as receive() or releaseWrites()
 * signal the registered sleepers with the mutex held. Events collect in pendingEvents_ until a
 * wait takes them. Records are handed out as copies, so a test can inspect them while workers go
 * on.
 */
#include "fake_device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "wait_either.h"

namespace testsupport {

using comm::EV_CTS;
using comm::EV_DSR;
using comm::EV_ERR;
using comm::EV_RING;
using comm::EV_RLSD;
using comm::EV_RXCHAR;

// Runs with mutex_ held. The call is counted before anything can fail, so calls() includes refused
// ones, and a closed device reports kDeviceClosed even when a failure is scripted for the
// operation.
int FakeDevice::enter(Op op) {
    ++calls_[op];
    if (closed_)
        return comm::kDeviceClosed;
    auto it = failures_.find(op);
    return it == failures_.end() ? 0 : it->second;
}

void FakeDevice::wakeLocked() {
    for (comm::WaitEvent* sleeper : sleepers_)
        sleeper->signal();
}

// Enters and returns with the lock held, releasing it only around the sleep. ready() is tested
// before the close, stop and deadline checks, so a condition that already holds wins over all
// three, even with a timeout of 0.
bool FakeDevice::waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                           const comm::WaitEvent* stop, std::uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    comm::WaitEvent sleeper;
    // The list holds a pointer to this stack object, so it must be erased before returning, with
    // the lock held again.
    sleepers_.push_back(&sleeper);
    bool result = false;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        if (closed_ || (stop && stop->isSignalled()))
            break;
        std::uint32_t waitMs = comm::WaitEvent::kInfinite;
        if (timeoutMs != comm::WaitEvent::kInfinite) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            // The cast drops the fraction, so one is added to avoid waking early: 5.7 ms left
            // becomes 5, and the sleep lasts up to 6.
            waitMs = static_cast<std::uint32_t>(left.count()) + 1;
        }
        // Resetting while the lock is still held loses no wake-up: wakeLocked() runs under the
        // same lock, so its signal comes after the reset and ends the sleep below.
        sleeper.reset();
        lock.unlock();
        waitForEither(sleeper, stop, waitMs);
        lock.lock();
    }
    sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), &sleeper));
    return result;
}

int FakeDevice::writeDcb(const comm::Dcb& dcb) {
    std::lock_guard lock(mutex_);
    if (int error = enter(Op::WriteDcb))
        return error;
    dcbs_.push_back(dcb);
    return 0;
}

int FakeDevice::setupQueues(std::uint32_t inSize, std::uint32_t outSize) {
    std::lock_guard lock(mutex_);
    if (int error = enter(Op::SetupQueues))
        return error;
    queueSizes_.emplace_back(inSize, outSize);
    return 0;
}

int FakeDevice::setTimeouts(const comm::CommTimeouts& timeouts) {
    std::lock_guard lock(mutex_);
    if (int error = enter(Op::SetTimeouts))
        return error;
    timeouts_.push_back(timeouts);
    return 0;
}

int FakeDevice::setEventMask(std::uint32_t mask) {
    std::lock_guard lock(mutex_);
    if (int error = enter(Op::SetEventMask))
        return error;
    masks_.push_back(mask);
    mask_ = mask;
    return 0;
}

int FakeDevice::escape(comm::EscapeFunction function) {
    std::lock_guard lock(mutex_);
    if (int error = enter(Op::Escape))
        return error;
    escapes_.push_back(function);
    return 0;
}

int FakeDevice::modemStatus(std::uint32_t& bits) {
    std::lock_guard lock(mutex_);
    if (int error = enter(Op::ModemStatus))
        return error;
    bits = modemBits_;
    return 0;
}

int FakeDevice::clearErrors(comm::CommStatus& status) {
    std::lock_guard lock(mutex_);
    if (int error = enter(Op::ClearErrors))
        return error;
    status.errors = errors_;
    // Errors are reported once: raised bits add up until this call hands them over and clears
    // them.
    errors_ = 0;
    status.comStat.inQueue = static_cast<std::uint32_t>(rx_.size());
    status.comStat.outQueue = 0;
    return 0;
}

int FakeDevice::read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
    std::lock_guard lock(mutex_);
    bytesRead = 0;
    if (int error = enter(Op::Read))
        return error;
    // The failure appears only once the queue is drained. An empty queue on a present device gives
    // 0 bytes and no error, without waiting.
    if (lost_ && rx_.empty())
        return comm::kDeviceGone;
    while (bytesRead < buffer.size() && !rx_.empty()) {
        buffer[bytesRead++] = rx_.front();
        rx_.pop_front();
    }
    return 0;
}

// A timeout or stop ends the call with 0, and bytesWritten tells how far it got; the timeout
// starts anew for each pass of the loop. With `all` and a chunk of 4, 10 bytes are taken as 4, 4
// and 2 and leave three entries in writerThreads_; without `all` the call ends after the first 4.
int FakeDevice::write(std::span<const std::uint8_t> data, std::size_t& bytesWritten,
                      std::uint32_t timeoutMs, const comm::WaitEvent* stop, bool all) {
    std::unique_lock lock(mutex_);
    bytesWritten = 0;
    if (int error = enter(Op::Write))
        return error;
    while (bytesWritten < data.size()) {
        if (!waitUntil(
                lock, [this] { return !holdWrites_ || writeAllowance_ > 0 || closed_; }, stop,
                timeoutMs))
            break;
        if (closed_)
            break;
        std::size_t take = data.size() - bytesWritten;
        if (writeChunk_ != 0)
            take = std::min(take, writeChunk_);
        if (holdWrites_) {
            // The wait above required an allowance above 0, so take cannot become 0 here and the
            // loop advances.
            take = std::min(take, writeAllowance_);
            writeAllowance_ -= take;
        }
        written_.insert(written_.end(), data.begin() + static_cast<std::ptrdiff_t>(bytesWritten),
                        data.begin() + static_cast<std::ptrdiff_t>(bytesWritten + take));
        bytesWritten += take;
        writerThreads_.push_back(std::this_thread::get_id());
        if (!all)
            break;
    }
    return 0;
}

// A stop or a close ends the wait with 0 and no events, unless an event was ready first.
int FakeDevice::waitEvent(std::uint32_t& events, const comm::WaitEvent& stop) {
    std::unique_lock lock(mutex_);
    events = 0;
    if (int error = enter(Op::WaitEvent))
        return error;
    ++waiters_;
    changed_.notify_all();
    // A failure scripted while the wait is in progress ends it.
    const auto failure = [this] {
        auto it = failures_.find(Op::WaitEvent);
        return it == failures_.end() ? 0 : it->second;
    };
    int error = 0;
    if (waitUntil(
            lock,
            [&] { return failure() != 0 || (!eventsPaused_ && (pendingEvents_ & mask_) != 0); },
            &stop, comm::WaitEvent::kInfinite)) {
        error = failure();
        if (error == 0) {
            events = pendingEvents_ & mask_;
            // Bits outside the mask are dropped too: with EV_CTS and EV_RXCHAR pending and only
            // EV_RXCHAR in the mask, the wait reports EV_RXCHAR and the EV_CTS is gone.
            pendingEvents_ = 0;
        }
    }
    --waiters_;
    changed_.notify_all();
    return error;
}

void FakeDevice::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wakeLocked();
}

void FakeDevice::receive(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
    pendingEvents_ |= EV_RXCHAR;
    wakeLocked();
}

void FakeDevice::receive(const std::string& bytes) {
    receive(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void FakeDevice::setModemBits(std::uint32_t bits) {
    std::lock_guard lock(mutex_);
    // XOR leaves the lines that differ: going from CTS alone to CTS and DSR raises EV_DSR only,
    // and setting the same bits again raises nothing.
    const std::uint32_t changed = bits ^ modemBits_;
    modemBits_ = bits;
    if (changed & comm::MS_CTS_ON)
        pendingEvents_ |= EV_CTS;
    if (changed & comm::MS_DSR_ON)
        pendingEvents_ |= EV_DSR;
    if (changed & comm::MS_RING_ON)
        pendingEvents_ |= EV_RING;
    if (changed & comm::MS_RLSD_ON)
        pendingEvents_ |= EV_RLSD;
    wakeLocked();
}

void FakeDevice::raiseLineErrors(std::uint32_t errors) {
    std::lock_guard lock(mutex_);
    errors_ |= errors;
    pendingEvents_ |= EV_ERR;
    wakeLocked();
}

void FakeDevice::raiseEvents(std::uint32_t events) {
    std::lock_guard lock(mutex_);
    pendingEvents_ |= events;
    wakeLocked();
}

void FakeDevice::setFailure(Op op, int error) {
    std::lock_guard lock(mutex_);
    if (error == 0)
        failures_.erase(op);
    else
        failures_[op] = error;
}

void FakeDevice::pauseEvents(bool pause) {
    std::lock_guard lock(mutex_);
    eventsPaused_ = pause;
    wakeLocked();
}

void FakeDevice::setWriteChunk(std::size_t maxBytes) {
    std::lock_guard lock(mutex_);
    writeChunk_ = maxBytes;
}

void FakeDevice::holdWrites(bool hold) {
    std::lock_guard lock(mutex_);
    holdWrites_ = hold;
    wakeLocked();
}

void FakeDevice::releaseWrites(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Releases add up, so 3 and then 2 let five bytes through, and what is granted while writes
    // are not held stays for the next hold.
    writeAllowance_ += bytes;
    wakeLocked();
}

void FakeDevice::loseDevice() {
    std::lock_guard lock(mutex_);
    // Read is left out so that read() can first drain the queue; lost_ then makes it fail. These
    // failures outlast a reopen, until setFailure() clears each.
    for (Op op : {Op::WaitEvent, Op::Write, Op::ClearErrors})
        failures_[op] = comm::kDeviceGone;
    lost_ = true;
    wakeLocked();
}

std::vector<std::uint8_t> FakeDevice::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::vector<std::thread::id> FakeDevice::writerThreads() const {
    std::lock_guard lock(mutex_);
    return writerThreads_;
}

std::vector<comm::Dcb> FakeDevice::dcbs() const {
    std::lock_guard lock(mutex_);
    return dcbs_;
}

std::vector<comm::EscapeFunction> FakeDevice::escapes() const {
    std::lock_guard lock(mutex_);
    return escapes_;
}

std::vector<std::uint32_t> FakeDevice::eventMasks() const {
    std::lock_guard lock(mutex_);
    return masks_;
}

std::vector<comm::CommTimeouts> FakeDevice::timeouts() const {
    std::lock_guard lock(mutex_);
    return timeouts_;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> FakeDevice::queueSizes() const {
    std::lock_guard lock(mutex_);
    return queueSizes_;
}

int FakeDevice::calls(Op op) const {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
}

bool FakeDevice::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t FakeDevice::inQueue() const {
    std::lock_guard lock(mutex_);
    return rx_.size();
}

bool FakeDevice::isWaiting() const {
    std::lock_guard lock(mutex_);
    return waiters_ > 0;
}

// The opener holds only a weak reference, so a port that keeps it does not keep the fake alive;
// once the fake is gone, opening fails with ENOENT. shared_from_this() needs the fake to be owned
// by a shared_ptr already.
comm::DeviceOpener FakeDevice::opener() {
    std::weak_ptr<FakeDevice> weak = shared_from_this();
    return [weak](const std::string& name, int& error) -> std::shared_ptr<comm::Device> {
        auto self = weak.lock();
        if (!self) {
            error = ENOENT;
            return nullptr;
        }
        std::lock_guard lock(self->mutex_);
        // Recorded before the error check, so openedNames() lists failed attempts too.
        self->openedNames_.push_back(name);
        if (self->openError_ != 0) {
            error = self->openError_;
            return nullptr;
        }
        self->closed_ = false;
        self->lost_ = false;
        return self;
    };
}

std::vector<std::string> FakeDevice::openedNames() const {
    std::lock_guard lock(mutex_);
    return openedNames_;
}

void FakeDevice::setOpenError(int error) {
    std::lock_guard lock(mutex_);
    openError_ = error;
}

void FakeDevice::reopen() {
    std::lock_guard lock(mutex_);
    closed_ = false;
}

}  // namespace testsupport
