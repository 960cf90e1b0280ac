/*
 * Reads the computer name with the length Windows reports; failure gives an empty string.
 */
#include <windows.h>

#include "archive/host_name.h"

namespace archive {

std::string hostName() noexcept {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size))
        return {};
    return std::string(name, size);
}

}  // namespace archive
