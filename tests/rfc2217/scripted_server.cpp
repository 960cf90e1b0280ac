/*
 * Plays the server end of a loopback TCP connection with blocking calls that a test makes one by
 * one. The accept runs on a helper thread, which writes client_ and acceptedOk_ without a lock, so
 * waitAccepted has to join it before the test uses the connection. Bytes read by pump collect in
 * received_, and receive takes them from the front. Ending the connection also empties received_,
 * so nothing from one client leaks into the next.
 */
#include "scripted_server.h"

#include <algorithm>
#include <stdexcept>

namespace rfc2217test {

namespace {

// Rounds down to whole milliseconds, so less than 1 ms left counts as expired. The clamp to 0
// matters because a poll takes a negative timeout as "wait forever".
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return std::max<int>(0, static_cast<int>(left.count()));
}

}  // namespace

ScriptedServer::ScriptedServer() {
    listener_ = loopback::listenOnLoopback(port_);
    if (listener_ == loopback::kNoSocket)
        throw std::runtime_error("cannot listen on 127.0.0.1");
}

ScriptedServer::~ScriptedServer() {
    // The helper may still be about to store a client; joining first lets disconnect close that
    // socket too.
    if (acceptor_.joinable())
        acceptor_.join();
    disconnect();
    loopback::close(listener_);
}

std::string ScriptedServer::url() const {
    return "rfc2217://127.0.0.1:" + std::to_string(port_);
}

void ScriptedServer::acceptInBackground(Bytes greeting) {
    disconnect();
    acceptedOk_ = false;
    // The previous helper must have been joined by now: assigning to a joinable std::thread
    // terminates the process.
    acceptor_ = std::thread([this, greeting = std::move(greeting)] {
        if (!loopback::waitReadable(listener_, static_cast<int>(kPatience.count())))
            return;
        client_ = loopback::accept(listener_);
        if (client_ == loopback::kNoSocket)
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
        // One send may take only part of the bytes, so the loop goes on from the offset reached.
        const long n = loopback::send(client_, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

ScriptedServer::End ScriptedServer::pump(int timeoutMs) {
    if (!loopback::waitReadable(client_, timeoutMs))
        return End::None;
    std::uint8_t buffer[4096];
    const long n = loopback::receive(client_, buffer, sizeof buffer);
    // Zero is the peer's orderly end; a negative result, whatever the error, counts as a reset.
    if (n <= 0)
        return n == 0 ? End::Orderly : End::Reset;
    received_.insert(received_.end(), buffer, buffer + n);
    return End::None;
}

Bytes ScriptedServer::receive(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (received_.size() < count) {
        const int left = remainingMs(deadline);
        if (left == 0 || pump(left) != End::None)
            break;
    }
    // What is left stays for the next call: after a read of 10 bytes, receive(1) leaves 9.
    const std::size_t take = std::min(count, received_.size());
    Bytes out(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(take));
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(take));
    return out;
}

bool ScriptedServer::waitForEnd() {
    return readToEnd() != End::None;
}

ScriptedServer::End ScriptedServer::readToEnd() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const int left = remainingMs(deadline);
        if (left == 0)
            return End::None;
        if (const End end = pump(left); end != End::None)
            return end;
        // Also drops leftovers of an earlier receive.
        received_.clear();
    }
}

bool ScriptedServer::clientSeesUnsentBytes() const {
    return loopback::tellsUnsentBytes(client_);
}

bool ScriptedServer::waitForReset() {
    return loopback::waitReset(client_, static_cast<int>(kPatience.count()));
}

void ScriptedServer::disconnect() {
    loopback::close(client_);
    client_ = loopback::kNoSocket;
    received_.clear();
}

void ScriptedServer::reset() {
    loopback::abort(client_);
    client_ = loopback::kNoSocket;
    received_.clear();
}

}  // namespace rfc2217test
