/*
 * Formats a double with snprintf, then turns the point into a comma; the optional and the signed
 * variants both build on that one formatter.
 */
#include "german_numbers.h"

#include <cmath>
#include <cstdio>

namespace archive {

std::string germanNumber(double value, int decimals) {
    if (!std::isfinite(value))
        return "–";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    // At three decimals -0.0004 prints as "-0.000" and loses its minus here, while "-0.500" keeps
    // it.
    if (result == "-0" || result.starts_with("-0,") || result.starts_with("-0.")) {
        if (result.find_first_not_of("-0.,") == std::string::npos)
            result.erase(0, 1);  // no "-0,000"
    }
    for (char& ch : result) {
        if (ch == '.')
            ch = ',';
    }
    return result;
}

std::string germanNumber(const std::optional<double>& value, int decimals) {
    return value ? germanNumber(*value, decimals) : "–";
}

std::string germanDifference(double value, int decimals) {
    std::string text = germanNumber(std::fabs(value), decimals);
    // What rounds to zero gets no sign.
    if (text.find_first_not_of("0,") == std::string::npos)
        return text;
    return (value < 0 ? "−" : "+") + text;
}

}  // namespace archive
