// Queued writes without a transmit worker: the port's owner, which runs the main thread's loop,
// queues bytes in a buffer and returns; the loop writes them whenever the device can take
// bytes, and a caller that needs room writes them itself while it waits. Bulk senders pay no
// thread switch per batch, at the price that queued bytes move only while the program returns
// to its loop or writes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "comm/device.h"
#include "comm/main_thread.h"
#include "comm/serial_port.h"
#include "comm/wait_event.h"
#include "port_session.h"
#include "transmit_buffer.h"

namespace comm {

class MainThreadTransmitter {
  public:
    /// Queued blocks of at least this many bytes go to the device at once when nothing is
    /// queued; smaller ones wait for the loop, which writes those that follow each other in
    /// one go.
    static constexpr std::int32_t kDirectStartMinimum = 1024;

    /// Null when the main thread's loop cannot watch the device (the port then uses its
    /// transmit worker).
    static std::unique_ptr<MainThreadTransmitter> create(SerialPort& port,
                                                         std::shared_ptr<Device> device,
                                                         std::shared_ptr<HandOffGate> gate,
                                                         std::shared_ptr<PortSession> session,
                                                         std::int32_t capacity);
    MainThreadTransmitter(const MainThreadTransmitter&) = delete;
    MainThreadTransmitter& operator=(const MainThreadTransmitter&) = delete;

    /// Main thread: queues the bytes once they fit, writing queued ones meanwhile for at most
    /// `timeout`. A block larger than the buffer never fits. False when the bytes were not
    /// queued.
    bool enqueue(const std::uint8_t* data, std::int32_t count, std::chrono::milliseconds timeout);

  private:
    MainThreadTransmitter(SerialPort& port, std::shared_ptr<Device> device,
                          std::shared_ptr<HandOffGate> gate, std::shared_ptr<PortSession> session,
                          std::int32_t capacity);
    /// The loop found the device writable: writes what it takes of the queued bytes.
    void writeQueued();
    /// One write of the oldest queued bytes, waiting for room at most `waitMs`; removes what
    /// the device took. Returns the device's error.
    int writeFront(std::uint32_t waitMs, std::size_t& written);
    void setWatching(bool on);
    void reportFailure(int error);
    void reportDrained();

    SerialPort& port_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<HandOffGate> gate_;
    std::shared_ptr<PortSession> session_;
    // Used by the main thread alone; the ring's atomics cost a store per append.
    TransmitBuffer buffer_;
    std::unique_ptr<DescriptorWatch> watch_;
    bool watching_ = false;
    // Never signalled: the pause between a failing device's retries while a caller waits.
    WaitEvent pauseEvent_;
    // Shared with the queued transmit-empty report, which merges drains that follow each other.
    std::shared_ptr<std::atomic<bool>> drainReportQueued_ =
        std::make_shared<std::atomic<bool>>(false);
};

}  // namespace comm
