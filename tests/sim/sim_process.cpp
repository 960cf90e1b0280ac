/*
 * Runs the simulator as a child process and measures it from outside through /proc. Construction
 * forks and executes the program, then blocks until the ports it prints have been parsed from its
 * standard output. The measuring methods all work from the stored pid, so they are meaningful only
 * between a successful start and stop(). stop() signals the child, reaps it, and then drains its
 * standard error, and the destructor goes through the same path before closing the two pipe ends.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "test_wait.h"

extern char** environ;

namespace simtest {
namespace {

// The environment for the child. Under AddressSanitizer, freed memory waits in a quarantine of
// up to 256 MiB, which would make the child's resident memory say little about what it holds.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> variables;
    std::string asan = "ASAN_OPTIONS=quarantine_size_mb=8";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // An inherited value is kept and the quarantine setting is added at its end, because the
        // sanitizer lets a later option override an earlier one.
        if (variable.rfind("ASAN_OPTIONS=", 0) == 0)
            asan = variable + ":quarantine_size_mb=8";
        else
            variables.push_back(variable);
    }
    variables.push_back(asan);
    return variables;
}

// The pointers borrow from `strings`, which must stay alive and unchanged while they are used. The
// closing null is the end marker execve requires.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads lines from `fd` until both "COM-A: rfc2217://host:port" and "COM-B: ..." have come, and
// "COM-L: ..." if `loopback` asks for it.
bool readPorts(int fd, std::uint16_t& portA, std::uint16_t& portB, std::uint16_t* loopback) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto portAfter = [&text](const std::string& label) -> std::uint16_t {
        const auto at = text.find(label);
        const auto end = at == std::string::npos ? at : text.find('\n', at);
        if (end == std::string::npos)
            return 0;
        const auto colon = text.rfind(':', end);
        return static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1, end - colon - 1)));
    };
    while (std::chrono::steady_clock::now() < deadline) {
        portA = portAfter("COM-A: ");
        portB = portAfter("COM-B: ");
        if (loopback != nullptr)
            *loopback = portAfter("COM-L: ");
        if (portA != 0 && portB != 0 && (loopback == nullptr || *loopback != 0))
            return true;
        pollfd ready{fd, POLLIN, 0};
        // The short timeout lets the loop check its deadline again even when the child prints
        // nothing.
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        // End of file means that the child has closed its output, usually by exiting, so waiting
        // out the deadline is pointless.
        if (count <= 0)
            return false;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return false;
}

std::string procFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& arguments) {
    start(arguments);
}

// Separate from the constructor because the ASSERT macros need a function they can return from.
// After a failure the object still exists.
void SimProcess::start(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{KL550R_SIM_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Everything that allocates is done before fork(), leaving the child only system calls to
    // make.
    std::vector<std::string> environment = childEnvironment();
    std::vector<char*> argvPointers = pointersTo(argv);
    std::vector<char*> environmentPointers = pointersTo(environment);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    int errorFds[2];
    ASSERT_EQ(pipe2(errorFds, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(errorFds[1], STDERR_FILENO);
        // Returns only on failure. _exit then skips the exit handlers and stdio buffers copied
        // from the test process.
        execve(argvPointers[0], argvPointers.data(), environmentPointers.data());
        _exit(127);
    }
    // While the parent held a write end, reading could never reach end of file.
    close(pipeFds[1]);
    close(errorFds[1]);
    output_ = pipeFds[0];
    errors_ = errorFds[0];
    // The child writes little to its standard error; a pipe holds it until the test reads it.
    fcntl(errors_, F_SETFL, O_NONBLOCK);
    ASSERT_GT(pid_, 0);
    const bool loopback = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        return a.rfind("--loopback", 0) == 0;
    });
    ASSERT_TRUE(readPorts(output_, portA_, portB_, loopback ? &portLoopback_ : nullptr))
        << "the simulator did not start";
}

SimProcess::~SimProcess() {
    stop();
    if (output_ >= 0)
        close(output_);
    if (errors_ >= 0)
        close(errors_);
}

std::string SimProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        const bool ended = testsupport::waitFor(
            [&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(20));
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        // Makes a second stop(), such as the destructor's, skip the signal, as the pid may by now
        // belong to another process.
        pid_ = -1;
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the simulator did not end cleanly on SIGTERM";
    }
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    while (errors_ >= 0 && (count = read(errors_, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(count));
    std::fputs(text.c_str(), stderr);  // as if it had written there itself
    return text;
}

long SimProcess::residentKiB() const {
    std::istringstream status(procFile(pid_, "status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

long SimProcess::cpuTicks() const {
    // Fields 14 and 15 of /proc/PID/stat (utime, stime) follow the command name in parentheses.
    const std::string stat = procFile(pid_, "stat");
    // The command name may itself contain spaces or parentheses, so counting starts after the last
    // ')', at field 3.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14)
            ticks += std::stol(field);
    }
    return ticks;
}

bool SimProcess::runnable() const {
    const std::string stat = procFile(pid_, "stat");
    // With an empty text, npos + 2 wraps to 1, which is not below size 0, so the result is false.
    const auto state = stat.rfind(')') + 2;
    return state < stat.size() && stat[state] == 'R';
}

int SimProcess::lowestFreeDescriptor() const {
    std::set<int> open;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd")) {
        open.insert(std::stoi(entry.path().filename().string()));
    }
    int free = 0;
    // Mirrors how open() picks the lowest unused number: with 0, 1, 2 and 4 in use, this gives 3.
    while (open.count(free) != 0)
        ++free;
    return free;
}

bool SimProcess::limitDescriptors(long count) {
    rlimit limit{};
    // The current limits are read first so that the hard limit is written back unchanged; a count
    // above it makes the second call fail.
    if (prlimit(pid_, RLIMIT_NOFILE, nullptr, &limit) != 0)
        return false;
    limit.rlim_cur = static_cast<rlim_t>(count);
    return prlimit(pid_, RLIMIT_NOFILE, &limit, nullptr) == 0;
}

}  // namespace simtest
