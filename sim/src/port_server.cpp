/*
 * Offers one serial device on a TCP port to one client at a time, driven by event loop callbacks.
 * An accepted connection becomes the PortSession, or is refused with a message while another
 * session holds the port. When descriptors run out, a spare one is given up for a moment to turn
 * the waiting client away. Ended sessions are parked in ended_ and destroyed from a timer.
 */
#include "sim/port_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace sim {
namespace {

// Takes the error as an argument because cleanup calls made before the throw may overwrite errno.
[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string describePeer(const sockaddr_storage& address, socklen_t length) {
    // The "?" is there to print if getnameinfo fails without filling the buffers.
    char host[NI_MAXHOST] = "?";
    char service[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
    // Appended piece by piece: GCC 12 misreads `"[" + std::string(...)` as an overlapping copy.
    std::string name;
    if (address.ss_family == AF_INET6) {
        name += '[';
        name += host;
        name += ']';
    } else {
        name += host;
    }
    name += ':';
    name += service;
    return name;
}

int listenOn(const std::string& bindAddress, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(bindAddress.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        throwErrno(EINVAL, "not a numeric address: " + bindAddress);
    }
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Saved at once, since close and freeaddrinfo may change errno before the throw below.
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        const int on = 1;
        // Lets a restarted simulator bind its port again while old connections are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 8) != 0) {
            error = errno;
            close(fd);
        }
    }
    freeaddrinfo(found);
    if (error != 0)
        throwErrno(error, "cannot listen on " + bindAddress + " port " + service);
    return fd;
}

// Asks the socket itself, because with a requested port of 0 the system has chosen the number. The
// address holds it in network byte order.
std::uint16_t boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

int openSpareDescriptor() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// The keepalive options take whole seconds, so a fraction is cut off: 1500 ms would give 1.
template <typename Rep, typename Period>
int secondsOf(std::chrono::duration<Rep, Period> duration) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

// Keepalive notices a vanished client on an idle connection, and TCP_USER_TIMEOUT one that leaves
// sent data unacknowledged. Without them, a dead client could hold the port while others are
// refused.
void tuneClientSocket(int fd) {
    const int on = 1;
    // Modem lines change a few bytes at a time; they must not wait for more to come.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    const int idle = secondsOf(PortServer::kKeepaliveIdle);
    const int interval = secondsOf(PortServer::kKeepaliveInterval);
    const int probes = PortServer::kKeepaliveProbes;
    // This option counts in milliseconds, unlike the keepalive times.
    const auto unacknowledged =
        static_cast<unsigned>(std::chrono::milliseconds(PortServer::kUnacknowledgedLimit).count());
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
}

// The host part of a URL that reaches `bindAddress` from this machine.
std::string urlHost(const std::string& bindAddress) {
    // A wildcard address is for listening, not for connecting, so the URL names the loopback
    // address of the same family. Other IPv6 addresses need brackets to keep their colons apart
    // from the port.
    if (bindAddress == "0.0.0.0")
        return "127.0.0.1";
    if (bindAddress == "::")
        return "[::1]";
    if (bindAddress.find(':') != std::string::npos)
        return "[" + bindAddress + "]";
    return bindAddress;
}

}  // namespace

// port_ is read from listenFd_, so the class must declare listenFd_ first: members are initialised
// in declaration order.
PortServer::PortServer(EventLoop& loop, SerialDevice& device, const std::string& bindAddress,
                       std::uint16_t port, EventLog& log)
    : loop_(loop),
      device_(device),
      log_(log),
      host_(urlHost(bindAddress)),
      listenFd_(listenOn(bindAddress, port)),
      port_(boundPort(listenFd_)),
      spareFd_(openSpareDescriptor()) {
    loop_.watch(listenFd_, EPOLLIN, [this](std::uint32_t) { onAcceptable(); });
}

