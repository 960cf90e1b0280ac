// The gpsd client on POSIX sockets: a thread connects, asks for JSON reports and reads them in
// poll(), without a timeout while gpsd says nothing. The newest fix waits in one slot for the
// main thread, posted once when the slot fills, so a chatty peer cannot fill the task queue.
// A gpsd that goes away (or is not there yet) is reported once; the thread then tries again
// every retry interval, asleep in poll() on the stop event in between, and the fixes resume
// when gpsd is back. It is reported again only after it has sent a report in between.
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "eval/gpsd_json.h"
#include "position_source.h"

namespace linktest {

std::string gpsdUnavailableReason() {
    return {};
}
namespace {

// Connects without blocking past a stop request: a gpsd on an unreachable host must not hold
// up the program's end for the system's connect time-out. -1 with `reason`, or with `stopped`
// set when `stop` fired first.
int connectTo(const eval::PositionSourceChoice& choice, int stop, std::string& reason,
              bool& stopped) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error =
            getaddrinfo(choice.host.c_str(), std::to_string(choice.port).c_str(), &hints, &found)) {
        reason = gai_strerror(error);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0 && !stopped; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        int error = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd fds[] = {{stop, POLLIN, 0}, {fd, POLLOUT, 0}};
                while (poll(fds, 2, -1) < 0 && errno == EINTR) {
                }
                stopped = fds[0].revents != 0;
                socklen_t length = sizeof error;
                if (stopped || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = stopped ? ECANCELED : errno;
            }
        }
        if (error != 0) {
            reason = std::strerror(error);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// What the reading thread and the main thread share: the handlers (main thread only) and the
// slot for the newest fix.
struct Shared {
    PositionSource::FixHandler onFix;
    PositionSource::GoneHandler onGone;
    bool alive = true;  // main thread only: false once the source is destroyed
    std::mutex mutex;
    std::optional<eval::PositionFix> newest;  // guarded by mutex
    std::uint64_t reports = 0;                // guarded by mutex
    std::uint64_t badLines = 0;               // guarded by mutex
};

class GpsdSource : public PositionSource {
  public:
    GpsdSource(const eval::PositionSourceChoice& choice, comm::MainThread& mainThread,
               FixHandler onFix, GoneHandler onGone, std::chrono::milliseconds retryEvery)
        : choice_(choice),
          mainThread_(mainThread),
          retryEvery_(retryEvery),
          shared_(std::make_shared<Shared>()) {
        shared_->onFix = std::move(onFix);
        shared_->onGone = std::move(onGone);
        stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stop_ < 0)
            throw std::runtime_error(std::string("gpsd: ") + std::strerror(errno));
        thread_ = std::thread([this] { run(); });
    }
    ~GpsdSource() override {
        shared_->alive = false;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
        thread_.join();
        close(stop_);
    }
    std::string counts() const override {
        std::lock_guard lock(shared_->mutex);
        return "gpsd: " + std::to_string(shared_->reports) + " reports, " +
               std::to_string(shared_->badLines) + " lines skipped";
    }

  private:
    void run() {
        bool reported = false;  // the current outage has been reported
        for (;;) {
            std::string reason = "closed by gpsd";
            bool stopped = false;
            const int fd = connectTo(choice_, stop_, reason, stopped);
            if (fd >= 0) {
                stopped = read(fd, reason, reported);
                close(fd);
            }
            if (stopped)
                return;
            if (!reported) {
                gone("gpsd at " + choice_.host + ":" + std::to_string(choice_.port) + ": " +
                     reason + "; trying again every " +
                     std::to_string(std::chrono::ceil<std::chrono::seconds>(retryEvery_).count()) +
                     " s");
                reported = true;
            }
            if (stopRequestedWithin(retryEvery_))
                return;
        }
    }

    // Sleeps until `wait` has passed (false) or the source is destroyed (true).
    bool stopRequestedWithin(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fds[] = {{stop_, POLLIN, 0}};
            const int ready = poll(fds, 1, static_cast<int>(left.count()));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    // Reads until gpsd closes (`reason` tells why) or the source is destroyed (true). Once gpsd
    // has sent a report, an outage reported before is over (`reported` false again).
    bool read(int fd, std::string& reason, bool& reported) {
        if (send(fd, eval::kGpsdWatch.data(), eval::kGpsdWatch.size(), MSG_NOSIGNAL) < 0) {
            reason = std::strerror(errno);
            return false;
        }
        eval::GpsdStream stream([this](const eval::PositionFix& fix) { hand(fix); });
        for (;;) {
            pollfd fds[] = {{stop_, POLLIN, 0}, {fd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                reason = std::strerror(errno);
                return false;
            }
            if (fds[0].revents != 0)
                return true;
            if (fds[1].revents == 0)
                continue;
            std::uint8_t buffer[4096];
            const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
            if (count < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (count <= 0) {
                if (count < 0)
                    reason = std::strerror(errno);
                return false;
            }
            const std::uint64_t reportsBefore = stream.reports(), badBefore = stream.badLines();
            stream.feed(std::span(buffer, static_cast<std::size_t>(count)), eval::LinkClock::now());
            if (stream.reports() > 0)
                reported = false;
            std::lock_guard lock(shared_->mutex);
            shared_->reports += stream.reports() - reportsBefore;
            shared_->badLines += stream.badLines() - badBefore;
        }
    }

    void hand(const eval::PositionFix& fix) {
        {
            std::lock_guard lock(shared_->mutex);
            const bool waiting = shared_->newest.has_value();
            shared_->newest = fix;
            if (waiting)
                return;  // the task already posted takes this one
        }
        mainThread_.post([shared = shared_] {
            std::optional<eval::PositionFix> fix;
            {
                std::lock_guard lock(shared->mutex);
                fix.swap(shared->newest);
            }
            if (shared->alive && fix)
                shared->onFix(*fix);
        });
    }

    void gone(const std::string& why) {
        mainThread_.post([shared = shared_, why] {
            if (shared->alive)
                shared->onGone(why);
        });
    }

    const eval::PositionSourceChoice choice_;
    comm::MainThread& mainThread_;
    const std::chrono::milliseconds retryEvery_;
    std::shared_ptr<Shared> shared_;
    int stop_ = -1;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<PositionSource> openGpsdSource(const eval::PositionSourceChoice& choice,
                                               comm::MainThread& mainThread,
                                               PositionSource::FixHandler onFix,
                                               PositionSource::GoneHandler onGone,
                                               std::chrono::milliseconds retryEvery) {
    return std::make_unique<GpsdSource>(choice, mainThread, std::move(onFix), std::move(onGone),
                                        retryEvery);
}

}  // namespace linktest
