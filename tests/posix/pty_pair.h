// A pseudo-terminal pair for the tty backend's tests. The test keeps its own descriptor of
// the terminal side open, opened before the backend takes the device, so it can look at and
// change the terminal's settings while the backend holds it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace posixtest {

class PtyPair {
  public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        std::array<char, 128> name{};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name.data(), name.size()) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        path_ = name.data();
        terminal_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(terminal_, 0);
    }
    ~PtyPair() {
        closeMaster();
        if (terminal_ >= 0)
            ::close(terminal_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    /// The far end (non-blocking).
    int master() const { return master_; }
    /// The test's own descriptor of the device side.
    int terminal() const { return terminal_; }
    /// The device path the backend opens.
    const std::string& path() const { return path_; }

    void closeMaster() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    int terminal_ = -1;
    std::string path_;
};

}  // namespace posixtest
