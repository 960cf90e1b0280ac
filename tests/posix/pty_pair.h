// A pseudo-terminal pair for the tty backend's tests. The test keeps its own descriptor of
// the terminal side open, opened before the backend takes the device, so it can look at and
// change the terminal's settings while the backend holds it.
#pragma once

#include <gtest/gtest.h>

#include "pseudo_terminal.h"

namespace posixtest {

class PtyPair : public testsupport::PseudoTerminal {
  public:
    PtyPair() : PseudoTerminal(TerminalSide::KeptOpen) {
        EXPECT_TRUE(ok()) << "no pseudo-terminal";
        EXPECT_GE(terminal(), 0);
    }
};

}  // namespace posixtest
