// A TCP server on 127.0.0.1 whose every byte the test writes and reads itself: the other end
// of the network backend in its tests, on Linux and on Windows. One client at a time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "loopback_socket.h"
#include "wire_bytes.h"

namespace rfc2217test {

class ScriptedServer {
  public:
    static constexpr std::chrono::milliseconds kPatience{10000};

    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url() const;

    /// Accepts the next client on a helper thread and sends it `greeting` at once, as servers
    /// open with their own negotiation burst.
    void acceptInBackground(Bytes greeting = {});
    /// Waits for that accept to finish; true when a client is connected.
    bool waitAccepted();

    void send(const Bytes& bytes);
    /// Sends as much of `bytes` as the client takes; false once the client is gone.
    bool offer(const Bytes& bytes);
    /// The next `count` bytes from the client that no earlier call returned (fewer only if the
    /// client closed or kPatience passed).
    Bytes receive(std::size_t count);
    /// True once the client has closed its end; bytes before the end are dropped.
    bool waitForEnd();
    /// Closes the connection to the client.
    void disconnect();
    /// Aborts the connection to the client: it sees a reset instead of an orderly end.
    void reset();

  private:
    /// Reads what has arrived, waiting up to timeoutMs for something; false at the end.
    bool pump(int timeoutMs);

    loopback::Socket listener_ = loopback::kNoSocket;
    std::uint16_t port_ = 0;
    loopback::Socket client_ = loopback::kNoSocket;
    bool acceptedOk_ = false;
    std::thread acceptor_;
    Bytes received_;
};

}  // namespace rfc2217test
