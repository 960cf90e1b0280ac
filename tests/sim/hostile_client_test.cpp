// Hostile clients on loopback against the simulator: ones that never read, vanish without
// closing, exhaust its descriptors or flood it with garbage. The simulator runs as a child
// process whose memory, CPU time and log file are measured (or on a thread where a test looks
// at its sockets).
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "sim/background_simulator.h"
#include "sim/event_log.h"
#include "sim_process.h"
#include "test_wait.h"

namespace simtest {
namespace {

namespace rfc = comm::rfc2217;
namespace telnet = comm::rfc2217::telnet;
using rfc::ComPortCommand;
using std::chrono::seconds;

std::vector<std::uint8_t> comPortRequest(ComPortCommand command,
                                         const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> out;
    rfc::appendComPort(out, rfc::ComPortSender::Client, command, value);
    return out;
}

std::vector<std::uint8_t> negotiations(std::initializer_list<rfc::Negotiation> list) {
    std::vector<std::uint8_t> out;
    for (const rfc::Negotiation& negotiation : list)
        rfc::appendTelnetNegotiation(out, negotiation.verb, negotiation.option);
    return out;
}

std::vector<std::uint8_t> repeatedTo(const std::vector<std::uint8_t>& pattern, std::size_t size) {
    std::vector<std::uint8_t> out;
    while (out.size() < size)
        out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

int connectTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool portIsFree(std::uint16_t port) {
    RawClient client(port);
    return client.sync();
}

enum class FloodEnd { Disconnected, MemoryGrew, TimeUp };

std::ostream& operator<<(std::ostream& out, FloodEnd end) {
    switch (end) {
        case FloodEnd::Disconnected:
            return out << "disconnected";
        case FloodEnd::MemoryGrew:
            return out << "the simulator's memory grew";
        case FloodEnd::TimeUp:
            return out << "still connected when the time was up";
    }
    return out;
}

// Sends `block` again and again and never reads, until the simulator cuts the connection, its
// memory grows by more than `limitKiB` or `duration` has passed.
FloodEnd floodWithoutReading(int fd, const std::vector<std::uint8_t>& block, const SimProcess& sim,
                             long limitKiB, std::chrono::seconds duration) {
    const long start = sim.residentKiB();
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
        if (sim.residentKiB() - start > limitKiB)
            return FloodEnd::MemoryGrew;
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        if ((ready.revents & (POLLERR | POLLHUP)) != 0)
            return FloodEnd::Disconnected;
        const ssize_t sent = send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return FloodEnd::Disconnected;
    }
    return FloodEnd::TimeUp;
}

TEST(SimHostileClientTest, AClientThatNeverReadsIsDisconnectedBeforeTheSimulatorGrows) {
    using telnet::kDo;
    using telnet::kDont;
    using telnet::kWill;
    using telnet::kWont;
    struct Flood {
        const char* name;
        std::vector<std::uint8_t> pattern;
    };
    const std::vector<Flood> floods = {
        {"signature requests", comPortRequest(ComPortCommand::Signature, {})},
        {"baud rate requests", comPortRequest(ComPortCommand::SetBaudrate, {0, 0, 0, 0})},
        {"modem state polls", comPortRequest(ComPortCommand::NotifyModemstate, {})},
        {"DO/DONT storm",
         negotiations({{kDo, telnet::kOptionBinary}, {kDont, telnet::kOptionBinary}})},
        {"WILL/WONT storm",
         negotiations({{kWill, telnet::kOptionComPort}, {kWont, telnet::kOptionComPort}})},
    };
    constexpr long kGrowthLimitKiB = 64 * 1024;
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.name);
        SimProcess sim;
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const int fd = connectTo(sim.portA());
        ASSERT_GE(fd, 0);
        const long before = sim.residentKiB();
        EXPECT_EQ(floodWithoutReading(fd, repeatedTo(flood.pattern, 16 * 1024), sim,
                                      kGrowthLimitKiB, seconds(60)),
                  FloodEnd::Disconnected);
        EXPECT_LT(sim.residentKiB() - before, kGrowthLimitKiB);
        close(fd);
        EXPECT_TRUE(testsupport::waitFor([&] { return portIsFree(sim.portA()); }))
            << "the port is free for the next client";
    }
}

