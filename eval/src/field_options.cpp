/*
 * Parses the command-line options for long runs and range tests. takeFieldOptions() picks its own
 * options out of the argument list, hands each value to a parser and leaves the remaining
 * arguments for the caller. The parsers share decimal() for numbers and report bad input by
 * throwing LinkTestOptionError with the option's name. applyTo() later carries the endless-run
 * choice into the link test's settings.
 */
#include "eval/field_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "eval/link_test_options.h"

namespace eval {
namespace {

std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Accepts the text only if the whole of it is one number within low and high, both included: "12x"
// fails because parsing stops early. The isfinite test is needed for "nan", which from_chars
// accepts and which would pass both range comparisons.
double decimal(std::string_view option, std::string_view text, double low, double high) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(value) ||
        value < low || value > high)
        throw LinkTestOptionError(std::string(option) + ": '" + std::string(text) +
                                  "' is not a number from " + shortNumber(low) + " to " +
                                  shortNumber(high));
    return value;
}

GeoPoint basePoint(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        throw LinkTestOptionError("--base: '" + std::string(text) + "' is not LAT,LON");
    return {decimal("--base", text.substr(0, comma), -90, 90),
            decimal("--base", text.substr(comma + 1), -180, 180)};
}

// The number is parsed as a double, so a fraction such as 80.5 has to be refused before the cast
// would cut it to 80. The caller picks the lower bound: 0 for --metrics, where the system then
// chooses a port, and 1 for gpsd.
std::uint16_t portNumber(std::string_view option, std::string_view text, double low) {
    const double port = decimal(option, text, low, 65535);
    if (port != std::floor(port))
        throw LinkTestOptionError(std::string(option) + ": '" + std::string(text) +
                                  "' is not a port number");
    return static_cast<std::uint16_t>(port);
}

}  // namespace

// Judges the text alone, without resolving it: another name that leads to this machine gives
// false.
bool isLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

MetricsAddress parseMetricsAddress(std::string_view text) {
    MetricsAddress address;
    // The last colon separates the port, since an IPv6 host has colons of its own. "[::1]:9464"
    // splits into "[::1]" and 9464, and the brackets are then removed. "::1:9464" leaves "::1"
    // unbracketed and is refused, because its last group could equally belong to the address. Text
    // without a colon is a port on the default host.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        address.port = portNumber("--metrics", text, 0);
        return address;
    }
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        throw LinkTestOptionError("--metrics: write an IPv6 address in brackets, as [::1]:9464");
    if (host.empty())
        throw LinkTestOptionError("--metrics: no address before the port in '" + std::string(text) +
                                  "'");
    address.host = host;
    address.port = portNumber("--metrics", text.substr(colon + 1), 0);
    return address;
}

// Leaves the settings untouched unless --forever was given.
void FieldOptions::applyTo(LinkTestSettings& settings) const {
    if (!runForever)
        return;
    settings.runForever = true;
    settings.frames = 0;  // the sender sends until stopped
    settings.keptRecords = kForeverKeptRecords;
}

// Only the nmea form sets kind; both gpsd forms rely on the default kind, and plain "gpsd" on the
// default host and port too. Incomplete forms such as "nmea:" or "gpsd:HOST" fall through to the
// error at the end.
PositionSourceChoice parsePositionSource(std::string_view text) {
    PositionSourceChoice choice;
    if (text.starts_with("nmea:") && text.size() > 5) {
        choice.kind = PositionSourceChoice::Kind::Nmea;
        std::string_view device = text.substr(5);
        // The last '@' starts the rate, so "nmea:/dev/ttyUSB0@9600" gives the device /dev/ttyUSB0
        // at 9600. A device name that itself contains '@' must therefore be followed by an
        // explicit rate.
        if (const std::size_t at = device.rfind('@'); at != std::string_view::npos) {
            const double baud = decimal("--gps", device.substr(at + 1), 300, 921600);
            if (baud != std::floor(baud))
                throw LinkTestOptionError("--gps: '" + std::string(text) + "' has no whole rate");
            choice.baud = static_cast<std::uint32_t>(baud);
            device = device.substr(0, at);
        }
        if (device.empty())
            throw LinkTestOptionError("--gps: no device in '" + std::string(text) + "'");
        choice.device = device;
        return choice;
    }
    if (text == "gpsd")
        return choice;
    if (text.starts_with("gpsd:")) {
        const std::string_view rest = text.substr(5);
        const std::size_t colon = rest.rfind(':');
        if (colon != std::string_view::npos && colon > 0) {
            choice.host = rest.substr(0, colon);
            choice.port = portNumber("--gps", rest.substr(colon + 1), 1);
            return choice;
        }
    }
    throw LinkTestOptionError("--gps: '" + std::string(text) +
                              "' is not nmea:DEVICE[@BAUD], gpsd or gpsd:HOST:PORT");
}

// Takes both "--gps=VALUE" and "--gps VALUE"; in the second form the next argument is the value
// whatever it looks like. A repeated option overwrites the earlier one. The caller's list is
// replaced only at the end, so it is unchanged when an error is thrown.
FieldOptions takeFieldOptions(std::vector<std::string_view>& arguments) {
    FieldOptions options;
    std::vector<std::string_view> rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view option = arguments[i];
        if (option == "--forever") {
            options.runForever = true;
            continue;
        }
        std::string_view value;
        bool inline_ = false;
        if (const std::size_t equals = option.find('='); equals != std::string_view::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            inline_ = true;
        }
        // A name added here also needs its own branch below, because the final else stores
        // whatever is left as the GeoJSON path.
        static constexpr std::string_view kValued[] = {"--metrics", "--gps", "--base",
                                                       "--band",    "--gpx", "--geojson"};
        if (std::find(std::begin(kValued), std::end(kValued), option) == std::end(kValued)) {
            // Passes on the argument as it was given, since option may have been cut at '='.
            rest.push_back(arguments[i]);
            continue;
        }
        if (!inline_) {
            if (i + 1 == arguments.size())
                throw LinkTestOptionError(std::string(option) + " needs a value");
            value = arguments[++i];
        }
        if (value.empty())
            throw LinkTestOptionError(std::string(option) + ": empty value");
        if (option == "--metrics")
            options.metrics = parseMetricsAddress(value);
        else if (option == "--gps")
            options.gps = parsePositionSource(value);
        else if (option == "--base")
            options.base = basePoint(value);
        else if (option == "--band")
            options.bandMetres = decimal(option, value, 1, 1'000'000);
        else if (option == "--gpx")
            options.gpxPath = value;
        else
            options.geoJsonPath = value;
    }
    arguments = std::move(rest);
    return options;
}

std::string fieldOptionsUsage() {
    return "\n"
           "Long runs and range tests:\n"
           "  --forever            run until interrupted (receiver, echo: end frames and the\n"
           "                       idle timeout do not end the test; sender: no frame limit)\n"
           "  --metrics [ADDR:]PORT  serve Prometheus metrics on http://ADDR:PORT/metrics\n"
           "                       (ADDR defaults to 127.0.0.1)\n"
           "  --gps SOURCE         tag every frame with the position: nmea:DEVICE[@BAUD] (a\n"
           "                       GPS receiver on a serial port, default 4800 baud) or\n"
           "                       gpsd[:HOST:PORT] (default localhost:2947)\n"
           "  --base LAT,LON       the base station's position (default: the first fix)\n"
           "  --band METRES        width of the distance bands (default 100)\n"
           "  --gpx FILE           write the track as GPX 1.1 at the end\n"
           "  --geojson FILE       write the track as GeoJSON at the end\n";
}

}  // namespace eval
