// kl550r-linktest as a script runs it: exit codes and the JSON report, against the simulator.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <future>
#include <string>

#include "sim/background_simulator.h"
#include "test_wait.h"

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;
};

Outcome runProgram(const std::string& arguments) {
    const std::string command = std::string(KL550R_LINKTEST) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    Outcome outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        outcome.output += buffer;
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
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

TEST(LinkTestProgram, SenderAndReceiverFinishAndReportInJson) {
    sim::SimulatorConfig config;
    config.link.modem.airRate = 9600.0;
    sim::BackgroundSimulator simulator(config);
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
}

}  // namespace
