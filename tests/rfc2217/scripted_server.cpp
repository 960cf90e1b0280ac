#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace rfc2217test {

namespace {

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return std::max<int>(0, static_cast<int>(left.count()));
}

}  // namespace

ScriptedServer::ScriptedServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
}

ScriptedServer::~ScriptedServer() {
    if (acceptor_.joinable())
        acceptor_.join();
    disconnect();
    ::close(listener_);
}

std::string ScriptedServer::url() const {
    return "rfc2217://127.0.0.1:" + std::to_string(port_);
}

void ScriptedServer::acceptInBackground(Bytes greeting) {
    disconnect();
    acceptedOk_ = false;
    acceptor_ = std::thread([this, greeting = std::move(greeting)] {
        pollfd pfd{listener_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(kPatience.count())) != 1)
            return;
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client_ < 0)
            return;
        acceptedOk_ = true;
        send(greeting);
    });
}

bool ScriptedServer::waitAccepted() {
    if (acceptor_.joinable())
        acceptor_.join();
    return acceptedOk_;
}

void ScriptedServer::send(const Bytes& bytes) {
    if (!offer(bytes))
        throw std::runtime_error("test server cannot send");
}

bool ScriptedServer::offer(const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool ScriptedServer::pump(int timeoutMs) {
    pollfd pfd{client_, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) != 1)
        return true;
    std::uint8_t buffer[4096];
    const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    received_.insert(received_.end(), buffer, buffer + n);
    return true;
}

Bytes ScriptedServer::receive(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (received_.size() < count) {
        const int left = remainingMs(deadline);
        if (left == 0 || !pump(left))
            break;
    }
    const std::size_t take = std::min(count, received_.size());
    Bytes out(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(take));
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(take));
    return out;
}

bool ScriptedServer::waitForEnd() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const int left = remainingMs(deadline);
        if (left == 0)
            return false;
        if (!pump(left))
            return true;
    }
}

void ScriptedServer::disconnect() {
    if (client_ >= 0)
        ::close(client_);
    client_ = -1;
    received_.clear();
}

void ScriptedServer::reset() {
    if (client_ >= 0) {
        const linger abort{1, 0};
        ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    disconnect();
}

}  // namespace rfc2217test
