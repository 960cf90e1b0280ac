/*
 * Checks formatDeviceName from both sides: a table of patterns with their exact results, and a
 * list of patterns that must end in a CommError.
 */
#include <gtest/gtest.h>

#include "comm/comm_error.h"
#include "device_name.h"

namespace {

TEST(DeviceName, SubstitutesThePortNumberOnly) {
    struct Case {
        const char* pattern;
        int port;
        const char* expected;
    } cases[] = {
        {"COM%d", 3, "COM3"},
        {"COM1", 7, "COM1"},
        {"/dev/pts/%d", 12, "/dev/pts/12"},
        {"tty%3d", 5, "tty  5"},
        {"tty%03d", 5, "tty005"},
        {"100%%-%d", 2, "100%-2"},
        {"", 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comm::formatDeviceName(c.pattern, c.port), c.expected) << c.pattern;
}

TEST(DeviceName, RefusesPatternsThatCouldReadAnythingElse) {
    // Given to printf with a single int, %s, %n, %ld, %*d or a second %d would read something
    // other than that int.
    for (const char* pattern :
         {"COM%s", "COM%d%d", "COM%x", "COM%", "COM%n", "%99d", "%-3d", "%ld", "%*d"}) {
        try {
            comm::formatDeviceName(pattern, 1);
            ADD_FAILURE() << "accepted " << pattern;
        } catch (const comm::CommError& error) {
            EXPECT_NE(std::string(error.what()).find("Invalid device name pattern"),
                      std::string::npos);
        }
    }
}

}  // namespace
