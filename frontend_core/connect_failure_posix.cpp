// The Linux part of the explanations: errno values, the device's group, the programs that
// hold it (from /proc).
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "connect_failure.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// Gives the number as text when the group database has no entry for the ID, so gid 986 without a
// name becomes "986". The name is copied because the entry lies in storage that the next lookup
// may overwrite.
std::string groupName(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry == nullptr ? std::to_string(gid) : std::string(entry->gr_name);
}

// Looks up the real user ID, not the effective one. Without a passwd entry it gives the literal
// $USER, which a shell expands when the hinted command is pasted.
std::string currentUser() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry == nullptr ? std::string("$USER") : std::string(entry->pw_name);
}

// The links under /proc/<pid>/fd show resolved paths, so a by-id link must become its node, such
// as /dev/ttyUSB0, before names are compared. A path that cannot be resolved is used as given.
std::string realNode(const std::string& device) {
    std::error_code error;
    const fs::path node = fs::canonical(device, error);
    return error ? device : node.string();
}

bool isNumber(const std::string& text) {
    // The empty check is needed because all_of is true for an empty range.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The same file, not only the same name: a process in another mount namespace (a container, a
// sandbox with its own /dev/pts) shows its own files under names that can equal ours.
bool sameFile(const std::string& path, const struct stat* identity) {
    struct stat opened {};
    // Without an identity the equal name has to be enough. Otherwise stat follows the fd link to
    // the file the process really has open, and device and inode together must match.
    return identity == nullptr ||
           (::stat(path.c_str(), &opened) == 0 && opened.st_dev == identity->st_dev &&
            opened.st_ino == identity->st_ino);
}

bool holds(const fs::path& fdDirectory, const std::string& node, const struct stat* identity) {
    std::error_code error;
    // A directory that may not be read sets the error at once, so the process counts as not
    // holding the device.
    for (fs::directory_iterator fd(fdDirectory, error), end; !error && fd != end;
         fd.increment(error)) {
        // A descriptor closed since the listing only fails this comparison; the following
        // increment resets the error and the scan goes on.
        if (fs::read_symlink(fd->path(), error) == node && !error &&
            sameFile(fd->path().string(), identity))
            return true;
    }
    return false;
}

std::string processName(const fs::path& processDirectory) {
    std::ifstream comm(processDirectory / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string holderList(const std::vector<DeviceHolder>& holders) {
    std::string text;
    for (const DeviceHolder& holder : holders) {
        text +=
            (text.empty() ? "" : ", ") + holder.name + " (PID " + std::to_string(holder.pid) + ")";
    }
    return text;
}

}  // namespace

std::vector<DeviceHolder> deviceHolders(const std::string& device, const std::string& procRoot) {
    const std::string node = realNode(device);
    struct stat identity {};
    // Taken once before the scan; if it fails, holds() compares names alone.
    const bool known = ::stat(node.c_str(), &identity) == 0;
    std::vector<DeviceHolder> holders;
    std::error_code error;
    for (fs::directory_iterator process(procRoot, error), end; !error && process != end;
         process.increment(error)) {
        const std::string pid = process->path().filename().string();
        // The digit test comes first: it skips entries such as "self" and keeps stol from being
        // given text that is no number.
        if (isNumber(pid) && holds(process->path() / "fd", node, known ? &identity : nullptr))
            holders.push_back({processName(process->path()), static_cast<pid_t>(std::stol(pid))});
    }
    return holders;
}

ConnectFailureExplainer::ConnectFailureExplainer(std::string procRoot, std::string userName,
                                                 std::string portChoiceHint)
    : procRoot_(std::move(procRoot)),
      userName_(userName.empty() ? currentUser() : std::move(userName)),
      portChoiceHint_(std::move(portChoiceHint)) {}

ConnectFailureExplainer::OpenFailure ConnectFailureExplainer::classify(int osError) {
    if (osError == EACCES || osError == EPERM)
        return OpenFailure::AccessDenied;
    if (osError == EBUSY)
        return OpenFailure::Busy;
    if (osError == ENOENT || osError == ENODEV || osError == ENXIO)
        return OpenFailure::Missing;
    return OpenFailure::Other;
}

std::string ConnectFailureExplainer::accessDenied(const std::string& device) const {
    struct stat status {};
    // stat needs no read or write permission on the device itself, so the group can be named even
    // though opening was denied.
    if (::stat(device.c_str(), &status) != 0)
        return "Keine Berechtigung für " + device + ".";
    const std::string group = groupName(status.st_gid);
    return "Keine Berechtigung für " + device + ": Zugriff hat die Gruppe \"" + group +
           "\". Abhilfe: sudo usermod -aG " + group + " " + userName_ +
           ", danach ab- und wieder anmelden.";
}

std::string ConnectFailureExplainer::busy(const std::string& device) const {
    const std::vector<DeviceHolder> holders = deviceHolders(device, procRoot_);
    // The list is also empty when the holder's descriptors are hidden from this user, so the text
    // then names no program.
    if (holders.empty())
        return device + " wird von einem anderen Programm benutzt.";
    return device + " wird benutzt von " + holderList(holders) + ".";
}

}  // namespace app
