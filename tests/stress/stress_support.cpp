/*
 * Runs one thread per object that polls the master descriptor and a stop eventfd together, moving
 * bytes both ways until its goals are met or it is told to stop. Both eventfds are written but not
 * read, so a stop or a finish stays visible to later polls. The received bytes belong to the
 * thread until it has ended; the arrival count is atomic and can be read meanwhile.
 */
#include "stress_support.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>

namespace stress {

FarEnd::FarEnd(int master, std::vector<std::uint8_t> out, std::size_t expected)
    : master_(master),
      stopFd_(::eventfd(0, EFD_CLOEXEC)),
      out_(std::move(out)),
      expected_(expected),
      doneFd_(::eventfd(0, EFD_CLOEXEC)) {
    received_.reserve(expected_);
    thread_ = std::thread([this] { run(); });
}

FarEnd::~FarEnd() {
    stop();
    ::close(stopFd_);
    ::close(doneFd_);
}

void FarEnd::stop() {
    ::eventfd_write(stopFd_, 1);
    // The destructor calls stop() again, when the thread may already be joined.
    if (thread_.joinable())
        thread_.join();
}

bool FarEnd::finished() const {
    pollfd done{doneFd_, POLLIN, 0};
    return ::poll(&done, 1, 0) == 1;
}

bool FarEnd::waitFinished(double seconds) {
    pollfd done{doneFd_, POLLIN, 0};
    return ::poll(&done, 1, static_cast<int>(seconds * 1000)) == 1;
}

void FarEnd::run() {
    const bool streaming = expected_ == 0;
    std::vector<std::uint8_t> buffer(65536);
    // With nothing to send this is false even when streaming, which also keeps the modulo below
    // from dividing by zero.
    const auto sending = [&] { return !out_.empty() && (streaming || sent_ < out_.size()); };
    const auto collecting = [&] { return streaming || received_.size() < expected_; };
    while (sending() || collecting()) {
        // Asking for POLLOUT with nothing left to send would make poll return at once on a
        // writable terminal and spin the loop.
        pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (sending() ? POLLOUT : 0)), 0},
                         {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents & POLLIN) {
            const ssize_t got = ::read(master_, buffer.data(), buffer.size());
            if (got > 0) {
                if (!streaming)
                    received_.insert(received_.end(), buffer.begin(), buffer.begin() + got);
                receivedCount_ += static_cast<std::size_t>(got);
            } else if (got == 0 || errno != EAGAIN) {
                break;
            }
        }
        if ((fds[0].revents & POLLOUT) && sending()) {
            // When streaming, sent_ runs past the buffer and wraps: with 1000 bytes and sent_ at
            // 2300, the write starts at 300 and offers 700.
            const std::size_t offset = sent_ % out_.size();
            const ssize_t put = ::write(master_, out_.data() + offset, out_.size() - offset);
            if (put > 0)
                sent_ += static_cast<std::size_t>(put);
            else if (errno != EAGAIN)
                break;
        }
        // A master whose terminal side is closed reports POLLHUP, with nothing left to read.
        if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLIN))
            break;
    }
    ::eventfd_write(doneFd_, 1);
}

}  // namespace stress
