// Which device COM1 and COM2 of the window lead to on Windows: the device given on the command
// line, else the n-th serial port of the registry's list (the core's chooseComPort, as the Qt
// front end decides it). Any other name, rfc2217://host:port included, is opened as it is.
#pragma once

#include "win32_api.h"

#include <array>
#include <string>

#include "com_port_choice.h"
#include "comm/device.h"

namespace win32app {

class ComPortNames {
  public:
    explicit ComPortNames(std::array<std::string, 2> commandLine)
        : commandLine_(std::move(commandLine)) {}

    /// The device COM`number` leads to now.
    app::ComPortChoice choose(int number) const;
    /// Opens what a port name leads to; a COM name with no port fails as a missing device.
    comm::DeviceOpener opener() const;

  private:
    std::array<std::string, 2> commandLine_;
};

}  // namespace win32app
