// Which device a port name of the window (COM1, COM2) leads to, and why: the command line
// wins, then the choice the user kept, then the n-th serial port the system really has.
#pragma once

#include <string>
#include <vector>

#include "comm/port_enumeration.h"

namespace app {

struct ComPortChoice {
    enum class Source { CommandLine, Kept, Found, NoneFound };

    Source source = Source::NoneFound;
    std::string device;  ///< empty for NoneFound
    /// For Found: the port's description.
    std::string description;
};

/// COM`number` (1 or 2): `commandLine` and `kept` are empty when not given.
ComPortChoice chooseComPort(int number, const std::string& commandLine, const std::string& kept,
                            const std::vector<comm::PortInfo>& found);

/// One line for the hover hint of COM`number`: what `choice` leads to and why.
std::string describeComPortChoice(int number, const ComPortChoice& choice);

}  // namespace app
