/*
 * Turns the command line of a link test into a LinkTestOptions value or throws
 * LinkTestOptionError. parseLinkTestOptions walks the arguments once: setFlag takes the options
 * without a value, and the others go through the valueSetters table, whose lambdas check the text
 * and store it. Rules that span several options are checked after the walk, because options may
 * come in any order. linkTestUsage does not read the table, so a changed option, range or default
 * has to be changed in its text as well.
 */
#include "eval/link_test_options.h"

#include <charconv>
#include <functional>
#include <map>

namespace eval {
namespace {

// Parses the whole of `text` as a whole number within [low, high].
std::uint32_t number(std::string_view option, std::string_view text, std::uint32_t low,
                     std::uint32_t high) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars skips no blanks, takes no sign for an unsigned type, and reports a value too big
    // for 32 bits as an error instead of wrapping. Comparing stop with end rejects trailing
    // characters: "12x" yields 12 but stops one character early. Both bounds are inclusive.
    if (text.empty() || error != std::errc{} || stop != end || value < low || value > high) {
        throw LinkTestOptionError(std::string(option) + ": '" + std::string(text) +
                                  "' is not a number from " + std::to_string(low) + " to " +
                                  std::to_string(high));
    }
    return value;
}

// Accepts 0 to 600'000 ms, that is up to ten minutes; 0 is a valid time here.
Milliseconds milliseconds(std::string_view option, std::string_view text) {
    return Milliseconds(number(option, text, 0, 600'000));
}

// Compares with roleKey, so reading a role and printing it share one spelling, and the match is
// exact. A new role needs an entry in this candidate list and in the message below.
LinkRole role(std::string_view option, std::string_view text) {
    for (LinkRole candidate : {LinkRole::Sender, LinkRole::Echo, LinkRole::Receiver}) {
        if (text == roleKey(candidate))
            return candidate;
    }
    throw LinkTestOptionError(std::string(option) + ": '" + std::string(text) +
                              "' is not sender, echo or receiver");
}

using Setter = std::function<void(LinkTestOptions&, std::string_view, std::string_view)>;

// Maps each option that takes a value to the code that stores it. The setter gets the option's
// name only to put it into error messages. The table is built on the first call and then reused;
// its keys view string literals, which outlive it.
const std::map<std::string_view, Setter>& valueSetters() {
    static const std::map<std::string_view, Setter> kSetters = {
        {"--port",
         [](LinkTestOptions& o, auto option, auto value) {
             if (value.empty())
                 throw LinkTestOptionError(std::string(option) + ": empty device name");
             o.port = value;
         }},
        {"--role", [](LinkTestOptions& o, auto option,
                      auto value) { o.settings.role = role(option, value); }},
        {"--frames", [](LinkTestOptions& o, auto option,
                        auto value) { o.settings.frames = number(option, value, 1, 100'000'000); }},
        {"--length",
         [](LinkTestOptions& o, auto option, auto value) {
             // number throws for a length outside kMinPayload to kMaxPayload before the cast runs,
             // so narrowing to 16 bits loses nothing while kMaxPayload stays at or below 65535.
             o.settings.payloadLength =
                 static_cast<std::uint16_t>(number(option, value, kMinPayload, kMaxPayload));
         }},
        {"--pause", [](LinkTestOptions& o, auto option,
                       auto value) { o.settings.pause = milliseconds(option, value); }},
        {"--timeout",
         [](LinkTestOptions& o, auto option, auto value) {
             // This time is given in seconds, not milliseconds, from 1 up to 86'400, which is one
             // day.
             o.settings.idleTimeout = std::chrono::seconds(number(option, value, 1, 86'400));
         }},
        {"--turnaround", [](LinkTestOptions& o, auto option,
                            auto value) { o.settings.turnaround = milliseconds(option, value); }},
        {"--release",
         [](LinkTestOptions& o, auto option, auto value) {
             o.settings.handshake.releaseDelay = milliseconds(option, value);
         }},
        {"--cts-timeout",
         [](LinkTestOptions& o, auto option, auto value) {
             o.settings.handshake.ctsTimeout = milliseconds(option, value);
         }},
        {"--echo-timeout",
         [](LinkTestOptions& o, auto option, auto value) {
             o.settings.echoTimeout = milliseconds(option, value);
         }},
    };
    return kSetters;
}

// Returns false and leaves the options untouched when the argument is no bare flag, which sends
// the caller on to the value options. The whole argument is compared, so "--json=1" does not match
// and ends as unknown option '--json'.
bool setFlag(LinkTestOptions& options, std::string_view option) {
    if (option == "--help" || option == "-h") {
        options.help = true;
    } else if (option == "--version") {
        options.version = true;
    } else if (option == "--json") {
        options.json = true;
    } else if (option == "--echo") {
        options.settings.awaitEcho = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

LinkTestOptions parseLinkTestOptions(std::span<const std::string_view> arguments) {
    LinkTestOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view option = arguments[i];
        if (setFlag(options, option))
            continue;
        std::string_view value;
        // Only the first '=' splits, so a value may contain others: "--port=a=b" gives the value
        // "a=b". The position is kept because it decides below whether the value still has to be
        // fetched.
        const auto equals = option.find('=');
        if (equals != std::string_view::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
        }
        const auto setter = valueSetters().find(option);
        if (setter == valueSetters().end())
            throw LinkTestOptionError("unknown option '" + std::string(option) + "'");
        // After an '=' the value is already there, even if empty, and the setter judges it.
        // Otherwise the next argument is consumed; the increment keeps the loop from reading it as
        // an option.
        if (equals == std::string_view::npos) {
            if (i + 1 == arguments.size())
                throw LinkTestOptionError(std::string(option) + " needs a value");
            value = arguments[++i];
        }
        // An option given twice is no error: its setter runs again and the later value replaces
        // the earlier one.
        setter->second(options, option, value);
    }
    // This waits until the loop has ended, since --port, --help or --version may be the last
    // argument.
    if (options.port.empty() && !options.help && !options.version)
        throw LinkTestOptionError("--port is missing");
    // Only a sender waits for answers; a receiver or echo given --echo would quietly ignore it.
    if (options.settings.awaitEcho && options.settings.role != LinkRole::Sender) {
        throw LinkTestOptionError("--echo is for the sender; with --role " +
                                  std::string(roleKey(options.settings.role)) +
                                  " leave it out (to answer frames, use --role echo)");
    }
    return options;
}

// The ranges and defaults in this text are written out by hand, for instance 8 to 1024 for the
// payload; nothing ties them to kMinPayload, kMaxPayload or the settings' initial values.
std::string linkTestUsage(std::string_view program) {
    return "Usage: " + std::string(program) +
           " --port DEVICE [options]\n"
           "Measures a radio link with numbered test frames: packet error rate, byte errors,\n"
           "key-up delay and, against an echo, the round trip. DEVICE is a tty path (on\n"
           "Windows a COM port such as COM3) or rfc2217://HOST:PORT. The line runs at 9600\n"
           "baud, 8N1; a station keys only once the other station's carrier (DCD) has\n"
           "dropped. The report says how the test ended (\"outcome\"); the exit status\n"
           "follows it: 0 completed (frames measured), 1 the port failed or its device was\n"
           "lost, 2 usage error, 3 nothing measured (no CTS, nothing received), 4 the\n"
           "end-of-test frame never came (PER a lower bound), 128+N ended by signal N\n"
           "(Ctrl-C: 130).\n"
           "\n"
           "Options:\n"
           "  --role ROLE          sender (default), echo or receiver\n"
           "  --frames N           frames the sender sends (default 100)\n"
           "  --length L           payload bytes per frame, 8 to 1024 (default 64)\n"
           "  --pause MS           sender: pause between frames (default 0)\n"
           "  --timeout S          receiver, echo: end after S seconds without a frame "
           "(default 10)\n"
           "  --echo               sender: the other side echoes; wait for each answer\n"
           "                       (only with --role sender)\n"
           "  --echo-timeout MS    sender: give up on an answer after MS (default 2000)\n"
           "  --turnaround MS      echo: pause before answering (default 50)\n"
           "  --cts-timeout MS     wait this long for CTS after RTS on (default 190)\n"
           "  --release MS         keep RTS on this long after the last byte (default 20)\n"
           "  --json               print the report as one JSON object\n"
           "  --help               show this text\n"
           "  --version            show the version\n";
}

}  // namespace eval
