// Why connecting failed, in one line for the status bar: who may use the device, which
// program holds it, which ports exist, or that no network server answered. Reads only file
// metadata and (on Linux) /proc; opens no device. No GUI dependency. The sentences are the
// same on every system; what the system can tell beyond them (the group that may use a
// device, the programs holding it) is Linux only.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "com_port_choice.h"
#include "comm/port_enumeration.h"

namespace app {

#ifndef _WIN32
/// A program that has a device open.
struct DeviceHolder {
    std::string name;
    pid_t pid = 0;
};

/// The programs whose open files (under `procRoot`/<pid>/fd) include `device` (or the node a
/// link such as /dev/serial/by-id/... points to). Processes whose files the system does not
/// show are left out.
std::vector<DeviceHolder> deviceHolders(const std::string& device,
                                        const std::string& procRoot = "/proc");
#endif

class ConnectFailureExplainer {
  public:
    /// Where the Qt window lets a user name a port.
    static constexpr const char* kPortDialogHint =
        "Unter Options › Schnittstellen lässt sich ein Gerät oder eine rfc2217://-Adresse "
        "angeben.";

    /// `userName` is the login the group hint names; empty for the one running this program.
    /// `portChoiceHint` tells where a user names a port when the system has none: the front
    /// end's own way (a dialog, or the command line).
    explicit ConnectFailureExplainer(std::string procRoot = "/proc", std::string userName = {},
                                     std::string portChoiceHint = kPortDialogHint);

    /// The reason `error` gives for failing to open `choice`; `found` are the ports the system
    /// has. Empty when there is nothing more to say than the info line does.
    std::string explain(const std::exception& error, const ComPortChoice& choice,
                        const std::vector<comm::PortInfo>& found) const;

  private:
    // The system's own part (connect_failure_posix.cpp, connect_failure_win32.cpp).
    enum class OpenFailure { AccessDenied, Busy, Missing, Other };
    static OpenFailure classify(int osError);
    std::string accessDenied(const std::string& device) const;
    std::string busy(const std::string& device) const;

    std::string procRoot_;
    std::string userName_;
    std::string portChoiceHint_;
};

/// Whether `device` names a network port (rfc2217://, in any letter case).
bool isNetworkDevice(const std::string& device);

}  // namespace app
