// The short help shown in the help window, one entry per line, in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace app {

std::vector<std::string> helpTextLines();

}  // namespace app
