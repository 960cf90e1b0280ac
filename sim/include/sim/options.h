// The simulator's command line.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim/simulator.h"

namespace sim {

struct Options {
    SimulatorConfig config;  // config.log stays empty; the program opens logPath
    std::string logPath;
    bool help = false;
};

/// A command line that cannot be used; the message names the culprit.
class OptionError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

/// Reads the arguments that follow the program name. Throws OptionError.
Options parseOptions(std::span<const std::string_view> arguments);

/// The --help text.
std::string usage(std::string_view program);

}  // namespace sim
