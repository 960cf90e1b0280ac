// The field options a system cannot serve are refused before a test begins: on Windows the
// metrics endpoint and the gpsd client, each with a reason that names it; on Linux none.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "eval/field_options.h"
#include "linktest_field.h"

namespace {

TEST(FieldAvailability, RefusesWhatThisSystemCannotServeBeforeATest) {
    struct Case {
        std::vector<std::string_view> arguments;
        bool refusedOnWindows;
        const char* reason;
    };
    const Case cases[] = {
        {{"--metrics", "127.0.0.1:0"}, true, "--metrics is not available on Windows"},
        {{"--gps", "gpsd"}, true, "--gps gpsd is not available on Windows"},
        {{"--gps", "gpsd:127.0.0.1:2947"}, true, "--gps gpsd is not available on Windows"},
        {{"--gps", "nmea:COM5"}, false, ""},
        {{}, false, ""},
    };
#ifdef _WIN32
    constexpr bool kWindows = true;
#else
    constexpr bool kWindows = false;
#endif
    for (const Case& c : cases) {
        std::vector<std::string_view> arguments = c.arguments;
        const eval::FieldOptions options = eval::takeFieldOptions(arguments);
        std::string refused;
        try {
            linktest::refuseUnavailableFieldOptions(options);
        } catch (const std::invalid_argument& error) {
            refused = error.what();
        }
        if (kWindows && c.refusedOnWindows)
            EXPECT_NE(refused.find(c.reason), std::string::npos) << refused;
        else
            EXPECT_EQ(refused, "") << (c.arguments.empty() ? "" : c.arguments[1]);
    }
}

}  // namespace
