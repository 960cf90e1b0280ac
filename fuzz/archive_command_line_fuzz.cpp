// Arguments separated by NUL bytes: the archive's part of the command line either takes them,
// leaving only arguments it does not know and none at all beside a query, or refuses them with
// a message; it never throws anything else.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> texts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            texts.emplace_back();
        else
            texts.back() += static_cast<char>(data[i]);
    }
    std::vector<std::string_view> arguments(texts.begin(), texts.end());
    try {
        const archive::ArchiveCommand command = archive::takeArchiveArguments(arguments);
        using Action = archive::ArchiveCommand::Action;
        if (command.action != Action::None && !arguments.empty())
            __builtin_trap();
        if (command.action == Action::Report && command.output.empty())
            __builtin_trap();
        for (std::string_view left : arguments) {
            if (left == "--archive" || left == "--list" || left == "--report")
                __builtin_trap();
        }
    } catch (const archive::ArchiveOptionError& error) {
        if (std::string(error.what()).empty())
            __builtin_trap();
    }
    return 0;
}
