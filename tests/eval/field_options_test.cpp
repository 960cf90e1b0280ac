// The field and lab options of kl550r-linktest: what they take out of the command line, and the
// values they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval/field_options.h"
#include "eval/link_test_options.h"

namespace {

// The arguments are passed by value because takeFieldOptions removes what it recognises from the
// vector. What is left goes to rest when the caller asks for it.
eval::FieldOptions take(std::vector<std::string_view> arguments,
                        std::vector<std::string_view>* rest = nullptr) {
    eval::FieldOptions options = eval::takeFieldOptions(arguments);
    if (rest)
        *rest = arguments;
    return options;
}

TEST(FieldOptions, TakesItsOwnAndLeavesTheRest) {
    std::vector<std::string_view> rest;
    // Mixes "--name value" with "--name=value", and puts options that belong to others at both
    // ends to show that they survive with their values and order.
    const auto o = take({"--port", "/dev/ttyUSB0", "--forever", "--metrics", "9464", "--gps",
                         "nmea:/dev/ttyUSB1@9600", "--base=52.52,13.405", "--band", "250", "--gpx",
                         "a.gpx", "--geojson=b.json", "--role", "echo"},
                        &rest);
    EXPECT_EQ(rest, (std::vector<std::string_view>{"--port", "/dev/ttyUSB0", "--role", "echo"}));
    EXPECT_TRUE(o.runForever);
    ASSERT_TRUE(o.metrics);
    EXPECT_EQ(o.metrics->host, "127.0.0.1");  // loopback unless an address is given
    EXPECT_EQ(o.metrics->port, 9464);
    ASSERT_TRUE(o.gps);
    EXPECT_EQ(o.gps->kind, eval::PositionSourceChoice::Kind::Nmea);
    EXPECT_EQ(o.gps->device, "/dev/ttyUSB1");
    // The number after "@" is the baud rate; the part before it is the device.
    EXPECT_EQ(o.gps->baud, 9600u);
    ASSERT_TRUE(o.base);
    EXPECT_EQ(o.base->latitude, 52.52);
    EXPECT_EQ(o.bandMetres, 250);
    EXPECT_EQ(o.gpxPath, "a.gpx");
    EXPECT_EQ(o.geoJsonPath, "b.json");

    eval::LinkTestSettings settings;
    // The parsed options change the test settings only here. The single --forever flag affects all
    // three fields checked below.
    o.applyTo(settings);
    EXPECT_TRUE(settings.runForever);
    EXPECT_EQ(settings.frames, 0u);                              // the sender sends until stopped
    EXPECT_EQ(settings.keptRecords, eval::kForeverKeptRecords);  // and memory stays bounded
}

TEST(FieldOptions, AddressesAndSources) {
    EXPECT_EQ(eval::parseMetricsAddress("0.0.0.0:9464").host, "0.0.0.0");
    // An IPv6 address needs brackets to separate its own colons from the one before the port. The
    // same address without them is refused in the last test.
    EXPECT_EQ(eval::parseMetricsAddress("[::1]:9464").host, "::1");
    EXPECT_TRUE(eval::isLoopbackHost("127.0.0.1"));
    EXPECT_TRUE(eval::isLoopbackHost("::1"));
    EXPECT_FALSE(eval::isLoopbackHost("0.0.0.0"));
    const auto gpsd = eval::parsePositionSource("gpsd");
    EXPECT_EQ(gpsd.kind, eval::PositionSourceChoice::Kind::Gpsd);
    // A bare "gpsd" falls back to localhost and port 2947; an explicit address must give both host
    // and port.
    EXPECT_EQ(gpsd.host, "localhost");
    EXPECT_EQ(gpsd.port, 2947);
    const auto remote = eval::parsePositionSource("gpsd:10.0.0.5:3000");
    EXPECT_EQ(remote.host, "10.0.0.5");
    EXPECT_EQ(remote.port, 3000);
}

TEST(FieldOptions, RefusesWhatCannotBeUsed) {
    for (const std::vector<std::string_view>& arguments : {
             // The first entry spells out its type because the compiler cannot deduce one from the
             // bare braces that follow. The entries cover a missing value, a port one above the
             // maximum of 65535, an empty host or device, text where a number belongs, an unknown
             // source, a single coordinate, a latitude beyond 90 and a longitude beyond 180, a
             // zero band and an empty path.
             std::vector<std::string_view>{"--metrics"},
             {"--metrics", "65536"},
             {"--metrics", "::1:9464"},
             {"--metrics", ":9464"},
             {"--metrics", "localhost:port"},
             {"--gps", "serial:/dev/ttyUSB1"},
             {"--gps", "nmea:"},
             {"--gps", "nmea:/dev/ttyUSB1@fast"},
             {"--gps", "gpsd:host"},
             {"--base", "52.52"},
             {"--base", "91,0"},
             {"--base", "0,181"},
             {"--band", "0"},
             {"--gpx", ""},
         }) {
        // Names the failing entry. The size check is needed because the first entry has no second
        // argument.
        SCOPED_TRACE(std::string(arguments.front()) + " " +
                     std::string(arguments.size() > 1 ? arguments[1] : ""));
        EXPECT_THROW(take(arguments), eval::LinkTestOptionError);
    }
}

}  // namespace
