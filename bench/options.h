// The benchmarks' command lines: --name=value or --name value, nothing else.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "candidate.h"

namespace bench {

class Options {
  public:
    /// Throws std::invalid_argument for anything that is not a known --name with a value.
    Options(int argc, char** argv, const std::map<std::string, std::string>& defaults);

    std::string text(const std::string& name) const { return values_.at(name); }
    double number(const std::string& name) const;
    std::vector<std::string> list(const std::string& name) const;

    /// The candidates named in --candidates (comma-separated keys; "all" for every one).
    std::vector<NamedFactory> candidates() const;

  private:
    std::map<std::string, std::string> values_;
};

/// Runs `body` and turns an exception into a message and exit code 1.
int runMain(int argc, char** argv, int (*body)(int, char**));

}  // namespace bench
