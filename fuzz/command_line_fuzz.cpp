// Arguments separated by NUL bytes; the parser must give a result for any of them, never throw,
// and say why when it refuses them.
#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    const app::CommandLine result = app::parseCommandLine(args);
    if (result.action == app::CommandLine::Action::UsageError && result.error.empty())
        __builtin_trap();
    return 0;
}
