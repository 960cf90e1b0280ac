// The link test's report as text for people and as one JSON object for scripts.
#pragma once

#include <string>

#include "eval/link_test_engine.h"

namespace eval {

/// One JSON object; figures not measured are null.
std::string reportJson(const LinkTestReport& report);
/// A few lines of text.
std::string reportText(const LinkTestReport& report);

}  // namespace eval
