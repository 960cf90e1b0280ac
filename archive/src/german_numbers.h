// Numbers as the tool's German texts write them: a decimal comma, a fixed count of decimals,
// a dash where nothing was measured.
#pragma once

#include <optional>
#include <string>

namespace archive {

std::string germanNumber(double value, int decimals);
std::string germanNumber(const std::optional<double>& value, int decimals);
/// A difference with its sign: "+1,250", "−0,500", "0,000".
std::string germanDifference(double value, int decimals);

}  // namespace archive
