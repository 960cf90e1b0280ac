/*
 * Works out where the run archive lives by default, from an environment lookup passed in; the
 * overload without arguments supplies the process's own environment.
 */
#include <cstdlib>

#include "archive/archive_location.h"

namespace archive {

std::filesystem::path defaultArchivePath(const EnvironmentLookup& environment) {
    // The XDG base directory rules: a relative XDG_DATA_HOME is invalid and ignored.
    const char* dataHome = environment("XDG_DATA_HOME");
    std::filesystem::path base;
    // An empty path is not absolute either, so an empty variable also falls back to HOME.
    if (dataHome != nullptr && std::filesystem::path(dataHome).is_absolute()) {
        base = dataHome;
    } else {
        const char* home = environment("HOME");
        if (home == nullptr || *home == '\0')
            return {};
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return base / "kl550r" / "runs.sqlite";
}

std::filesystem::path defaultArchivePath() {
    return defaultArchivePath([](const char* name) { return std::getenv(name); });
}

}  // namespace archive
