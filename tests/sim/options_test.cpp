// The simulator's command line: values that are taken and those that are refused.
#include "sim/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace sim {
namespace {

// Takes a vector by value so that tests can pass a braced list, and the string views stay valid
// because they point at literals.
Options parse(std::vector<std::string_view> arguments) {
    return parseOptions(arguments);
}

TEST(OptionsTest, TakesEveryOptionInBothSpellings) {
    // The options alternate between the two spellings, with the value as the next argument or
    // joined to the name by an equals sign.
    const Options options =
        parse({"--port-a", "4001", "--port-b=4002", "--bind", "::1", "--keying-delay", "35",
               "--air-rate=9600baud", "--loss", "0.25", "--seed", "42", "--log", "sim.log"});
    EXPECT_EQ(options.config.portA, 4001);
    EXPECT_EQ(options.config.portB, 4002);
    EXPECT_EQ(options.config.bindAddress, "::1");
    EXPECT_EQ(options.config.link.modem.keyingDelay, std::chrono::milliseconds(35));
    // A rate with the baud suffix is divided by ten, the bits of one character on the line: 9600 /
    // 10 = 960. A bare number such as the 500 below is taken as it stands.
    EXPECT_DOUBLE_EQ(options.config.link.modem.airRate, 960.0);
    EXPECT_DOUBLE_EQ(options.config.link.lossRate, 0.25);
    EXPECT_EQ(options.config.link.seed, 42u);
    EXPECT_EQ(options.logPath, "sim.log");
    EXPECT_FALSE(options.help);

    EXPECT_DOUBLE_EQ(parse({"--air-rate", "500"}).config.link.modem.airRate, 500.0);
    EXPECT_FALSE(parse({"--serial-rate", "unlimited"}).config.link.modem.pacedSerialSide);
    EXPECT_TRUE(parse({"--serial-rate=line"}).config.link.modem.pacedSerialSide);
    EXPECT_TRUE(parse({"--help"}).help);
}

TEST(OptionsTest, TakesAModemDatasheetAndALoopbackPortAndKeepsTodaysModemWithout) {
    const ModemConfig modem =
        parse({"--keying-delay", "200", "--keying-jitter=20", "--tx-buffer", "1024", "--cts-flow",
               "1000:500", "--carrier-hold", "100", "--turnaround", "50"})
            .config.link.modem;
    EXPECT_EQ(modem.keyingJitter, std::chrono::milliseconds(20));
    EXPECT_EQ(modem.transmitBufferSize, 1024u);
    EXPECT_EQ(modem.ctsHighWater, 1000u);
    EXPECT_EQ(modem.ctsLowWater, 500u);
    EXPECT_EQ(modem.carrierHold, std::chrono::milliseconds(100));
    EXPECT_EQ(modem.turnaround, std::chrono::milliseconds(50));
    // A repeated option overrides the earlier one, and "off" is stored as a high-water mark of 0,
    // which is also the default.
    EXPECT_EQ(parse({"--cts-flow", "1000:500", "--cts-flow", "off"}).config.link.modem.ctsHighWater,
              0u);

    // The delay is optional, so "no loopback" and "loopback without delay" stay distinct. A bare
    // --loopback means 0 and must not swallow the argument after it, here --seed; a delay can only
    // be joined on with "=".
    EXPECT_FALSE(parse({}).config.loopbackDelay.has_value());
    EXPECT_EQ(parse({"--loopback", "--seed", "3"}).config.loopbackDelay, Duration{0});
    const Options loopback = parse({"--loopback=15", "--port-loopback", "4003"});
    EXPECT_EQ(loopback.config.loopbackDelay, std::chrono::milliseconds(15));
    EXPECT_EQ(loopback.config.portLoopback, 4003);

    // Pins the defaults, so that a new modem option cannot change the behaviour of a run that does
    // not name it.
    const ModemConfig plain = parse({}).config.link.modem;
    EXPECT_EQ(plain.keyingDelay, std::chrono::milliseconds(20));
    EXPECT_EQ(plain.keyingJitter, Duration{0});
    EXPECT_EQ(plain.transmitBufferSize, 4096u);
    EXPECT_EQ(plain.receiveBufferSize, 4096u);
    EXPECT_EQ(plain.ctsHighWater, 0u);
    EXPECT_EQ(plain.carrierHold, Duration{0});
    EXPECT_EQ(plain.turnaround, Duration{0});
}

TEST(OptionsTest, DefaultsToLoopbackAndFreePorts) {
    const Options options = parse({});
    EXPECT_EQ(options.config.bindAddress, "127.0.0.1");
    // Port 0 asks the system for any free port.
    EXPECT_EQ(options.config.portA, 0);
    EXPECT_EQ(options.config.portB, 0);
    EXPECT_TRUE(options.config.link.modem.pacedSerialSide);
    EXPECT_EQ(options.config.link.modem.lineFormat, kModemLineFormat);
}

TEST(OptionsTest, RefusesWhatItCannotUse) {
    // Some rows are wrong only in combination. A jitter of 6 fits the default keying delay of 20
    // but not the 5 given with it, and a mark of 200 fits the default buffer of 4096 but not 174,
    // so the limits must use the values in effect. "500:500" fails because the low mark has to lie
    // below the high one. "nan" needs its own row because each ordered comparison with it is
    // false, which can slip past a plain range check.
    const std::vector<std::vector<std::string_view>> bad = {
        {"--port-a", "65536"},
        {"--port-b", "-1"},
        {"--bind", "localhost"},
        {"--keying-delay", "1.5"},
        {"--air-rate", "0"},
        {"--air-rate", "fastbaud"},
        {"--loss", "1.5"},
        {"--loss", "nan"},
        {"--seed", "x"},
        {"--serial-rate", "fast"},
        {"--log", ""},
        {"--loss"},
        {"--colour", "blue"},
        {"COM1"},
        {"--keying-jitter", "21"},  // more than the keying delay of 20 ms
        {"--keying-delay", "5", "--keying-jitter", "6"},
        {"--tx-buffer", "0"},
        {"--cts-flow", "1000"},
        {"--cts-flow", "500:500"},
        {"--cts-flow", "5000:100"},  // above the buffer of 4096
        {"--tx-buffer", "174", "--cts-flow", "200:100"},
        {"--carrier-hold", "-1"},
        {"--turnaround", "x"},
        {"--loopback=-5"},
        {"--loopback=soon"},
        {"--port-loopback", "70000"},
    };
    for (const auto& arguments : bad) {
        EXPECT_THROW(parse(arguments), OptionError) << arguments.front();
    }
}

}  // namespace
}  // namespace sim
