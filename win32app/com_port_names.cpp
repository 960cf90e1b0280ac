#include "com_port_names.h"

#include "win32_api.h"

#include "comm/port_enumeration.h"

namespace win32app {

app::ComPortChoice ComPortNames::choose(int number) const {
    if (number < 1 || number > 2)
        return {};
    const std::string& given = commandLine_[std::size_t(number - 1)];
    // Only the last resort needs the registry.
    return app::chooseComPort(
        number, given, {}, given.empty() ? comm::listSerialPorts() : std::vector<comm::PortInfo>());
}

comm::DeviceOpener ComPortNames::opener() const {
    return [this](const std::string& name, int& error) {
        const int number = name == "COM1" ? 1 : name == "COM2" ? 2 : 0;
        if (number == 0)
            return comm::openDevice(name, error);
        const app::ComPortChoice choice = choose(number);
        if (choice.source == app::ComPortChoice::Source::NoneFound) {
            error = ERROR_FILE_NOT_FOUND;
            return std::shared_ptr<comm::Device>();
        }
        return comm::openDevice(choice.device, error);
    };
}

}  // namespace win32app
