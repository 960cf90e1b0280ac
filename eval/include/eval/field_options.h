// The command-line options of kl550r-linktest for field and lab runs: running until stopped,
// the metrics endpoint, the position source, the base point, distance bands and track exports.
// They are taken out of the argument list before the link test's own options are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eval/link_test_engine.h"

namespace eval {

struct PositionSourceChoice {
    enum class Kind : std::uint8_t { Nmea, Gpsd };
    Kind kind = Kind::Gpsd;
    std::string device;         // NMEA: the serial device
    std::uint32_t baud = 4800;  // NMEA: its rate (NMEA 0183's own is 4800)
    std::string host = "localhost";
    std::uint16_t port = 2947;
};

/// Where the metrics endpoint listens.
struct MetricsAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
};

/// Whether `host` names this machine only (127.0.0.0/8, ::1, localhost).
bool isLoopbackHost(std::string_view host);

struct GeoPoint {
    double latitude = 0;   // degrees north
    double longitude = 0;  // degrees east
};

/// Frame records a --forever run keeps (a few megabytes; the counts cover the whole run).
inline constexpr std::size_t kForeverKeptRecords = 100'000;

struct FieldOptions {
    bool runForever = false;
    std::optional<MetricsAddress> metrics;
    std::optional<PositionSourceChoice> gps;
    std::optional<GeoPoint> base;
    double bandMetres = 100;
    std::string gpxPath;
    std::string geoJsonPath;

    /// Makes `settings` run until stopped, with bounded frame records, when --forever was given.
    void applyTo(LinkTestSettings& settings) const;
};

/// Removes the field options (and their values) from `arguments` and returns them. Throws
/// LinkTestOptionError (from link_test_options.h) for a value that cannot be used.
FieldOptions takeFieldOptions(std::vector<std::string_view>& arguments);

/// "PORT", "HOST:PORT" or "[IPV6]:PORT"; the host defaults to 127.0.0.1. Throws
/// LinkTestOptionError.
MetricsAddress parseMetricsAddress(std::string_view text);

/// "nmea:DEVICE[@BAUD]", "gpsd" or "gpsd:HOST:PORT". Throws LinkTestOptionError.
PositionSourceChoice parsePositionSource(std::string_view text);

/// The options' part of the --help text.
std::string fieldOptionsUsage();

}  // namespace eval
