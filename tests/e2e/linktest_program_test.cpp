// kl550r-linktest as a script runs it: exit codes and the JSON report, against the simulator
// at its defaults, and the ends that are not a completed measurement: a lost device at every
// moment of a test, a signal, runs that measured nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_outcome.h"
#include "eval/link_frame.h"
#include "pseudo_terminal.h"
#include "sim/background_simulator.h"
#include "test_wait.h"

namespace {

using namespace std::chrono_literals;
using testsupport::waitFor;

// A program running in the background (kl550r-linktest unless told), its standard output kept.
class RunningProgram {
  public:
    explicit RunningProgram(const std::vector<std::string>& arguments,
                            const char* program = KL550R_LINKTEST) {
        // Everything the child needs is made before the fork: the test has threads.
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            execv(program, argv.data());
            _exit(127);
        }
        close(out[1]);
        output_ = out[0];
    }
    ~RunningProgram() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }

    void signal(int number) { kill(pid_, number); }
    /// Whether it has `path` open.
    bool holdsOpen(const std::string& path) const {
        std::error_code error;
        const std::string fds = "/proc/" + std::to_string(pid_) + "/fd";
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            if (std::filesystem::read_symlink(entry.path(), error) == path)
                return true;
        }
        return false;
    }
    /// Its exit status once it has ended within `timeout`; -1 if it has not, or was killed.
    int exitStatus(std::chrono::milliseconds timeout) {
        int status = 0;
        const bool ended = testsupport::waitFor(
            [&] { return exited_ || (exited_ = waitpid(pid_, &status, WNOHANG) == pid_); },
            timeout);
        if (!ended)
            return -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }
    /// The next line it writes, within `timeout`; empty if none comes.
    std::string readLine(std::chrono::milliseconds timeout) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{output_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            if (read(output_, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }
    /// What it wrote to standard output (read once it has ended).
    std::string output() {
        std::string text;
        char buffer[512];
        for (ssize_t count; (count = read(output_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(count));
        return text;
    }

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

using Outcome = testsupport::CommandOutcome;

Outcome runProgram(const std::string& arguments) {
    return testsupport::runCommand(std::string(KL550R_LINKTEST) + " " + arguments);
}

TEST(LinkTestProgram, UsageErrorsExitWithTwo) {
    for (const char* arguments :
         {"", "--role echo", "--port x --length 5", "--port x --role boss", "--port x --frames",
          "--port x --colour blue", "--port x --role receiver --echo"})
        EXPECT_EQ(runProgram(arguments).exitCode, 2) << arguments;
    EXPECT_EQ(runProgram("--help").exitCode, 0);
}

TEST(LinkTestProgram, APortThatCannotBeOpenedExitsWithOne) {
    // Port 9 on loopback: nothing listens there on a test machine, the connection is refused.
    EXPECT_EQ(runProgram("--port rfc2217://127.0.0.1:9 --json").exitCode, 1);
}

// At the simulator's defaults (air rate 960 bytes a second, keying delay 20 ms), as a user
// first meets it.
TEST(LinkTestProgram, SenderAndReceiverFinishAndReportInJson) {
    sim::BackgroundSimulator simulator;
    auto receiver = std::async(std::launch::async, [&] {
        return runProgram("--port " + simulator.urlB() + " --role receiver --timeout 20 --json");
    });
    // The receiver must be listening before the first frame goes out.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return simulator.inspect([](sim::Simulator& s) { return s.link().b().lines().dsr; });
        },
        std::chrono::seconds(30)));
    const Outcome sender =
        runProgram("--port " + simulator.urlA() + " --frames 30 --length 100 --json");
    const Outcome received = receiver.get();
    EXPECT_EQ(sender.exitCode, 0);
    EXPECT_EQ(received.exitCode, 0);
    for (const char* field :
         {"\"sent\": 30", "\"good\": 30", "\"corrupted\": 0", "\"lost\": 0", "\"duplicated\": 0",
          "\"per_percent\": 0.000", "\"byte_errors\": 0", "\"keyup_ms\": {\"min\": null",
          "\"round_trip_ms\": {\"min\": null", "\"finished\": true", "\"outcome\": \"completed\"",
          "\"per_lower_bound\": false"})
        EXPECT_NE(received.output.find(field), std::string::npos)
            << field << " in " << received.output;
    EXPECT_NE(sender.output.find("\"per_percent\": null"), std::string::npos) << sender.output;
    EXPECT_EQ(sender.output.find("\"keyup_ms\": {\"min\": null"), std::string::npos);
    EXPECT_NE(sender.output.find("\"finished\": true"), std::string::npos) << sender.output;
}

// Interrupted, a test reports what it has, unfinished, and the status says a signal ended it.
TEST(LinkTestProgram, ASignalEndsTheTestUnfinishedWithTheSignalsStatus) {
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        sim::BackgroundSimulator simulator;
        RunningProgram program({"--port", simulator.urlA(), "--frames", "100000", "--json"});
        ASSERT_TRUE(testsupport::waitFor(  // sending
            [&] {
                return simulator.inspect(
                           [](sim::Simulator& s) { return s.link().a().counters().sentOnAir; }) > 0;
            },
            30s));
        program.signal(number);
        EXPECT_EQ(program.exitStatus(30s), 128 + number);
        const std::string report = program.output();
        EXPECT_NE(report.find("\"finished\": false"), std::string::npos) << report;
        EXPECT_NE(report.find("\"outcome\": \"interrupted\""), std::string::npos) << report;
    }
}

