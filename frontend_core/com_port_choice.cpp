#include "com_port_choice.h"

namespace app {

ComPortChoice chooseComPort(int number, const std::string& commandLine, const std::string& kept,
                            const std::vector<comm::PortInfo>& found) {
    using Source = ComPortChoice::Source;
    if (!commandLine.empty())
        return {Source::CommandLine, commandLine, {}};
    if (!kept.empty())
        return {Source::Kept, kept, {}};
    const auto index = static_cast<std::size_t>(number - 1);
    if (number >= 1 && index < found.size())
        return {Source::Found, found[index].node, found[index].description()};
    return {};
}

}  // namespace app
