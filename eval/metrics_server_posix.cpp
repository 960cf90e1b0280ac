// The metrics listener on POSIX sockets: one thread in poll() over the listening socket, the
// open connections and an eventfd that ends it. It never wakes while nothing happens: with no
// connection open poll() has no timeout; with one open, the timeout is that connection's
// deadline.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "eval/metrics_http.h"
#include "metrics_server.h"

namespace linktest {

// No check is needed in advance here; a failure to listen comes later, as an exception from the
// MetricsServer constructor.
std::string metricsUnavailableReason() {
    return {};
}
namespace {

using Clock = std::chrono::steady_clock;

// One peer from accept() to close(). Its deadline is set once and covers both reading the request
// and sending the answer, so a peer that trickles bytes gains no time. The descriptor is a plain
// int with no owner: whoever drops a Connection must close it, and a moved-from one still holds
// the number and must not be closed.
struct Connection {
    int fd = -1;
    Clock::time_point deadline;
    std::string received;
    std::string response;  // empty while the request is still being read
    std::size_t written = 0;
};

std::runtime_error listenError(const MetricsEndpoint& endpoint, const std::string& reason) {
    return std::runtime_error("cannot serve metrics on " + endpoint.host + ":" +
                              std::to_string(endpoint.port) + ": " + reason);
}

// Tries each address the host resolves to and returns the first socket that binds and listens; the
// caller owns it. When none does, the error carries the reason of the last attempt.
int listenOn(const MetricsEndpoint& endpoint) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(endpoint.port);
    if (const int error = getaddrinfo(endpoint.host.c_str(), service.c_str(), &hints, &found))
        throw listenError(endpoint, gai_strerror(error));
    std::string reason = "no address";
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        // Non-blocking matters for the listening socket, because accept() loops until accept4
        // fails; a blocking one would hold the thread there once the queue is empty.
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        const int yes = 1;
        // Lets a restarted program bind the port while old connections from the previous run
        // linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 16) != 0) {
            reason = std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        throw listenError(endpoint, reason);
    return fd;
}

// Asks the socket itself, so a request for port 0 yields the number the system chose. Returns 0
// when the socket cannot be queried.
std::uint16_t boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace

// State of the listener. Once run() has started, connections_ belongs to its thread alone and
// needs no lock; the owner touches only wake_, thread_ and the listening socket's name. The
// destructor closes the descriptors, so the thread must have been joined by then.
struct MetricsServer::Impl {
    Impl(int listening, int wake, Render render)
        : listening_(listening), wake_(wake), render_(std::move(render)) {}
    ~Impl() {
        for (Connection& c : connections_)
            close(c.fd);
        close(listening_);
        close(wake_);
    }

    void run();
    void accept(Clock::time_point now);
    /// Reads or writes what the connection is ready for; false once it is done with.
    bool serve(Connection& connection, short events);
    bool read(Connection& connection);
    bool write(Connection& connection);
    int timeout(Clock::time_point now) const;

    int listening_;
    int wake_;
    Render render_;
    std::vector<Connection> connections_;
    std::thread thread_;
};

// Each round rebuilds the poll set in a fixed order: wake_ at 0, listening_ at 1, then connection
// i at i + 2. The results are matched by that offset, so connections_ must not change between
// filling fds and the loop that reads revents.
void MetricsServer::Impl::run() {
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({wake_, POLLIN, 0});
        fds.push_back({listening_, POLLIN, 0});
        for (const Connection& c : connections_)
            fds.push_back({c.fd, static_cast<short>(c.response.empty() ? POLLIN : POLLOUT), 0});
        // An interrupted poll() falls through with every revents still 0 as set above, so the
        // round merely checks deadlines.
        if (poll(fds.data(), fds.size(), timeout(Clock::now())) < 0 && errno != EINTR)
            return;
        if (fds[0].revents != 0)
            return;
        const auto now = Clock::now();
        // A connection survives if it had no event or serve() wants more, and its deadline has not
        // passed. The rest are closed here, the one place where a running listener drops an
        // established connection.
        std::vector<Connection> kept;
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            Connection& c = connections_[i];
            const short events = fds[i + 2].revents;
            if ((events == 0 || serve(c, events)) && now < c.deadline) {
                kept.push_back(std::move(c));
            } else {
                close(c.fd);
            }
        }
        connections_ = std::move(kept);
        // New peers are taken last: they have no entry in fds, and connections that ended this
        // round have already freed their places under kMaxConnections.
        if (fds[1].revents != 0)
            accept(now);
    }
}

