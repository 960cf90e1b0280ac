// A peer program that an interop test runs in the background: started with its output in a
// log file, ended by its own process id when the test is done.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace interop {

/// The full path of `name` found on PATH or in the system program folders, or empty.
std::string findProgram(const std::string& name);

class ChildProcess {
  public:
    /// Starts argv[0] (a full path) with stdout and stderr going to `logPath`.
    ChildProcess(const std::vector<std::string>& argv, const std::string& logPath);
    /// Ends the process (terminate, then kill if it lingers) and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    /// True while the process has not exited.
    bool running();
    std::string log() const;

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string logPath_;
};

}  // namespace interop
