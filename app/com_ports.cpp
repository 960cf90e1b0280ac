/*
 * Turns the fixed names COM1 and COM2 into real devices. choose() gathers the command-line device,
 * the one kept in the settings and, when both are empty, the ports the system lists, and lets
 * chooseComPort() decide. describe() and the function made by opener() go through choose() on each
 * call, so what keep() stores counts from the next call on.
 */
#include "com_ports.h"

#include <cerrno>

namespace app {

namespace {

QString settingsKey(int number) {
    return QStringLiteral("ports/COM%1").arg(number);
}

bool isValidNumber(int number) {
    return number >= 1 && number <= ComPorts::kPortCount;
}

}  // namespace

ComPorts::ComPorts(std::array<std::string, kPortCount> commandLine, QSettings& settings,
                   PortLister listPorts)
    : commandLine_(std::move(commandLine)), settings_(settings), listPorts_(std::move(listPorts)) {}

ComPortChoice ComPorts::choose(int number) const {
    // Has to come before the lookup below, which uses number - 1 as index: COM1 is entry 0, COM2
    // entry 1, and 0 or 3 would fall outside the array.
    if (!isValidNumber(number))
        return {};
    const std::string& given = commandLine_[number - 1];
    const std::string keptDevice = kept(number);
    // Asking the system (udev, the registry) takes a moment; only the last resort needs it.
    const bool needsFound = given.empty() && keptDevice.empty();
    return chooseComPort(number, given, keptDevice,
                         needsFound ? found() : std::vector<comm::PortInfo>());
}

std::string ComPorts::kept(int number) const {
    return settings_.value(settingsKey(number)).toString().trimmed().toStdString();
}

void ComPorts::keep(int number, const std::string& device) {
    const QString value = QString::fromStdString(device).trimmed();
    // Blank text removes the key, so that kept() gives an empty string again.
    if (value.isEmpty())
        settings_.remove(settingsKey(number));
    else
        settings_.setValue(settingsKey(number), value);
    settings_.sync();
}

bool ComPorts::givenOnCommandLine(int number) const {
    return isValidNumber(number) && !commandLine_[number - 1].empty();
}

QString ComPorts::describe(int number) const {
    return QString::fromStdString(describeComPortChoice(number, choose(number)));
}

comm::DeviceOpener ComPorts::opener(comm::DeviceOpener open) const {
    // The returned function holds a pointer to this object, which must therefore outlive it. The
    // name is resolved at each opening, not here.
    return [this, open = std::move(open)](const std::string& name, int& error) {
        const int number = numberOf(name);
        if (number == 0)
            return open(name, error);
        const ComPortChoice choice = choose(number);
        if (choice.source == ComPortChoice::Source::NoneFound) {
            error = ENOENT;
            return std::shared_ptr<comm::Device>();
        }
        return open(choice.device, error);
    };
}

int ComPorts::numberOf(const std::string& portName) {
    if (portName == "COM1")
        return 1;
    if (portName == "COM2")
        return 2;
    return 0;
}

}  // namespace app
