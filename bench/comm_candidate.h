// Our component as a program uses it: queued writes, reads from onRxChar, and the workers'
// hand-offs run on the calling thread by a main-thread loop (the Loop policy: a PumpedMainThread
// for headless programs, the Qt event loop for the tool).
#pragma once

#include <poll.h>

#include "candidate.h"
#include "comm/serial_port.h"

namespace bench {

/// The transmit worker's priority in every port the comm candidates open (the port's default
/// unless a benchmark's --write-priority says otherwise).
inline comm::ThreadPriority commWritePriority = comm::ThreadPriority::Highest;

template <typename Loop>
class CommCandidate : public Candidate {
  public:
    explicit CommCandidate(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }

    void open(const std::string& path) override {
        port_ = std::make_unique<comm::SerialPort>(loop_.mainThread());
        port_->setDeviceName(path);
        // Room for several of the largest blocks both ways, like the other candidates' buffers.
        port_->buffers().setReadSize(65536);
        port_->buffers().setWriteSize(65536);
        port_->buffers().setWriteTimeout(60000);
        port_->buffers().setReadTimeout(60000);
        port_->setWritePriority(commWritePriority);
        port_->onRxChar([this](comm::SerialPort& sender, std::int32_t count) {
            const Clock::time_point entered = Clock::now();
            const auto room = static_cast<std::int32_t>(buffer_.size() - received_);
            received_ += static_cast<std::size_t>(
                sender.readBytes(buffer_.data() + received_, std::min(count, room)));
            if (arrival_)
                arrival_(received_, entered);
        });
        port_->openPort();
    }

    void close() override {
        if (port_)
            port_->closePort();
        loop_.handlePending();
        port_.reset();
    }

    void send(std::span<const std::uint8_t> data, std::size_t block, int doneFd) override {
        // The loop runs between blocks, as in a program that handles its events while it
        // sends, once per transmit buffer's worth (64 KiB), as the QSerialPort candidate
        // returns to its loop once it has that much waiting: the transmit worker never waits
        // for the main thread, so the loop only delivers the drained-buffer reports (and, with
        // writes on the main thread, writes what is queued). Each pass costs a poll of the
        // loop's watches, a system call the other candidates make only when they wait.
        constexpr std::size_t kLoopEvery = 65536;
        std::size_t offset = 0;
        std::size_t looped = 0;
        while (offset < data.size()) {
            const auto size = static_cast<std::int32_t>(std::min(block, data.size() - offset));
            if (offset - looped >= kLoopEvery || offset == 0) {
                loop_.handlePending();
                looped = offset;
            }
            offset += static_cast<std::size_t>(port_->writeBytes(data.data() + offset, size));
        }
        // The transmit worker's bytes go out while this thread sleeps.
        pollfd done{doneFd, POLLIN, 0};
        ::poll(&done, 1, -1);
        loop_.handlePending();
    }

    void receive(std::span<std::uint8_t> buffer, const Arrival& arrival) override {
        buffer_ = buffer;
        received_ = 0;
        arrival_ = arrival;
        loop_.runUntil([&] { return received_ >= buffer_.size(); });
        arrival_ = nullptr;
    }

    void idle(double seconds) override { loop_.runFor(seconds); }

  private:
    std::string name_;
    Loop loop_;
    std::unique_ptr<comm::SerialPort> port_;
    std::span<std::uint8_t> buffer_;
    std::size_t received_ = 0;
    Arrival arrival_;
};

}  // namespace bench
