/*
 * Stores a serial port's measured line floor as a small JSON file and reads it back. saveFloor()
 * writes what floorJson() builds, and loadFloor() finds the file again through the same
 * PortIdentity key. Reading is a text search for the exact spelling written here, not a JSON
 * parser, so the writing and reading functions must change together.
 */
#include "eval/floor_calibration_store.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace eval {
namespace {

namespace fs = std::filesystem;

// Escapes quotes and backslashes and drops control characters. The escaping also protects the
// reader: a quoted key inside a device name gets a backslash before its closing quote, so
// summaryFrom() cannot mistake it for a real field.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) >= 0x20)
            out += c;
    }
    return out + '"';
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::string summaryJson(const std::optional<Summary>& summary) {
    if (!summary)
        return "null";
    return "{\"count\": " + std::to_string(summary->count) + ", \"min\": " + number(summary->min) +
           ", \"median\": " + number(summary->median) + ", \"p95\": " + number(summary->p95) +
           ", \"max\": " + number(summary->max) + "}";
}

// Reads back what summaryJson wrote under `name`; nothing for null or anything else.
std::optional<Summary> summaryFrom(const std::string& text, const std::string& name) {
    // The search includes the colon, one space and the brace, so a field written as null does not
    // match and gives nothing.
    const auto at = text.find("\"" + name + "\": {");
    if (at == std::string::npos)
        return std::nullopt;
    // The first closing brace ends the summary because summaryJson() nests no objects. Cutting the
    // part out keeps "min" or "max" from being found in the next summary.
    const auto end = text.find('}', at);
    const std::string part = text.substr(at, end - at);
    auto field = [&](std::string_view key) -> std::optional<double> {
        std::string needle = "\"";
        needle.append(key);
        needle.append("\": ");
        const auto pos = part.find(needle);
        if (pos == std::string::npos)
            return std::nullopt;
        return std::strtod(part.c_str() + pos + needle.size(), nullptr);
    };
    const auto count = field("count"), min = field("min"), median = field("median"),
               p95 = field("p95"), max = field("max");
    if (!count || !min || !median || !p95 || !max)
        return std::nullopt;
    Summary summary;
    summary.count = static_cast<std::size_t>(*count);
    summary.min = *min;
    summary.median = *median;
    summary.p95 = *p95;
    summary.max = *max;
    // The last value is not stored, so the median stands in for it after loading.
    summary.last = *median;
    return summary;
}

fs::path fileFor(const fs::path& directory, const PortIdentity& identity) {
    return directory / ("floor-" + identity.key() + ".json");
}

}  // namespace

// A variable that is set but empty counts as unset. The result is an empty path when no variable
// gives a place.
fs::path calibrationDirectory() {
#ifdef _WIN32
    if (const char* appData = std::getenv("APPDATA"); appData && *appData)
        return fs::path(appData) / "kl550r";
#else
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return fs::path(config) / "kl550r";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "kl550r";
#endif
    return {};
}

std::string floorJson(const PortIdentity& identity, const LineFloor& floor) {
    std::string json = "{\"device\": " + quoted(identity.device);
    json += ", \"usb_vendor\": " + quoted(identity.usbVendor);
    json += ", \"usb_product\": " + quoted(identity.usbProduct);
    json += ", \"usb_serial\": " + quoted(identity.usbSerial);
    json += ", \"latency_timer_ms\": " +
            (identity.latencyTimerMs ? std::to_string(*identity.latencyTimerMs) : "null");
    json += ", \"line_ms\": " + summaryJson(floor.lineMs);
    json += ", \"byte_ms\": " + summaryJson(floor.byteMs);
    json += ", \"character_ms\": " + number(floor.characterMs);
    json += ", \"problem\": " + quoted(floor.problem) + "}\n";
    return json;
}

fs::path saveFloor(const fs::path& directory, const PortIdentity& identity,
                   const LineFloor& floor) {
    std::error_code error;
    // A failure here is not reported by itself; it shows when the temporary file cannot be
    // written.
    fs::create_directories(directory, error);
    const fs::path file = fileFor(directory, identity);
    // Writing beside the target and renaming over it means a failed write leaves an earlier
    // calibration intact.
    const fs::path temporary = file.string() + ".new";
    {
        // The inner block closes the stream before the rename, which Windows can refuse for an
        // open file. The flush check also catches a file that never opened.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << floorJson(identity, floor);
        if (!out.flush())
            throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, file, error);
    if (error)
        throw std::runtime_error("cannot write " + file.string() + ": " + error.message());
    return file;
}

// Restores the two summaries; characterMs and problem keep the defaults of LineFloor. A file with
// neither summary counts as no calibration, while one of the two is enough.
std::optional<LineFloor> loadFloor(const fs::path& directory, const PortIdentity& identity) {
    std::ifstream in(fileFor(directory, identity), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    LineFloor floor;
    floor.lineMs = summaryFrom(text, "line_ms");
    floor.byteMs = summaryFrom(text, "byte_ms");
    if (!floor.lineMs && !floor.byteMs)
        return std::nullopt;
    return floor;
}

}  // namespace eval
