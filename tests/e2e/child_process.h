// A program the test runs in the background: its standard output kept in a pipe, its standard
// error dropped, killed if the test ends before it does.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_wait.h"

namespace testsupport {

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
        // Everything the child needs is made before the fork: the test has threads.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        output_ = out[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void signal(int number) { kill(pid_, number); }
    bool running() {
        int status = 0;
        if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return !exited_;
    }
    /// Its exit status once it has ended within `timeout`; -1 if it has not, or was killed.
    int exitStatus(std::chrono::milliseconds timeout) {
        waitFor([&] { return !running(); }, timeout);
        return exited_ ? status_ : -1;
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

}  // namespace testsupport
