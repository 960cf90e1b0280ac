/*
 * Overlays a benchmark's default option texts with those from the command line, and converts them
 * only when asked for as a number, a list or candidates. The defaults also define which names are
 * accepted, and bad input throws, which runMain turns into a message and an exit code.
 */
#include "options.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace bench {

Options::Options(int argc, char** argv, const std::map<std::string, std::string>& defaults)
    : values_(defaults) {
    values_.emplace("candidates", "all");
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--", 0) != 0)
            throw std::invalid_argument("unexpected argument '" + argument + "'");
        std::string name = argument.substr(2);
        std::string value;
        // Only the first '=' splits, so a value may contain more of them. Without one, the next
        // argument is taken as the value, even if it starts with "--".
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            throw std::invalid_argument("--" + name + " needs a value");
        }
        if (!values_.contains(name))
            throw std::invalid_argument("unknown option --" + name);
        values_[name] = value;
    }
}

double Options::number(const std::string& name) const {
    return std::stod(values_.at(name));
}

std::vector<std::string> Options::list(const std::string& name) const {
    std::vector<std::string> items;
    std::istringstream text(values_.at(name));
    std::string item;
    while (std::getline(text, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
}

// The result follows the order of allCandidates(), not the order typed, and unknown keys match
// nothing. Raw has to come first because the latency table takes its first row as the reference
// for the ratios.
std::vector<NamedFactory> Options::candidates() const {
    const std::vector<std::string> wanted = list("candidates");
    std::vector<NamedFactory> chosen;
    for (const NamedFactory& candidate : allCandidates())
        for (const std::string& key : wanted)
            if (key == "all" || key == candidate.name)
                chosen.push_back(candidate);
    if (chosen.empty() || chosen.front().name != "raw")
        throw std::invalid_argument("--candidates must include raw, the reference");
    return chosen;
}

int runMain(int argc, char** argv, int (*body)(int, char**)) {
    try {
        return body(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
}

}  // namespace bench
