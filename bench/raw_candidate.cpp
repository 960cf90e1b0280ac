// The reference every other candidate is held against: write, read and poll on a non-blocking
// descriptor, on the calling thread, with nothing in between.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "candidate.h"

namespace bench {

namespace {

// Returns on readiness, timeout or a poll error other than EINTR without saying which, so callers
// retry their own call or look at the clock. A negative timeout waits without limit; an
// interrupted wait starts again with the full timeout.
void waitFor(int fd, short events, int timeoutMs = -1) {
    pollfd ready{fd, events, 0};
    while (::poll(&ready, 1, timeoutMs) < 0 && errno == EINTR) {
    }
}

class RawCandidate : public Candidate {
  public:
    ~RawCandidate() override { close(); }
    std::string name() const override { return "raw poll loop"; }

    void open(const std::string& path) override {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        check(fd_ >= 0, "open " + path);
    }

    void close() override {
        if (fd_ >= 0)
            ::close(fd_);
        // The reset makes a second close harmless, which the destructor relies on after an
        // explicit close().
        fd_ = -1;
    }

    void send(std::span<const std::uint8_t> data, std::size_t block, int doneFd) override {
        std::size_t offset = 0;
        while (offset < data.size()) {
            const std::size_t size = std::min(block, data.size() - offset);
            const ssize_t put = ::write(fd_, data.data() + offset, size);
            // A write may take only part of a block: if 1000 of 4096 bytes go, the next block
            // starts at byte 1000. Only a full descriptor (EAGAIN) leads to a wait.
            if (put > 0)
                offset += static_cast<std::size_t>(put);
            else if (put < 0 && errno == EAGAIN)
                waitFor(fd_, POLLOUT);
            else
                check(put >= 0 || errno == EINTR, "write");
        }
        // The last write only hands bytes to the kernel; the transfer counts as finished when
        // doneFd becomes readable.
        waitFor(doneFd, POLLIN);
    }

    void receive(std::span<std::uint8_t> buffer, const Arrival& arrival) override {
        std::size_t offset = 0;
        while (offset < buffer.size()) {
            waitFor(fd_, POLLIN);
            // Stamped after the wake-up and before the read, the same point as in the Qt
            // candidate's slot.
            const Clock::time_point entered = Clock::now();
            const ssize_t got = ::read(fd_, buffer.data() + offset, buffer.size() - offset);
            if (got > 0) {
                offset += static_cast<std::size_t>(got);
                if (arrival)
                    arrival(offset, entered);
            } else {
                // A read of 0 bytes, the end of input, fails here too; only EAGAIN and EINTR lead
                // to another wait.
                check(got < 0 && (errno == EAGAIN || errno == EINTR), "read");
            }
        }
    }

    void idle(double seconds) override {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            // Rounded up because 0.4 ms cut to 0 would make poll return at once and the loop spin
            // until the end.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
            waitFor(fd_, POLLIN, static_cast<int>(left.count()));
        }
    }

  private:
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<Candidate> makeRawCandidate() {
    return std::make_unique<RawCandidate>();
}

}  // namespace bench
