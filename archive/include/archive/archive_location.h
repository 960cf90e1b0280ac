// Where a user's run archive lives unless --archive names another file:
// Linux: $XDG_DATA_HOME/kl550r/runs.sqlite, without it ~/.local/share/kl550r/runs.sqlite;
// Windows: %LOCALAPPDATA%\kl550r\runs.sqlite.
#pragma once

#include <filesystem>
#include <functional>

namespace archive {

/// Reads an environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

/// Empty when the environment names no home for it.
std::filesystem::path defaultArchivePath(const EnvironmentLookup& environment);
/// From this process's environment.
std::filesystem::path defaultArchivePath();

}  // namespace archive
