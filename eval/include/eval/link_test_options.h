// The command line of kl550r-linktest.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "eval/link_test_engine.h"

namespace eval {

struct LinkTestOptions {
    std::string port;
    LinkTestSettings settings;
    bool json = false;
    bool help = false;
    bool version = false;
};

/// A command line that cannot be used; the message names the culprit.
class LinkTestOptionError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

/// Reads the arguments that follow the program name. Throws LinkTestOptionError.
LinkTestOptions parseLinkTestOptions(std::span<const std::string_view> arguments);

/// The --help text.
std::string linkTestUsage(std::string_view program);

}  // namespace eval