// kl550r-sim as a process of its own, which the test can kill; its log shows the lines as the
// modems see them, which tells the test where a station is in its test.
class SimulatorProcess {
  public:
    explicit SimulatorProcess(const std::vector<std::string>& options = {})
        : log_(std::filesystem::temp_directory_path() /
               ("linktest-sim-" + std::to_string(getpid()) + "-" + std::to_string(++count_) +
                ".log")) {
        std::vector<std::string> arguments{"--log", log_.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        process_ = std::make_unique<RunningProgram>(arguments, KL550R_SIM);
        for (std::string* url : {&urlA_, &urlB_}) {
            const std::string line = process_->readLine(std::chrono::seconds(30));
            const auto start = line.find("rfc2217://");
            if (start != std::string::npos)
                *url = line.substr(start);
        }
    }
    ~SimulatorProcess() {
        process_.reset();
        std::error_code ignored;
        std::filesystem::remove(log_, ignored);
    }

    bool started() const { return !urlA_.empty() && !urlB_.empty(); }
    const std::string& url(char modem) const { return modem == 'A' ? urlA_ : urlB_; }
    std::uint16_t port(char modem) const {
        const std::string& url = this->url(modem);
        return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    }
    /// Whether its log holds `text` yet (it writes its lines within a fraction of a second).
    bool logShows(const std::string& text) const {
        std::ifstream file(log_);
        std::stringstream content;
        content << file.rdbuf();
        return content.str().find(text) != std::string::npos;
    }
    void kill() {
        process_->signal(SIGKILL);
        process_->exitStatus(std::chrono::seconds(30));
    }

  private:
    static inline int count_ = 0;
    std::filesystem::path log_;
    std::unique_ptr<RunningProgram> process_;
    std::string urlA_;
    std::string urlB_;
};

// A TCP relay on loopback in front of one of the simulator's ports that can reset the
// connection it carries (an RST, as from a peer that crashed), not close it in order.
class ResettingRelay {
  public:
    explicit ResettingRelay(std::uint16_t target) : target_(target) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            pipe2(wake_, O_CLOEXEC) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { relay(); });
    }
    ~ResettingRelay() {
        if (thread_.joinable()) {
            stop_ = true;
            [[maybe_unused]] auto written = write(wake_[1], "x", 1);
            thread_.join();
        }
        for (int fd : {listener_, wake_[0], wake_[1]})
            if (fd >= 0)
                close(fd);
    }

    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    void reset() {
        reset_ = true;
        [[maybe_unused]] auto written = write(wake_[1], "x", 1);
    }

  private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    void relay() {
        pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(waiting, 2, -1) <= 0 || !(waiting[0].revents & POLLIN))
            return;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(target_);
        if (connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            carry(client, server);
        if (reset_) {
            const linger abort{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        close(client);
        close(server);
    }
    void carry(int client, int server) {
        char buffer[4096];
        while (!stop_ && !reset_) {
            pollfd ends[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(ends, 3, -1) <= 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t count = read(ends[i].fd, buffer, sizeof buffer);
                if (count <= 0 ||
                    write(ends[1 - i].fd, buffer, static_cast<std::size_t>(count)) != count)
                    return;
            }
        }
    }

    std::uint16_t target_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reset_{false};
    std::thread thread_;
};

// The report of a test whose device was lost; `keyed`: RTS was on then, so the share of the
// time it was on is not nothing.
void expectDeviceLostReport(RunningProgram& program, std::chrono::steady_clock::time_point lostAt,
                            bool keyed = false) {
    const int status = program.exitStatus(10s);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - lostAt);
    EXPECT_EQ(status, 1) << "ended " << took.count() << " s after the loss";
    const std::string report = program.output();
    for (const char* field : {"\"finished\": false", "\"outcome\": \"device_lost\""})
        EXPECT_NE(report.find(field), std::string::npos) << field << " in " << report;
    EXPECT_EQ(report.find("\"reason\": \"\""), std::string::npos) << report;
    EXPECT_EQ(report.find('{'), 0u) << "one JSON object: " << report;
    if (keyed) {
        EXPECT_EQ(report.find("\"rts_on_share\": 0.000"), std::string::npos) << report;
    }
}

