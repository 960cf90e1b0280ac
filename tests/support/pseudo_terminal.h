// A pseudo-terminal pair for tests: the component opens path(), the test plays the far end on
// master(), which is non-blocking. Optionally the test keeps a descriptor of the terminal side
// too, opened before the component takes the device, to look at and change its settings (and to
// keep the pair alive while the component opens and closes its end).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <string>

namespace testsupport {

class PseudoTerminal {
  public:
    enum class TerminalSide { Closed, KeptOpen };

    explicit PseudoTerminal(TerminalSide side = TerminalSide::Closed) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        std::array<char, 128> name{};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name.data(), name.size()) != 0) {
            closeMaster();
            return;
        }
        path_ = name.data();
        if (side == TerminalSide::KeptOpen)
            terminal_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PseudoTerminal() {
        closeMaster();
        if (terminal_ >= 0)
            ::close(terminal_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master_ >= 0; }
    /// The far end (non-blocking).
    int master() const { return master_; }
    /// The test's own descriptor of the terminal side; -1 unless kept open.
    int terminal() const { return terminal_; }
    /// The device path the component opens.
    const std::string& path() const { return path_; }
    /// Closes the master: the terminal side hangs up, as a device that was pulled out.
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

}  // namespace testsupport
