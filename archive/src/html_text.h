// Text placed in HTML (and SVG) made safe: the five characters that mean markup escaped.
#pragma once

#include <string>
#include <string_view>

namespace archive {

std::string escapeHtml(std::string_view text);

}  // namespace archive