PortServer::~PortServer() {
    loop_.cancel(reaper_);
    loop_.cancel(resumeListening_);
    // The iterator moves on before dropRefused erases its element; erasing from a list leaves the
    // other iterators valid.
    for (auto refused = refused_.begin(); refused != refused_.end();)
        dropRefused(refused++);
    session_.reset();
    loop_.unwatch(listenFd_);
    close(listenFd_);
    if (spareFd_ >= 0)
        close(spareFd_);
}

std::string PortServer::url() const {
    return "rfc2217://" + host_ + ":" + std::to_string(port_);
}

void PortServer::onAcceptable() {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&address), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // The waiting connection would stay queued and keep the listening socket readable, so the
        // loop would call back again and again.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            shedClient();
        return;  // otherwise the client has gone already
    }
    const std::string peerName = describePeer(address, length);
    if (session_) {
        refuse(fd, peerName);
        return;
    }
    tuneClientSocket(fd);
    session_ = std::make_unique<PortSession>(loop_, device_, fd, peerName, log_,
                                             [this] { onSessionClosed(); });
}

// Closing the spare descriptor makes room to accept the waiting client, tell it why and close it.
// The spare is then opened again for the next time.
void PortServer::shedClient() {
    if (spareFd_ >= 0)
        close(spareFd_);
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
        log_.write(device_.name(), "refused a client: out of descriptors");
        const std::string message = std::string("kl550r-sim: port ") + device_.name() +
                                    " cannot take a client now: out of descriptors\r\n";
        [[maybe_unused]] const auto sent =
            send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
    }
    spareFd_ = openSpareDescriptor();
    // Another process may have taken the freed descriptor (the system-wide limit): then rest
    // for a moment instead of asking again at once.
    if (fd < 0 || spareFd_ < 0)
        pauseListening();
}

void PortServer::pauseListening() {
    if (resumeListening_ != 0)
        return;
    // The socket stays registered but reports no input, and new clients wait in the listen queue.
    loop_.setEvents(listenFd_, 0);
    resumeListening_ = loop_.callAfter(kAcceptPause, [this] {
        resumeListening_ = 0;
        loop_.setEvents(listenFd_, EPOLLIN);
    });
}

void PortServer::refuse(int fd, const std::string& peerName) {
    log_.write(device_.name(), "refused " + peerName + ": port in use");
    const std::string message =
        std::string("kl550r-sim: port ") + device_.name() + " is in use by another client\r\n";
    [[maybe_unused]] const auto sent =
        send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Closing at once with the client's own greeting unread would reset the connection and
    // could destroy the message before the client reads it: finish sending, then drain until
    // the client closes or the linger time is over.
    ::shutdown(fd, SHUT_WR);
    // List iterators stay valid while other entries come and go, so both callbacks can keep this
    // one until dropRefused erases it.
    auto refused = refused_.insert(refused_.end(), Refused{fd, 0});
    refused->lingerTimer = loop_.callAfter(kRefusalLinger, [this, refused] {
        refused->lingerTimer = 0;
        dropRefused(refused);
    });
    loop_.watch(fd, EPOLLIN, [this, refused](std::uint32_t) {
        char discard[512];
        const ssize_t count = recv(refused->fd, discard, sizeof discard, 0);
        // A count of 0 means the client has closed. EAGAIN and EINTR just mean nothing was read
        // this time.
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR))
            dropRefused(refused);
    });
}

// The descriptor is unwatched before it is closed, because its number may be reused straight away.
// The erase comes last, since it ends the life of the entry used above.
void PortServer::dropRefused(std::list<Refused>::iterator refused) {
    loop_.cancel(refused->lingerTimer);
    loop_.unwatch(refused->fd);
    close(refused->fd);
    refused_.erase(refused);
}

void PortServer::endSession() {
    if (session_)
        session_->end();
}

// The session itself makes this call, so destroying it here would pull the object from under its
// own running code. The move leaves session_ null, so a new client can be accepted at once, and
// one pending timer serves all sessions parked before it fires.
void PortServer::onSessionClosed() {
    ended_.push_back(std::move(session_));
    if (reaper_ == 0) {
        reaper_ = loop_.callAt(loop_.now(), [this] {
            reaper_ = 0;
            ended_.clear();
        });
    }
}

}  // namespace sim
