/*
 * Asks the system for the host name; failure gives an empty string.
 */
#include <unistd.h>

#include "archive/host_name.h"

namespace archive {

std::string hostName() noexcept {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

}  // namespace archive