// Every role loses its device at each moment of its test, in each way a device goes: the
// report, unfinished, "device lost" with the reason, and status 1, at once.
TEST(LinkTestProgram, ALostDeviceEndsEveryRoleAtEveryMomentWithTheReport) {
    struct Case {
        const char* name;
        char modem;  // the station's modem
        std::vector<std::string> options;
        std::vector<std::string> simulator;
        const char* moment;  // the simulator's log line that shows the moment has come
        bool farSender = false;
    };
    const std::vector<std::string> slowKeying{"--keying-delay", "60000"};
    const std::vector<std::string> keyed{"--cts-timeout", "600000"};
    const std::vector<Case> cases = {
        {"receiver, idle", 'B', {"--role", "receiver", "--timeout", "600"}, {}, "B PC attached"},
        {"echo, idle", 'B', {"--role", "echo", "--timeout", "600"}, {}, "B PC attached"},
        {"echo, sending its answer",
         'B',
         {"--role", "echo", "--timeout", "600"},
         {},
         "B CTS on",
         true},
        {"sender, keyed waiting for CTS", 'A', keyed, slowKeying, "A RTS on"},
        {"sender, sending", 'A', {"--length", "1024"}, {}, "A CTS on"},
        {"sender, idle in its pause", 'A', {"--pause", "600000"}, {}, "A RTS off"},
        {"sender --echo, keyed waiting for CTS",
         'A',
         {"--echo", "--cts-timeout", "600000"},
         slowKeying,
         "A RTS on"},
        {"sender --echo, sending", 'A', {"--echo", "--length", "1024"}, {}, "A CTS on"},
        {"sender --echo, waiting for an answer",
         'A',
         {"--echo", "--echo-timeout", "600000"},
         {},
         "A RTS off"},
    };
    for (const bool killed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (killed ? ", simulator killed" : ", peer reset"));
            SimulatorProcess simulator(c.simulator);
            ASSERT_TRUE(simulator.started());
            std::optional<ResettingRelay> relay;
            std::string url = simulator.url(c.modem);
            if (!killed) {
                relay.emplace(simulator.port(c.modem));
                url = relay->url();
            }
            std::vector<std::string> arguments{"--port", url, "--json"};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            RunningProgram program(arguments);
            std::unique_ptr<RunningProgram> farSender;
            if (c.farSender) {
                ASSERT_TRUE(waitFor([&] { return simulator.logShows("B PC attached"); }, 30s));
                farSender = std::make_unique<RunningProgram>(
                    std::vector<std::string>{"--port", simulator.url('A'), "--echo", "--frames",
                                             "1", "--length", "1024", "--echo-timeout", "600000"});
            }
            ASSERT_TRUE(waitFor([&] { return simulator.logShows(c.moment); }, 30s));
            const auto lostAt = std::chrono::steady_clock::now();
            killed ? simulator.kill() : relay->reset();
            expectDeviceLostReport(program, lostAt);
        }
    }
}

