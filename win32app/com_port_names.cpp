/*
 * Turns the window's port numbers into devices and keeps the user's choices in the registry. The
 * opener, the hint text and other callers all go through choose(), which takes the command line's
 * device first, then the kept one, and lists the system's ports only when both are empty. Nothing
 * is cached: the registry is read again on every call, so a choice stored by keep() counts from
 * the next opening on. The command line's names are the only state held in the object.
 */
#include "com_port_names.h"

#include "win32_api.h"

#include <stdexcept>

#include "port_friendly_names.h"
#include "wide_text.h"

namespace win32app {

namespace {

// Guards the index number - 1 into commandLine_: 1 and 2 pass, 0 and 3 do not.
bool isValidNumber(int number) {
    return number >= 1 && number <= ComPortNames::kPortCount;
}

std::wstring valueName(int number) {
    return L"COM" + std::to_wstring(number);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // For " COM7 " the first kept character is at 1 and the last at 4, so 4 - 1 + 1 = 4 characters
    // remain.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Wine enters COM1 to COM32 in the registry's list whether or not a device stands behind them;
// a port its configuration hides (an empty value under HKLM\Software\Wine\Ports) leads
// nowhere and is no port the system has. Windows has no such key: nothing is left out there.
bool hiddenByWine(const std::string& portName) {
    // Eight characters are enough, as only emptiness matters: a longer value fails with
    // ERROR_MORE_DATA and so counts as not hidden.
    wchar_t value[8]{};
    DWORD size = sizeof(value);
    const LSTATUS status =
        ::RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Wine\\Ports", widen(portName).c_str(),
                       RRF_RT_REG_SZ, nullptr, value, &size);
    return status == ERROR_SUCCESS && value[0] == L'\0';
}

}  // namespace

app::ComPortChoice ComPortNames::choose(int number) const {
    if (!isValidNumber(number))
        return {};
    const std::string& given = commandLine_[std::size_t(number - 1)];
    const std::string keptDevice = given.empty() ? kept(number) : std::string();
    // Only the last resort needs the registry's port list.
    const bool needsFound = given.empty() && keptDevice.empty();
    return app::chooseComPort(number, given, keptDevice,
                              needsFound ? found() : std::vector<comm::PortInfo>());
}

std::string ComPortNames::describe(int number) const {
    return app::describeComPortChoice(number, choose(number));
}

// The registry's ports, each under the name the Device Manager shows where it has one.
std::vector<comm::PortInfo> ComPortNames::found() const {
    const std::map<std::string, std::string> friendlyNames = portFriendlyNames();
    std::vector<comm::PortInfo> ports;
    for (comm::PortInfo& port : comm::listSerialPorts()) {
        if (hiddenByWine(port.node))
            continue;
        const auto friendly = friendlyNames.find(port.node);
        if (friendly != friendlyNames.end())
            port.product = friendly->second;
        ports.push_back(std::move(port));
    }
    return ports;
}

std::string ComPortNames::kept(int number) const {
    if (!isValidNumber(number))
        return {};
    // A value too long for the buffer makes the call fail and reads as no choice. The size passed
    // leaves out the last element, which stays zero.
    wchar_t value[1024]{};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, kKeptKey, valueName(number).c_str(),
                                          RRF_RT_REG_SZ, nullptr, value, &size);
    return status == ERROR_SUCCESS ? trimmed(narrow(value)) : std::string();
}

// A device of nothing but blanks is trimmed to empty and so deletes the value.
void ComPortNames::keep(int number, const std::string& device) {
    if (!isValidNumber(number))
        return;
    const std::wstring value = widen(trimmed(device));
    HKEY key = nullptr;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, kKeptKey, 0, nullptr, 0, KEY_SET_VALUE,
                                       nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        if (value.empty()) {
            status = ::RegDeleteValueW(key, valueName(number).c_str());
            // Forgetting a choice that was never stored counts as success.
            if (status == ERROR_FILE_NOT_FOUND)
                status = ERROR_SUCCESS;
        } else {
            // The size is in bytes and includes the terminating zero: "COM7" takes (4 + 1) * 2 =
            // 10.
            status = ::RegSetValueExW(key, valueName(number).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(value.c_str()),
                                      DWORD((value.size() + 1) * sizeof(wchar_t)));
        }
        ::RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("Die Wahl für COM" + std::to_string(number) +
                                 " lässt sich nicht speichern (Fehler " + std::to_string(status) +
                                 ").");
}

bool ComPortNames::givenOnCommandLine(int number) const {
    return isValidNumber(number) && !commandLine_[std::size_t(number - 1)].empty();
}

// The returned function holds `this`, so the object must outlive it.
comm::DeviceOpener ComPortNames::opener() const {
    return [this](const std::string& name, int& error) {
        // The match is exact. The chosen device goes straight to openDevice, so COM1 set to "COM2"
        // opens the system's COM2 and is not mapped a second time.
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