// The simulator's end of the connection whose client end is `client`, found among this
// process's descriptors.
int serverEndOf(int client) {
    sockaddr_in clientEnd{};
    sockaddr_in serverEnd{};
    socklen_t size = sizeof clientEnd;
    getsockname(client, reinterpret_cast<sockaddr*>(&clientEnd), &size);
    size = sizeof serverEnd;
    getpeername(client, reinterpret_cast<sockaddr*>(&serverEnd), &size);
    const auto same = [](const sockaddr_in& a, const sockaddr_in& b) {
        return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
               a.sin_addr.s_addr == b.sin_addr.s_addr;
    };
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
            same(local, serverEnd) && same(peer, clientEnd)) {
            return fd;
        }
    }
    return -1;
}

TEST(SimHostileClientTest, ConnectionsProbeForAVanishedClientWithinThirtySeconds) {
    sim::BackgroundSimulator simulator;
    RawClient client(simulator.portA());
    ASSERT_TRUE(client.sync());
    const int server = serverEndOf(client.fd());
    ASSERT_GE(server, 0);
    const auto option = [server](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        getsockopt(server, level, name, &value, &size);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    const int silenceUntilGivenUp =
        option(IPPROTO_TCP, TCP_KEEPIDLE) +
        option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_GT(silenceUntilGivenUp, 0);
    EXPECT_LE(silenceUntilGivenUp, 30);
    // Keepalive waits while sent data is unacknowledged; this bound covers that case.
    const int unacknowledgedMs = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
    EXPECT_GT(unacknowledgedMs, 0);
    EXPECT_LE(unacknowledgedMs, 30'000);
}

// Exit codes of the vanishing-client scenario besides the seconds it took.
constexpr int kNoNamespace = 254;
constexpr int kNeverFreed = 255;

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// Runs in a child process: a network namespace of its own (allowed without root where user
// namespaces are), with only its own loopback interface. There a client connects and then
// vanishes without a FIN: closing a socket in repair mode sends nothing, as when the client's
// machine loses its power or its network. Returns the seconds until the port was free again.
int vanishingClientScenario() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return kNoNamespace;
    writeFile("/proc/self/setgroups", "deny");
    if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return kNoNamespace;
    }
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    loopback.ifr_flags = IFF_UP;
    if (ioctl(control, SIOCSIFFLAGS, &loopback) != 0)
        return kNoNamespace;
    close(control);

    sim::BackgroundSimulator simulator;
    const int client = connectTo(simulator.portA());
    char greeting[64];
    pollfd ready{client, POLLIN, 0};
    if (client < 0 || poll(&ready, 1, 10'000) != 1 ||
        recv(client, greeting, sizeof greeting, 0) <= 0)
        return kNoNamespace;
    const int on = 1;
    if (setsockopt(client, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0)
        return kNoNamespace;
    close(client);

    const auto start = Clock::now();
    while (Clock::now() - start < seconds(60)) {
        const int probe = connectTo(simulator.portA());
        ready = pollfd{probe, POLLIN, 0};
        // A free port greets with Telnet negotiation (IAC); a taken one with a line of text.
        const bool free = poll(&ready, 1, 5'000) == 1 && recv(probe, greeting, 1, 0) == 1 &&
                          static_cast<std::uint8_t>(greeting[0]) == telnet::kIac;
        close(probe);
        if (free) {
            return static_cast<int>(
                std::chrono::duration_cast<seconds>(Clock::now() - start).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return kNeverFreed;
}

TEST(SimHostileClientTest, AClientThatVanishesWithoutClosingFreesItsPortWithinThirtySeconds) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(vanishingClientScenario());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int result = WEXITSTATUS(status);
    if (result == kNoNamespace)
        GTEST_SKIP() << "no network namespace of its own can be made here (user namespaces "
                        "not allowed, or the process has threads, as under ThreadSanitizer)";
    EXPECT_LE(result, 32) << "seconds until the port was free (" << kNeverFreed
                          << ": not within a minute)";
}

TEST(SimHostileClientTest, AtTheDescriptorLimitNewClientsAreTurnedAwayWithoutSpinning) {
    SimProcess sim;
    ASSERT_FALSE(HasFatalFailure());
    RawClient a(sim.portA());
    RawClient b(sim.portB());
    ASSERT_TRUE(a.sync());
    ASSERT_TRUE(b.sync());
    // No descriptor number below the limit is free now.
    ASSERT_TRUE(sim.limitDescriptors(sim.lowestFreeDescriptor()));

    std::vector<std::unique_ptr<RawClient>> turnedAway;
    for (const std::uint16_t port : {sim.portA(), sim.portB(), sim.portA()})
        turnedAway.push_back(std::make_unique<RawClient>(port));
    // Over a few seconds, a spinning loop takes a good part of a core and is runnable all the
    // time; a resting one takes next to nothing.
    const long ticksBefore = sim.cpuTicks();
    constexpr auto kWindow = std::chrono::milliseconds(3000);
    constexpr int kSamples = 300;
    int runnableSamples = 0;
    for (int sample = 0; sample < kSamples; ++sample) {
        runnableSamples += sim.runnable() ? 1 : 0;
        std::this_thread::sleep_for(kWindow / kSamples);
    }
    const long ticks = sim.cpuTicks() - ticksBefore;
    EXPECT_LT(runnableSamples, kSamples / 10);
    EXPECT_LT(ticks, sysconf(_SC_CLK_TCK) * kWindow.count() / 1000 / 5);

    for (const auto& client : turnedAway) {
        EXPECT_TRUE(client->readUntil([&] { return client->closedByServer; }));
        const std::string text(client->data.begin(), client->data.end());
        EXPECT_NE(text.find("out of descriptors"), std::string::npos) << text;
    }
    EXPECT_TRUE(a.sync()) << "the clients it serves keep their ports";
    EXPECT_TRUE(b.sync());
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last `count` bytes of a file, which may be large.
std::string tailOf(const std::string& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::size_t>(in.tellg());
    in.seekg(static_cast<std::streamoff>(size - std::min(size, count)));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string freshLogPath(const char* name) {
    const std::string path =
        testing::TempDir() + "kl550r-sim-" + std::to_string(getpid()) + "-" + name + ".log";
    std::filesystem::remove(path);
    return path;
}

// The byte counts of the log's lines about bytes of kind `what`, added up.
std::uint64_t loggedBytes(const std::string& log, const std::string& what) {
    std::uint64_t total = 0;
    for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        total += std::stoull(log.substr(at + what.size()));
    return total;
}

TEST(SimHostileClientTest, AGarbageFloodIsLoggedAsBurstsNotByteByByte) {
    const std::string path = freshLogPath("garbage");
    // The modem's line would take two minutes a MiB; the log's merging does not depend on it.
    SimProcess sim({"--log", path, "--serial-rate", "unlimited"});
    ASSERT_FALSE(HasFatalFailure());
    RawClient client(sim.portA());
    std::vector<std::uint8_t> garbage(64 * 1024);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i % 255);  // no IAC to escape
    constexpr int kBlocks = 32;
    for (int i = 0; i < kBlocks; ++i)
        client.sendRaw(garbage);
    ASSERT_TRUE(client.sync());

    // RTS is off, so the modem drops all of it, and the log counts every byte.
    const std::string what = "dropped, CTS off: ";
    EXPECT_TRUE(testsupport::waitFor([&] {
        return loggedBytes(contentOf(path), what) == kBlocks * garbage.size();
    })) << loggedBytes(contentOf(path), what);
    EXPECT_LT(std::filesystem::file_size(path), 64u * 1024);
    std::filesystem::remove(path);
}

// A counter the simulator printed at exit: "kl550r-sim: modem A: <label>: N bytes; ...".
std::uint64_t exitCounter(const std::string& output, char modem, const std::string& label) {
    const std::string line = std::string("kl550r-sim: modem ") + modem + ": ";
    const auto start = output.find(line);
    const auto end = output.find('\n', start);
    const auto at = output.find(label + ": ", start);
    if (start == std::string::npos || at == std::string::npos || at > end) {
        ADD_FAILURE() << "no counter '" << label << "' of modem " << modem << " in: " << output;
        return 0;
    }
    return std::stoull(output.substr(at + label.size() + 2));
}

// The log's lines of one port, without their time stamps.
std::vector<std::string> logTextsOf(const std::string& log, char port) {
    std::vector<std::string> texts;
    std::istringstream in(log);
    const std::string mark = std::string(" ") + port + " ";
    for (std::string line; std::getline(in, line);) {
        // "<seconds>.<ms> <port> <text>": the stamp has no other space after its digits.
        const auto stampEnd = line.find_first_not_of(' ');
        const auto at = line.find(' ', stampEnd);
        if (at != std::string::npos && line.compare(at, mark.size(), mark) == 0)
            texts.push_back(line.substr(at + mark.size()));
    }
    return texts;
}

std::uint64_t loggedBytesOf(const std::string& log, char port, const std::string& what) {
    std::uint64_t total = 0;
    for (const std::string& text : logTextsOf(log, port)) {
        if (text.rfind(what + ": ", 0) == 0)
            total += std::stoull(text.substr(what.size() + 2));
    }
    return total;
}

TEST(SimHostileClientTest, AnOverrunIsLoggedPerBurstAndCountedAtExit) {
    const std::string path = freshLogPath("overrun");
    SimProcess sim({"--log", path, "--serial-rate", "unlimited", "--air-rate", "unlimited"});
    ASSERT_FALSE(HasFatalFailure());
    RawClient sender(sim.portA());
    RawClient suspended(sim.portB());
    // B's client stops the flow and never resumes it: past 64 KiB what B receives is lost.
    suspended.sendComPort(ComPortCommand::FlowControlSuspend, {});
    ASSERT_TRUE(suspended.sync());
    sender.startComPort();
    ASSERT_TRUE(sender.sync());
    const std::size_t before = sender.messages.size();
    sender.sendComPort(ComPortCommand::SetControl, {11});  // RTS on
    ASSERT_TRUE(sender.readUntil([&] {
        const auto state = sender.find(
            rfc::kServerOffset + static_cast<std::uint8_t>(ComPortCommand::NotifyModemstate), {},
            before);
        return state && (state->value.at(0) & rfc::modemstate::kCts) != 0;
    }));
    std::vector<std::uint8_t> block(16 * 1024);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i % 255);  // no IAC to escape
    constexpr std::uint64_t kBlocks = 10;               // 160 KiB, of which 64 KiB can be held
    for (std::uint64_t i = 0; i < kBlocks; ++i)
        sender.sendRaw(block);
    ASSERT_TRUE(sender.sync());
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const std::string log = contentOf(path);
            const std::uint64_t sent = loggedBytesOf(log, 'A', "sent on the air");
            return sent + loggedBytesOf(log, 'A', "dropped, buffer full") ==
                       kBlocks * block.size() &&
                   loggedBytesOf(log, 'B', "received") == sent;
        },
        seconds(60)))
        << contentOf(path);

    const std::string counters = sim.stop();
    const std::string log = contentOf(path);
    const std::uint64_t overrun = loggedBytesOf(log, 'B', "overrun, not taken by the client");
    EXPECT_GT(overrun, kBlocks * block.size() / 4);
    EXPECT_EQ(exitCounter(counters, 'B', "overrun, not taken by the client"), overrun);
    EXPECT_EQ(exitCounter(counters, 'B', "received"), loggedBytesOf(log, 'B', "received"));
    EXPECT_EQ(exitCounter(counters, 'A', "sent on the air"),
              loggedBytesOf(log, 'A', "sent on the air"));
    EXPECT_EQ(exitCounter(counters, 'A', "dropped, buffer full"),
              loggedBytesOf(log, 'A', "dropped, buffer full"));
    // Byte by byte this would be hundreds of thousands of lines.
    EXPECT_LT(std::filesystem::file_size(path), 64u * 1024);
    std::filesystem::remove(path);
}

TEST(SimHostileClientTest, ASignatureFloodIsHeldBackAndItsLinesAccountedFor) {
    const std::string path = freshLogPath("signatures");
    SimProcess sim({"--log", path});
    ASSERT_FALSE(HasFatalFailure());
    RawClient client(sim.portA());
    const std::string signature = "flood";
    const std::vector<std::uint8_t> one =
        comPortRequest(ComPortCommand::Signature, bytesOf(signature));
    constexpr std::size_t kSignatures = 100'000;  // about 4.5 MB of log lines, one each
    const std::vector<std::uint8_t> flood = repeatedTo(one, kSignatures * one.size());
    ASSERT_EQ(flood.size(), kSignatures * one.size());
    client.sendRaw(flood);
    // Under the sanitizers the flood may take longer than one sync waits.
    ASSERT_TRUE(testsupport::waitFor([&] { return client.sync(); }, seconds(60)));

    const std::string counters = sim.stop();
    std::uint64_t written = 0;
    std::uint64_t heldBack = 0;
    const std::string note = "flood: ";
    for (const std::string& text : logTextsOf(contentOf(path), 'A')) {
        if (text == "client signature: " + signature)
            ++written;
        else if (text.rfind(note, 0) == 0)
            heldBack += std::stoull(text.substr(note.size()));
    }
    EXPECT_GT(heldBack, 0u);
    // Every signature is a line or counted in a note, and so are the few lines of the
    // connection's start and end.
    EXPECT_GE(written + heldBack, kSignatures);
    EXPECT_LE(written + heldBack, kSignatures + 10);
    EXPECT_EQ(exitCounter(counters, 'A', "log lines held back for flooding"), heldBack);
    // Lines come at most 500 a second after the first 5000: a flood fills the 64 MiB limit
    // in half an hour, not in seconds.
    EXPECT_LT(std::filesystem::file_size(path), 2u * 1024 * 1024);
    std::filesystem::remove(path);
}

TEST(SimHostileClientTest, TheLoopbackPortIsPrintedAtStartAndCountedAtExit) {
    const std::string path = freshLogPath("loopback");
    SimProcess sim({"--loopback=20", "--log", path});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(sim.portLoopback(), 0);
    RawClient client(sim.portLoopback());
    const std::string text = "Echo?";
    client.sendData(text);
    ASSERT_TRUE(client.readUntil([&] { return client.data == bytesOf(text); }));
    const std::string counters = sim.stop();
    const std::string mark = "kl550r-sim: loopback L: looped back: ";
    const auto at = counters.find(mark);
    ASSERT_NE(at, std::string::npos) << counters;
    EXPECT_EQ(std::stoull(counters.substr(at + mark.size())), text.size());
    EXPECT_EQ(loggedBytesOf(contentOf(path), 'L', "looped back"), text.size());
    std::filesystem::remove(path);
}

TEST(SimHostileClientTest, TheLogStopsWithANoteAtItsSizeLimit) {
    const std::string path = freshLogPath("full");
    // What a previous run left counts as well: the file starts just below the limit.
    std::ofstream(path).close();
    std::filesystem::resize_file(path, sim::EventLog::kFileLimit - 4096);
    SimProcess sim({"--log", path});
    ASSERT_FALSE(HasFatalFailure());
    RawClient client(sim.portA());
    client.startComPort();
    for (int i = 0; i < 200; ++i) {
        client.sendComPort(ComPortCommand::SetControl, {8});  // DTR on
        client.sendComPort(ComPortCommand::SetControl, {9});  // DTR off
    }
    ASSERT_TRUE(client.sync());

    const std::string note = "log stopped: the file has reached its limit of 64 MiB\n";
    EXPECT_TRUE(testsupport::waitFor([&] {
        const std::string tail = tailOf(path, note.size());
        return tail == note;
    }));
    EXPECT_LE(std::filesystem::file_size(path), sim::EventLog::kFileLimit);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace simtest