// A tty whose far end hangs up: receiver and echo listening, a sender keyed waiting for a CTS
// a pseudo-terminal never gives.
TEST(LinkTestProgram, AHungUpTtyEndsEveryRoleWithTheReport) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--role", "receiver", "--timeout", "600"},
          {"--role", "echo", "--timeout", "600"},
          {"--cts-timeout", "600000"},
          {"--echo", "--cts-timeout", "600000"}}) {
        SCOPED_TRACE(options.front());
        testsupport::PseudoTerminal tty(testsupport::PseudoTerminal::TerminalSide::KeptOpen);
        ASSERT_TRUE(tty.ok());
        std::vector<std::string> arguments{"--port", tty.path(), "--json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        RunningProgram program(arguments);
        // The port is open once the program has set its line to 9600 baud; a pseudo-terminal
        // shows nothing of what follows, so the test gives it a moment to start.
        ASSERT_TRUE(waitFor(
            [&] {
                termios settings{};
                return tcgetattr(tty.terminal(), &settings) == 0 && cfgetospeed(&settings) == B9600;
            },
            30s));
        std::this_thread::sleep_for(1s);
        const auto lostAt = std::chrono::steady_clock::now();
        tty.closeMaster();
        expectDeviceLostReport(program, lostAt, options.front() != "--role");
    }
}

// Runs that ran to their end without measuring anything say so, and no script takes their
// status for a pass.
TEST(LinkTestProgram, RunsThatMeasuredNothingSaySoAndExitWithThree) {
    SimulatorProcess simulator({"--keying-delay", "60000"});  // no CTS within 190 ms
    ASSERT_TRUE(simulator.started());
    const Outcome noCts = runProgram("--port " + simulator.url('A') + " --frames 3 --json");
    EXPECT_EQ(noCts.exitCode, 3);
    EXPECT_NE(noCts.output.find("\"outcome\": \"no_cts\""), std::string::npos) << noCts.output;
    EXPECT_NE(noCts.output.find("\"cts_timeouts\": 4"), std::string::npos) << noCts.output;
    EXPECT_NE(noCts.output.find("\"finished\": true"), std::string::npos) << noCts.output;

    const Outcome heardNothing =
        runProgram("--port " + simulator.url('B') + " --role receiver --timeout 1");
    EXPECT_EQ(heardNothing.exitCode, 3);
    EXPECT_NE(heardNothing.output.find("outcome: nothing_received"), std::string::npos)
        << heardNothing.output;
    EXPECT_EQ(heardNothing.output.find("null"), std::string::npos) << heardNothing.output;
}

// The whole number a JSON report gives `field`; -1 if it has none.
long long jsonNumber(const std::string& report, const std::string& field) {
    const auto at = report.find("\"" + field + "\": ");
    return at == std::string::npos ? -1 : std::stoll(report.substr(at + field.size() + 4));
}

// A sender stopped by a signal sends no end-of-test frames: its receiver ends on its idle
// timeout, counts sent from the highest sequence it saw, and says its PER is a lower bound.
// Its counts are what the simulator carried: every whole frame modem A put on the air arrived.
TEST(LinkTestProgram, AReceiverWithoutTheEndFrameSaysItsPerIsALowerBound) {
    sim::BackgroundSimulator simulator;
    auto receiver = std::async(std::launch::async, [&] {
        return runProgram("--port " + simulator.urlB() + " --role receiver --timeout 2 --json");
    });
    ASSERT_TRUE(waitFor(
        [&] {
            return simulator.inspect([](sim::Simulator& s) { return s.link().b().lines().dsr; });
        },
        30s));
    const auto frameBytes = static_cast<std::uint64_t>(eval::wireLength(64));
    RunningProgram sender({"--port", simulator.urlA(), "--frames", "100000", "--json"});
    ASSERT_TRUE(waitFor(
        [&] {
            return simulator.inspect([](sim::Simulator& s) {
                return s.link().a().counters().sentOnAir;
            }) >= 10 * frameBytes;
        },
        30s));
    sender.signal(SIGINT);
    EXPECT_EQ(sender.exitStatus(30s), 130);
    const Outcome received = receiver.get();
    EXPECT_EQ(received.exitCode, 4);
    for (const char* field :
         {"\"outcome\": \"end_frame_missing\"", "\"per_lower_bound\": true", "\"finished\": true"})
        EXPECT_NE(received.output.find(field), std::string::npos) << field << received.output;
    const auto [onAir, delivered] = simulator.inspect([](sim::Simulator& s) {
        return std::pair{s.link().a().counters().sentOnAir, s.link().b().counters().delivered};
    });
    EXPECT_EQ(jsonNumber(received.output, "sent"), static_cast<long long>(onAir / frameBytes));
    EXPECT_EQ(jsonNumber(received.output, "good"), static_cast<long long>(delivered / frameBytes));
}

}  // namespace
