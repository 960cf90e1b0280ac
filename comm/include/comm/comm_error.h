// The one exception type of the port component.
#pragma once

#include <stdexcept>
#include <string>

namespace comm {

class CommError : public std::runtime_error {
  public:
    explicit CommError(const std::string& message) : std::runtime_error(message) {}
};

/// Raises CommError with `format` filled by the OS code (the first "%d") and its system text
/// (the "%s" that follows); extra leading "%s" placeholders take `args` in order. A format
/// without placeholders becomes the message unchanged.
[[noreturn]] void raiseCommError(const std::string& format, int osError);
[[noreturn]] void raiseCommError(const std::string& format, const std::string& firstArg,
                                 int osError);

}  // namespace comm
