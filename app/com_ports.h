// The window's two port names and what stands behind them: the devices given on the command
// line, the choices kept in the user's settings, and the ports the system has right now.
#pragma once

#include <QSettings>
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "com_port_choice.h"
#include "comm/device.h"
#include "comm/port_enumeration.h"

namespace app {

class ComPorts {
  public:
    using PortLister = std::function<std::vector<comm::PortInfo>()>;
    static constexpr int kPortCount = 2;

    /// `settings` keeps the user's choices and must outlive this object. `commandLine` holds
    /// the devices given for COM1 and COM2 (empty when not given).
    ComPorts(std::array<std::string, kPortCount> commandLine, QSettings& settings,
             PortLister listPorts = comm::listSerialPorts);

    /// The device COM`number` leads to now.
    ComPortChoice choose(int number) const;
    std::vector<comm::PortInfo> found() const { return listPorts_(); }

    /// The device the user chose for COM`number`; empty for "the n-th port found".
    std::string kept(int number) const;
    void keep(int number, const std::string& device);
    bool givenOnCommandLine(int number) const;

    /// One line for a hover hint: what COM`number` leads to and why.
    QString describe(int number) const;

    /// Opens the device COM1 or COM2 leads to; any other name is passed on unchanged. With no
    /// port for a COM name it fails with ENOENT.
    comm::DeviceOpener opener(comm::DeviceOpener open = comm::openDevice) const;

    /// 1 for "COM1", 2 for "COM2", 0 otherwise.
    static int numberOf(const std::string& portName);

  private:
    std::array<std::string, kPortCount> commandLine_;
    QSettings& settings_;
    PortLister listPorts_;
};

}  // namespace app