// Takes every waiting connection; beyond the limit a connection is closed at once, so a flood
// costs a file descriptor for a moment and nothing more.
void MetricsServer::Impl::accept(Clock::time_point now) {
    for (;;) {
        const int fd = accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (connections_.size() >= static_cast<std::size_t>(kMaxConnections)) {
            close(fd);
            continue;
        }
        connections_.push_back({fd, now + kRequestTime, {}, {}, 0});
    }
}

// An empty response means the request is still being read. In that phase a hang-up or error also
// goes to read(), where recv() reports the end or the failure; in the writing phase it ends the
// connection, since the answer can no longer be delivered.
bool MetricsServer::Impl::serve(Connection& connection, short events) {
    if (connection.response.empty()) {
        if ((events & (POLLIN | POLLHUP | POLLERR)) == 0)
            return true;
        return read(connection);
    }
    if ((events & (POLLERR | POLLHUP)) != 0)
        return false;
    return write(connection);
}

bool MetricsServer::Impl::read(Connection& connection) {
    char buffer[2048];
    // Limiting each recv() to the room left keeps received from growing past kMaxRequestBytes:
    // with 7000 bytes held, at most 1192 more are taken.
    const std::size_t room = kMaxRequestBytes - connection.received.size();
    const ssize_t count = recv(connection.fd, buffer, std::min(room, sizeof buffer), 0);
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR))
        return false;
    if (count < 0)
        return true;
    connection.received.append(buffer, static_cast<std::size_t>(count));
    const eval::MetricsRequest request =
        eval::judgeMetricsRequest(connection.received, kMaxRequestBytes);
    if (request == eval::MetricsRequest::Incomplete)
        return true;
    if (request == eval::MetricsRequest::Metrics || request == eval::MetricsRequest::MetricsHead) {
        // Runs on this thread, so while it blocks no other connection is served and no deadline is
        // checked.
        const std::optional<std::string> exposition = render_();
        connection.response = exposition
                                  ? eval::metricsResponseFor(request, *exposition)
                                  : eval::metricsResponse(503, "text/plain; charset=utf-8",
                                                          "The figures are not available now.\n");
    } else {
        connection.response = eval::metricsResponseFor(request, {});
    }
    connection.received.clear();
    // Sends at once instead of waiting for another poll() round; whatever the socket does not take
    // follows on POLLOUT.
    return write(connection);
}

bool MetricsServer::Impl::write(Connection& connection) {
    const std::string& response = connection.response;
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE could
    // end the whole process.
    const ssize_t count = send(connection.fd, response.data() + connection.written,
                               response.size() - connection.written, MSG_NOSIGNAL);
    if (count < 0)
        return errno == EAGAIN || errno == EINTR;
    connection.written += static_cast<std::size_t>(count);
    if (connection.written < response.size())
        return true;
    shutdown(connection.fd, SHUT_WR);
    return false;
}

// Milliseconds until the earliest deadline, or -1 to wait without limit. Rounding up avoids a busy
// loop: 0.4 ms left gives 1, where truncation would give 0 and poll() would return at once until
// the deadline passed. A deadline already behind gives 0.
int MetricsServer::Impl::timeout(Clock::time_point now) const {
    if (connections_.empty())
        return -1;
    auto earliest = connections_.front().deadline;
    for (const Connection& c : connections_)
        earliest = std::min(earliest, c.deadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

MetricsServer::MetricsServer(const MetricsEndpoint& endpoint, Render render) {
    const int listening = listenOn(endpoint);
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        close(listening);
        throw listenError(endpoint, std::strerror(errno));
    }
    impl_ = std::make_unique<Impl>(listening, wake, std::move(render));
    // The thread starts last, when impl_ is complete. It holds a raw pointer, which stays valid
    // because the destructor joins before impl_ is released.
    impl_->thread_ = std::thread([impl = impl_.get()] { impl->run(); });
}

MetricsServer::~MetricsServer() {
    // An eventfd takes a write of exactly eight bytes. The join then waits for the current round
    // to end, including a render_ call in progress.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(impl_->wake_, &one, sizeof one);
    if (impl_->thread_.joinable())
        impl_->thread_.join();
}

std::uint16_t MetricsServer::port() const {
    return boundPort(impl_->listening_);
}

}  // namespace linktest
