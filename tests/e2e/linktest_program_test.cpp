// kl550r-linktest as a script runs it: exit codes and the JSON report, against the simulator
// at its defaults, and the ends that are not "finished": a lost device, a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "command_outcome.h"
#include "pseudo_terminal.h"
#include "sim/background_simulator.h"
#include "test_wait.h"

namespace {

using namespace std::chrono_literals;

// kl550r-linktest running in the background, its standard output kept.
class RunningProgram {
  public:
    explicit RunningProgram(const std::vector<std::string>& arguments) {
        // Everything the child needs is made before the fork: the test has threads.
        std::vector<char*> argv{const_cast<char*>(KL550R_LINKTEST)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            execv(KL550R_LINKTEST, argv.data());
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
    for (const char* arguments : {"", "--role echo", "--port x --length 5", "--port x --role boss",
                                  "--port x --frames", "--port x --colour blue"})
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
          "\"round_trip_ms\": {\"min\": null", "\"finished\": true"})
        EXPECT_NE(received.output.find(field), std::string::npos)
            << field << " in " << received.output;
    EXPECT_NE(sender.output.find("\"per_percent\": null"), std::string::npos) << sender.output;
    EXPECT_EQ(sender.output.find("\"keyup_ms\": {\"min\": null"), std::string::npos);
    EXPECT_NE(sender.output.find("\"finished\": true"), std::string::npos) << sender.output;
}

// A receiver or echo whose device goes away stops at once, long before its idle timeout, and
// says the test did not finish.
TEST(LinkTestProgram, ALostDeviceEndsTheTestAtOnceUnfinishedWithOne) {
    struct Case {
        const char* name;
        const char* role;
        bool overNetwork;  // the server goes away; else a tty hangs up
    };
    for (const Case& c :
         {Case{"tty, receiver", "receiver", false}, Case{"tty, echo", "echo", false},
          Case{"network, receiver", "receiver", true}, Case{"network, echo", "echo", true}}) {
        SCOPED_TRACE(c.name);
        auto simulator = std::make_unique<sim::BackgroundSimulator>();
        testsupport::PseudoTerminal tty;
        ASSERT_TRUE(tty.ok());
        const std::string port = c.overNetwork ? simulator->urlB() : tty.path();
        RunningProgram program({"--port", port, "--role", c.role, "--timeout", "600", "--json"});
        if (c.overNetwork) {
            ASSERT_TRUE(testsupport::waitFor(
                [&] {
                    return simulator->inspect(
                        [](sim::Simulator& s) { return s.link().b().lines().dsr; });
                },
                30s));
            simulator.reset();
        } else {
            ASSERT_TRUE(testsupport::waitFor([&] { return program.holdsOpen(tty.path()); }, 30s));
            tty.closeMaster();
        }
        EXPECT_EQ(program.exitStatus(30s), 1);
        EXPECT_NE(program.output().find("\"finished\": false"), std::string::npos);
    }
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
    }
}

}  // namespace
