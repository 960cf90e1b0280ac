/*
 * Places the default archive under the user's local application data, using an environment lookup
 * that the overload without arguments binds to getenv.
 */
#include <cstdlib>

#include "archive/archive_location.h"

namespace archive {

std::filesystem::path defaultArchivePath(const EnvironmentLookup& environment) {
    const char* localAppData = environment("LOCALAPPDATA");
    std::filesystem::path base;
    if (localAppData != nullptr && *localAppData != '\0') {
        base = localAppData;
    } else {
        // Rebuilds that folder's usual place from the profile; with neither variable set the
        // result is an empty path.
        const char* profile = environment("USERPROFILE");
        if (profile == nullptr || *profile == '\0')
            return {};
        base = std::filesystem::path(profile) / "AppData" / "Local";
    }
    return base / "kl550r" / "runs.sqlite";
}

std::filesystem::path defaultArchivePath() {
    return defaultArchivePath([](const char* name) { return std::getenv(name); });
}

}  // namespace archive
