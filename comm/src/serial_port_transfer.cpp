// The port's byte transfer, status queries and the dispatch of line events on the main thread.
#include <span>

#include "comm/comm_error.h"
#include "comm/serial_port.h"
#include "event_monitor.h"
#include "transmit_worker.h"

namespace comm {

std::int32_t SerialPort::writeBytes(const std::uint8_t* data, std::int32_t count) {
    if (!isPortOpen() || count <= 0)
        return 0;
    if (!directWrite_) {
        if (!transmitWorker_->enqueue(data, count,
                                      std::chrono::milliseconds(buffers_.writeTimeout())))
            throw CommError("Output buffer is full. Please check comm status.",
                            CommErrorKind::OutputFull);
        return count;
    }
    std::lock_guard lock(txLock_);
    std::size_t written = 0;
    // A direct write that runs out of time reports the bytes the device did take: they are on
    // their way and cannot be called back.
    if (int error = device_->write(
            std::span<const std::uint8_t>(data, static_cast<std::size_t>(count)), written,
            static_cast<std::uint32_t>(buffers_.readTimeout()), nullptr, true))
        raiseCommError(CommErrorKind::Write, "Write error (%d), %s", error);
    return static_cast<std::int32_t>(written);
}

std::int32_t SerialPort::readBytes(std::uint8_t* buffer, std::int32_t count) {
    if (!isPortOpen() || count <= 0)
        return 0;
    std::lock_guard lock(rxLock_);
    std::size_t got = 0;
    if (int error =
            device_->read(std::span<std::uint8_t>(buffer, static_cast<std::size_t>(count)), got))
        raiseCommError(CommErrorKind::Read, "Read error (%d), %s", error);
    return static_cast<std::int32_t>(got);
}

bool SerialPort::writeByte(std::uint8_t value) {
    return writeBytes(&value, 1) == 1;
}

bool SerialPort::readByte(std::uint8_t& value) {
    std::uint8_t byte;
    if (readBytes(&byte, 1) != 1)
        return false;
    value = byte;
    return true;
}

void SerialPort::readStatus(CommStatus& status) {
    std::lock_guard lock(rxLock_);
    status = CommStatus{};
    if (!isPortOpen())
        return;
    if (int error = device_->clearErrors(status)) {
        status = CommStatus{};
        raiseCommError(CommErrorKind::Status, "Error retrieving statistics (%d), %s", error);
    }
}

std::int32_t SerialPort::inQueueCount() {
    if (!isPortOpen())
        return 0;
    CommStatus status;
    readStatus(status);
    return static_cast<std::int32_t>(status.comStat.inQueue);
}

void SerialPort::handleRxChar() {
    const std::int32_t count = inQueueCount();
    if (count <= 0)
        return;
    if (!onRxChar_)
        return;
    const RxCharHandler notify = onRxChar_;
    notify(*this, count);
}

void SerialPort::handleEvents(std::uint32_t events) {
    if (events & EV_ERR)
        checkLineErrors();
    const std::pair<std::uint32_t, NotifyHandler*> kInOrder[] = {
        {EV_RXFLAG, &onRxFlag_}, {EV_CTS, &onCts_},       {EV_DSR, &onDsr_},
        {EV_RING, &onRing_},     {EV_RLSD, &onRlsd_},     {EV_TXEMPTY, &onTxEmpty_},
        {EV_BREAK, &onBreak_},   {EV_PERR, &onPErr_},     {EV_RX80FULL, &onRx80Full_},
        {EV_EVENT1, &onEvent1_}, {EV_EVENT2, &onEvent2_},
    };
    for (const auto& [bit, handler] : kInOrder) {
        // Copied: a handler may replace itself or others while it runs.
        if (!(events & bit) || !*handler)
            continue;
        const NotifyHandler notify = *handler;
        notify(*this);
    }
}

bool SerialPort::checkLineErrors() {
    CommStatus status;
    readStatus(status);
    const bool hasErrors = status.errors != 0;
    if (hasErrors && onError_) {
        try {
            const ErrorHandler notify = onError_;
            notify(*this, static_cast<std::int32_t>(status.errors));
        } catch (...) {
            mainThread_.report(std::current_exception(), this);
        }
    }
    return hasErrors;
}

}  // namespace comm
