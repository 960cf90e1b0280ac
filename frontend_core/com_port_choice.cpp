/*
 * Picks the device for a COM number from three sources in falling priority and words the reason
 * for the user. The source recorded by the choice decides which text the description gets.
 */
#include "com_port_choice.h"

namespace app {

ComPortChoice chooseComPort(int number, const std::string& commandLine, const std::string& kept,
                            const std::vector<comm::PortInfo>& found) {
    using Source = ComPortChoice::Source;
    if (!commandLine.empty())
        return {Source::CommandLine, commandLine, {}};
    if (!kept.empty())
        return {Source::Kept, kept, {}};
    // Number 2 takes found[1], whatever COM1 was set to. A number below 1 would wrap to a huge
    // index, so the condition tests the number as well.
    const auto index = static_cast<std::size_t>(number - 1);
    if (number >= 1 && index < found.size())
        return {Source::Found, found[index].node, found[index].description()};
    // The default result has source NoneFound and an empty device.
    return {};
}

std::string describeComPortChoice(int number, const ComPortChoice& choice) {
    const std::string name = "COM" + std::to_string(number) + ": ";
    switch (choice.source) {
        case ComPortChoice::Source::CommandLine:
            return name + choice.device + " (von der Kommandozeile)";
        case ComPortChoice::Source::Kept:
            return name + choice.device + " (unter Options › Schnittstellen gewählt)";
        case ComPortChoice::Source::Found:
            return name + choice.description + " (die " + std::to_string(number) +
                   ". gefundene Schnittstelle)";
        case ComPortChoice::Source::NoneFound:
            break;
    }
    return name + "keine serielle Schnittstelle gefunden";
}

}  // namespace app
