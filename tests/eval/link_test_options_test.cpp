// kl550r-linktest's command line: what it takes, in both spellings, and what it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "eval/link_test_options.h"

namespace {

// Callers pass only the options, without a program name. The vector owns just the views, which is
// enough here because they point at string literals.
eval::LinkTestOptions parse(std::vector<std::string_view> arguments) {
    return eval::parseLinkTestOptions(arguments);
}

TEST(LinkTestOptions, TakesEveryOption) {
    // Mixes both spellings, "--role=echo" beside "--frames 500". The 1024 is the largest length
    // taken, as 1025 is refused below, and a release of 0 is valid.
    const auto options =
        parse({"--port", "rfc2217://127.0.0.1:4001", "--role=echo", "--frames", "500", "--length",
               "1024", "--pause=15", "--timeout", "3", "--turnaround", "80", "--release", "0",
               "--cts-timeout", "400", "--echo-timeout", "900", "--json"});
    EXPECT_EQ(options.port, "rfc2217://127.0.0.1:4001");
    EXPECT_EQ(options.settings.role, eval::LinkRole::Echo);
    EXPECT_EQ(options.settings.frames, 500u);
    EXPECT_EQ(options.settings.payloadLength, 1024u);
    EXPECT_EQ(options.settings.pause, eval::Milliseconds(15));
    // Given in seconds, unlike the other times: 3 becomes 3000 ms.
    EXPECT_EQ(options.settings.idleTimeout, eval::Milliseconds(3000));
    EXPECT_EQ(options.settings.turnaround, eval::Milliseconds(80));
    EXPECT_EQ(options.settings.handshake.releaseDelay, eval::Milliseconds(0));
    EXPECT_EQ(options.settings.handshake.ctsTimeout, eval::Milliseconds(400));
    EXPECT_EQ(options.settings.echoTimeout, eval::Milliseconds(900));
    // Neither the echo role nor --echo-timeout turns this on; only --echo does.
    EXPECT_FALSE(options.settings.awaitEcho);
    EXPECT_TRUE(options.json);
    // Without --role, --echo is still accepted, and it may come before the port.
    EXPECT_TRUE(parse({"--echo", "--port", "x"}).settings.awaitEcho);
    EXPECT_TRUE(parse({"--port", "x", "--role", "sender", "--echo"}).settings.awaitEcho);
    // Help and version need no port, though an empty command line is refused.
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
}

TEST(LinkTestOptions, RefusesWhatItCannotUse) {
    // From the third row on the port is valid, so the refusal must come from what follows it.
    const std::vector<std::vector<std::string_view>> bad = {
        {},
        {"--port", ""},
        {"--port", "x", "--length", "7"},
        {"--port", "x", "--length", "1025"},
        {"--port", "x", "--frames", "0"},
        {"--port", "x", "--role", "boss"},
        {"--port", "x", "--pause", "-1"},
        {"--port", "x", "--timeout", "0"},
        {"--port", "x", "--pause"},
        {"--port", "x", "extra"},
        // Only a sender waits for answers, whichever comes first.
        {"--port", "x", "--role", "receiver", "--echo"},
        {"--echo", "--port", "x", "--role=echo"},
    };
    // The message names the last argument; back() on the empty first row would be undefined.
    for (const auto& arguments : bad)
        EXPECT_THROW(parse(arguments), eval::LinkTestOptionError)
            << (arguments.empty() ? "(nothing)" : arguments.back());
}

}  // namespace
