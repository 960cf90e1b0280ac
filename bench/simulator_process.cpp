#include "simulator_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "bench_support.h"

namespace bench {

SimulatorProcess::SimulatorProcess(const std::string& program,
                                   const std::vector<std::string>& arguments) {
    int output[2];
    check(::pipe2(output, O_CLOEXEC) == 0, "pipe");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    check(pid_ >= 0, "fork");
    if (pid_ == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        // Its start and end notices would only clutter the benchmark's own output.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    // The simulator prints "COM-A: <url>" and "COM-B: <url>" once both ports listen.
    FILE* lines = ::fdopen(output[0], "r");
    char line[256];
    while ((urlA_.empty() || urlB_.empty()) && lines && std::fgets(line, sizeof line, lines)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (text.rfind("COM-A: ", 0) == 0)
            urlA_ = text.substr(7);
        if (text.rfind("COM-B: ", 0) == 0)
            urlB_ = text.substr(7);
    }
    if (lines)
        std::fclose(lines);
    if (urlA_.empty() || urlB_.empty())
        throw std::runtime_error("the simulator " + program + " did not start");
}

double SimulatorProcess::cpuSeconds() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), {});
    // The program name in parentheses may hold spaces; the fields after it are plain numbers,
    // utime and stime the 12th and 13th of them.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string skipped;
    for (int i = 0; i < 11; ++i)
        fields >> skipped;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

SimulatorProcess::~SimulatorProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace bench
