// The name of the computer a run was made on, as the system calls it.
#pragma once

#include <string>

namespace archive {

/// Empty when the system does not say.
std::string hostName() noexcept;

}  // namespace archive
