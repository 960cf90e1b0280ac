// A TCP server on 127.0.0.1 whose every byte the test writes and reads itself: the other end
// of the network backend in its tests, on Linux and on Windows. One client at a time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

#include "loopback_socket.h"
#include "wire_bytes.h"

namespace rfc2217test {

class ScriptedServer {
  public:
    static constexpr std::chrono::milliseconds kPatience{10000};

    /// How the client's end of the connection reached the server.
    enum class End { None, Orderly, Reset };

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
    /// Reads to the client's end, dropping the bytes before it, and says how it ended (None:
    /// not within kPatience).
    End readToEnd();
    /// True once the client has reset the connection, with nothing read: a reset reaches even
    /// a server that reads nothing, an orderly end only arrives behind the bytes before it.
    bool waitForReset();
    /// Whether the client's system lets it see bytes that wait unsent in its socket
    /// (loopback::tellsUnsentBytes), asked on the server's end of the connection.
    bool clientSeesUnsentBytes() const;
    /// Closes the connection to the client.
    void disconnect();
    /// Aborts the connection to the client: it sees a reset instead of an orderly end.
    void reset();

  private:
    /// Reads what has arrived, waiting up to timeoutMs for something; None until the end.
    End pump(int timeoutMs);

    loopback::Socket listener_ = loopback::kNoSocket;
    std::uint16_t port_ = 0;
    loopback::Socket client_ = loopback::kNoSocket;
    bool acceptedOk_ = false;
    std::thread acceptor_;
    Bytes received_;
};

/// Names the end in test failures.
inline void PrintTo(ScriptedServer::End end, std::ostream* out) {
    constexpr const char* kNames[] = {"no end", "orderly end", "reset"};
    *out << kNames[static_cast<int>(end)];
}

}  // namespace rfc2217test
