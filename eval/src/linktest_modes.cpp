/*
 * Separates the options that choose a measuring mode from those of a plain link test, and
 * describes parameter sweeps. takeModeOptions keeps what it knows and hands every other argument
 * on through rest. A --sweep text goes through parseSweep, which guarantees a known name, limits
 * and a step above zero; SweepRange::values then lists the steps, and applySweepValue writes one
 * of them into the settings of a single test.
 */
#include "eval/linktest_modes.h"

#include <charconv>

#include "eval/link_frame.h"
#include "eval/link_test_options.h"

namespace eval {
namespace {

struct SweepName {
    std::string_view name;
    std::uint32_t low;
    std::uint32_t high;
};

// Both limits are inclusive. A name added here also needs a branch in applySweepValue, which
// matches by the same text, and a mention in the error message of parseSweep and in modeUsage.
constexpr SweepName kSweepNames[] = {
    {"pause", 0, 600'000},
    {"length", kMinPayload, kMaxPayload},
    {"turnaround", 0, 600'000},
    {"keying-wait", 0, 600'000},
};

// The whole text must be digits: blanks, signs, trailing characters and values above 32 bits are
// refused. What names the part of the range in the message.
std::uint32_t wholeNumber(std::string_view text, std::string_view what) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end)
        throw LinkTestOptionError("--sweep: '" + std::string(text) + "' is not a whole number (" +
                                  std::string(what) + ")");
    return value;
}

// NAME=FROM:TO:STEP
SweepRange parseSweep(std::string_view text) {
    const auto equals = text.find('=');
    // The search for colons starts at the '='. Without an '=' it starts at npos and finds nothing,
    // so the check below catches both cases before any substr runs.
    const auto first = text.find(':', equals);
    const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (equals == std::string_view::npos || second == std::string_view::npos)
        throw LinkTestOptionError("--sweep: '" + std::string(text) + "' is not NAME=FROM:TO:STEP");
    SweepRange range;
    range.name = text.substr(0, equals);
    // For "pause=0:100:25" the '=' is at 5 and the colons at 7 and 11, which gives "0", "100" and
    // "25". A third colon would land in STEP, where wholeNumber refuses it.
    range.from = wholeNumber(text.substr(equals + 1, first - equals - 1), "FROM");
    range.to = wholeNumber(text.substr(first + 1, second - first - 1), "TO");
    range.step = wholeNumber(text.substr(second + 1), "STEP");
    const SweepName* known = nullptr;
    for (const SweepName& candidate : kSweepNames) {
        if (candidate.name == range.name)
            known = &candidate;
    }
    if (!known)
        throw LinkTestOptionError("--sweep: '" + range.name +
                                  "' is not pause, length, turnaround or keying-wait");
    if (range.from < known->low || range.to > known->high || range.from > range.to)
        throw LinkTestOptionError("--sweep: " + range.name + " goes from " +
                                  std::to_string(known->low) + " to " +
                                  std::to_string(known->high) + ", FROM not above TO");
    // Has to come before the division below, and values() would not end with a step of 0.
    if (range.step == 0)
        throw LinkTestOptionError("--sweep: STEP must be at least 1");
    // The quotient is one less than the number of values: 0:999:1 gives 999 and passes with 1000
    // values, while 0:1000:1 gives 1000 and is refused.
    if ((range.to - range.from) / range.step >= 1000)
        throw LinkTestOptionError("--sweep: more than 1000 steps");
    return range;
}

}  // namespace

// Counts in 64 bits, because a 32-bit value could wrap past the top when TO lies close to it and
// the loop would not end. TO is included only if a step hits it: 0 to 100 by 30 gives 0, 30, 60,
// 90.
std::vector<std::uint32_t> SweepRange::values() const {
    std::vector<std::uint32_t> result;
    for (std::uint64_t value = from; value <= to; value += step)
        result.push_back(static_cast<std::uint32_t>(value));
    return result;
}

ModeOptions takeModeOptions(std::span<const std::string_view> arguments,
                            std::vector<std::string_view>& rest) {
    ModeOptions options;
    // Test stands for no mode chosen yet. Repeating the same mode is accepted; only a second,
    // different one throws.
    auto setMode = [&](LinkTestMode mode) {
        if (options.mode != LinkTestMode::Test && options.mode != mode)
            throw LinkTestOptionError("--calibrate, --profile and --sweep exclude each other");
        options.mode = mode;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view option = arguments[i];
        if (option == "--calibrate") {
            setMode(LinkTestMode::Calibrate);
            continue;
        }
        if (option == "--profile") {
            setMode(LinkTestMode::Profile);
            continue;
        }
        if (option == "--repeat") {
            options.repeat = true;
            continue;
        }
        std::string_view value;
        bool inlineValue = false;
        // Only options with two dashes are split at '=', so "-o=x" is not taken as -o and goes to
        // rest as it is.
        if (const auto equals = option.find('=');
            equals != std::string_view::npos && option.starts_with("--")) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            inlineValue = true;
        }
        std::string* target = nullptr;
        if (option == "-o")
            target = &options.jsonFile;
        else if (option == "--csv")
            target = &options.csvFile;
        else if (option == "--png")
            target = &options.pngFile;
        else if (option == "--calibration-dir")
            target = &options.calibrationDir;
        else if (option != "--sweep") {
            // Passes on the original argument, since option may have lost its "=value" by now. The
            // views in rest point into the caller's text, which must outlive them.
            rest.push_back(arguments[i]);
            continue;
        }
        if (!inlineValue) {
            if (i + 1 == arguments.size())
                throw LinkTestOptionError(std::string(option) + " needs a value");
            value = arguments[++i];
        }
        // Covers both spellings, "--csv=" as well as an empty argument after --csv.
        if (value.empty())
            throw LinkTestOptionError(std::string(option) + ": empty value");
        if (target) {
            *target = value;
        } else {
            setMode(LinkTestMode::Sweep);
            options.sweep = parseSweep(value);
        }
    }
    return options;
}

// Changes one setting and leaves the others alone. The keying wait is the CTS timeout of the
// handshake. An unknown name changes nothing, so names must be checked beforehand.
void applySweepValue(LinkTestSettings& settings, const SweepRange& range, std::uint32_t value) {
    const Milliseconds ms(value);
    if (range.name == "pause")
        settings.pause = ms;
    else if (range.name == "length")
        settings.payloadLength = static_cast<std::uint16_t>(value);
    else if (range.name == "turnaround")
        settings.turnaround = ms;
    else if (range.name == "keying-wait")
        settings.handshake.ctsTimeout = ms;
}

std::string modeUsage() {
    return "Measuring the port and the modem:\n"
           "  --calibrate              measure the floor through a loopback plug (TxD-RxD,\n"
           "                           RTS-CTS) and keep it for this port\n"
           "  --profile                measure the far modem's datasheet figures (the far side\n"
           "                           runs --role echo --repeat)\n"
           "  --sweep NAME=FROM:TO:STEP  one link test per step; NAME is pause, length,\n"
           "                           turnaround or keying-wait (ms; length in bytes)\n"
           "  --repeat                 receiver or echo: serve test after test\n"
           "  -o FILE, --csv FILE, --png FILE  where results go\n"
           "  --calibration-dir DIR    where floors are kept (default $XDG_CONFIG_HOME/kl550r)\n";
}

}  // namespace eval
