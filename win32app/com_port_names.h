// Which device COM1 and COM2 of the window lead to on Windows: the device given on the command
// line, else the one the user chose under Options › "Schnittstellen …" (kept per user in the
// registry, HKEY_CURRENT_USER\Software\kl550r\Ports), else the n-th serial port of the
// registry's list (the core's chooseComPort, as the Qt front end decides it). Any other name,
// rfc2217://host:port included, is opened as it is.
#pragma once

#include "win32_api.h"

#include <array>
#include <string>
#include <vector>

#include "com_port_choice.h"
#include "comm/device.h"
#include "comm/port_enumeration.h"

namespace win32app {

class ComPortNames {
  public:
    static constexpr int kPortCount = 2;
    /// Where the choices are kept, under HKEY_CURRENT_USER.
    static constexpr wchar_t kKeptKey[] = L"Software\\kl550r\\Ports";

    explicit ComPortNames(std::array<std::string, kPortCount> commandLine)
        : commandLine_(std::move(commandLine)) {}

    /// The device COM`number` leads to now.
    app::ComPortChoice choose(int number) const;
    /// One line for COM`number`'s hover hint.
    std::string describe(int number) const;
    /// The serial ports Windows has now.
    std::vector<comm::PortInfo> found() const;

    /// The device the user chose for COM`number`; empty for "the n-th port found".
    std::string kept(int number) const;
    /// Keeps `device` for COM`number` (empty: forgets the choice). Throws std::runtime_error
    /// when the registry refuses.
    void keep(int number, const std::string& device);
    bool givenOnCommandLine(int number) const;

    /// Opens what a port name leads to; a COM name with no port fails as a missing device.
    comm::DeviceOpener opener() const;

  private:
    std::array<std::string, kPortCount> commandLine_;
};

}  // namespace win32app
