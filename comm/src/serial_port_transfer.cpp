// The port's byte transfer, status queries and the line-error check of the dispatch.
#include <algorithm>
#include <limits>
#include <span>

#include "comm/comm_error.h"
#include "comm/serial_port.h"

#include "receive_queue.h"
#include "serial_port_state.h"
#include "trace_tap.h"
#include "transmit_worker.h"

namespace comm {

// Moves bytes between callers and the device and reports queue sizes and line errors. Writes
// belong to the opening thread and go through the transmit worker, or straight to the device in
// direct mode. Reads and status queries take the receive lock, so they can run on other threads
// and hold off a close until they are done. Errors that a count query clears from the device are
// kept in shared state until the next status query returns them.
std::int32_t SerialPort::writeBytes(const std::uint8_t* data, std::int32_t count) {
    if (!isPortOpen() || count <= 0)
        return 0;
    if (std::this_thread::get_id() != state_->ownerThread_)
        throw CommError("Write from a thread other than the one that opened the port",
                        CommErrorKind::Write);
    // In queued mode the returned count means the bytes were accepted by the worker, not that they
    // have been sent. If they are not accepted with the write timeout given, the call throws.
    if (!state_->directWrite_) {
        const std::chrono::milliseconds timeout(state_->buffers_.writeTimeout());
        if (!state_->transmitWorker_->enqueue(data, count, timeout))
            throw CommError("Output buffer is full. Please check comm status.",
                            CommErrorKind::OutputFull);
        return count;
    }
    std::size_t written = 0;
    // A direct write that runs out of time reports the bytes the device did take: they are on
    // their way and cannot be called back.
    const int error = state_->device_->write(
        std::span<const std::uint8_t>(data, static_cast<std::size_t>(count)), written,
        static_cast<std::uint32_t>(state_->buffers_.readTimeout()), nullptr, true);
    // Recorded before the error check, so a write that fails part way still leaves its sent bytes
    // in the trace.
    state_->traceTap_->recordBytes(TraceKind::ByteSent, data, written);
    if (error)
        raiseCommError(CommErrorKind::Write, "Write error (%d), %s", error);
    return static_cast<std::int32_t>(written);
}

// Counts are 32-bit signed, so a longer span is cut to its first 2147483647 bytes rather than
// turning into a negative count.
std::int32_t SerialPort::writeBytes(std::span<const std::uint8_t> data) {
    return writeBytes(data.data(), static_cast<std::int32_t>(std::min<std::size_t>(
                                       data.size(), std::numeric_limits<std::int32_t>::max())));
}

std::int32_t SerialPort::readBytes(std::uint8_t* buffer, std::int32_t count) {
    if (count <= 0)
        return 0;
    // Held through the whole read, so closeDevice() cannot take the device or the queue away
    // midway.
    std::lock_guard lock(state_->rxLock_);
    if (!state_->device_)
        return 0;
    std::size_t got = 0;
    if (int error =
            state_->rxQueue_->read(std::span<std::uint8_t>(buffer, static_cast<std::size_t>(count)),
                                   got, *state_->device_))
        raiseCommError(CommErrorKind::Read, "Read error (%d), %s", error);
    return static_cast<std::int32_t>(got);
}

std::int32_t SerialPort::readBytes(std::span<std::uint8_t> buffer) {
    return readBytes(buffer.data(), static_cast<std::int32_t>(std::min<std::size_t>(
                                        buffer.size(), std::numeric_limits<std::int32_t>::max())));
}

// In queued mode true means the byte was queued.
bool SerialPort::writeByte(std::uint8_t value) {
    return writeBytes(&value, 1) == 1;
}

bool SerialPort::readByte(std::uint8_t& value) {
    // Reading into a local leaves the caller's value untouched when nothing arrived.
    std::uint8_t byte;
    if (readBytes(&byte, 1) != 1)
        return false;
    value = byte;
    return true;
}

void SerialPort::readStatus(CommStatus& status) {
    std::lock_guard lock(state_->rxLock_);
    readStatusLocked(status);
    // Adds the errors an earlier count query set aside: held 0x8 and newly read 0x2 give 0xA. If
    // the query above raises, they stay held for the next call.
    status.errors |= state_->heldLineErrors_;
    state_->heldLineErrors_ = 0;
}

// The caller must hold rxLock_, and since that mutex is not recursive this must not lock it again.
// A closed port gives an all-default status.
void SerialPort::readStatusLocked(CommStatus& status) {
    status = CommStatus{};
    if (!state_->device_)
        return;
    if (int error = state_->device_->clearErrors(status)) {
        // Drops anything the failed call may have partly filled in.
        status = CommStatus{};
        raiseCommError(CommErrorKind::Status, "Error retrieving statistics (%d), %s", error);
    }
    state_->traceTap_->recordLineErrors(status.errors);
    // Received bytes can sit in two places: 10 still in the driver and 50 in the port's own queue
    // are reported as 60.
    status.comStat.inQueue += static_cast<std::uint32_t>(state_->rxQueue_->size());
}

std::int32_t SerialPort::inQueueCount() {
    std::lock_guard lock(state_->rxLock_);
    CommStatus status;
    readStatusLocked(status);
    // The device cleared these errors with the count; they wait here for the status query of
    // the line-error check (or the user's), so that received bytes never hide their errors.
    state_->heldLineErrors_ |= status.errors;
    return static_cast<std::int32_t>(status.comStat.inQueue);
}

// Counts just the port's own queue and leaves the device alone, so unlike inQueueCount() it clears
// no errors.
std::size_t SerialPort::receivedCount() const {
    std::lock_guard lock(state_->rxLock_);
    return state_->rxQueue_ ? state_->rxQueue_->size() : 0;
}

bool SerialPort::checkLineErrors() {
    CommStatus status;
    // The lock is released again when this returns, so the error handler may read or query the
    // port without deadlocking.
    readStatus(status);
    // Kept in a local because the handler may destroy the port before the result is returned.
    const bool hasErrors = status.errors != 0;
    if (hasErrors && state_->onError_) {
        // Copied: the handler may replace itself, or destroy the port, while it runs.
        const ErrorHandler notify = state_->onError_;
        MainThread& mainThread = state_->mainThread_;
        try {
            notify(*this, static_cast<std::int32_t>(status.errors));
        } catch (...) {
            mainThread.report(std::current_exception(), this);
        }
    }
    return hasErrors;
}

}  // namespace comm
