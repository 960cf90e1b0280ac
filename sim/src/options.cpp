/*
 * Turns command-line arguments into an Options value, or throws OptionError with a message for the
 * user. parseOptions splits each argument into a name and a value, finds the name in the setters()
 * table and lets that setter parse, range-check and store the value. A repeated option overwrites
 * the earlier one. Limits that tie several options together are checked after the loop, so the
 * order of the arguments does not matter for them.
 */
#include "sim/options.h"

#include <netdb.h>

#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

namespace sim {
namespace {

// Parses the whole of `text` as a number of type T within [low, high].
template <typename T>
T number(std::string_view option, std::string_view text, T low, T high) {
    T value{};
    const char* end = text.data() + text.size();
    // from_chars skips no leading spaces and accepts no plus sign, nor a minus sign for unsigned
    // types. It stops at the first character that does not fit, so "12x" parses as 12 but fails
    // the test of stop against end. A port of 70000 does not fit 16 bits and comes back as an
    // error.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The range test is negated on purpose: from_chars reads "nan" as a double, and every
    // comparison with NaN is false, so this form rejects it where value < low || value > high
    // would let it through.
    if (text.empty() || error != std::errc{} || stop != end || !(value >= low && value <= high)) {
        std::ostringstream message;
        // The unary plus promotes narrow integer types to int, so that the limits print as numbers
        // even for a one-byte T.
        message << option << ": '" << text << "' is not a number from " << +low << " to " << +high;
        throw OptionError(message.str());
    }
    return value;
}

// Bytes per second: "unlimited" (a byte takes no time on the air), a plain number, or a rate in
// baud with the suffix "baud" (ten bits a byte, as 8N1 frames take on a serial line).
double airRate(std::string_view option, std::string_view text) {
    constexpr std::string_view kBaud = "baud";
    // The modem divides by this rate to get its byte period, and dividing by infinity gives 0.
    if (text == "unlimited")
        return std::numeric_limits<double>::infinity();
    // The size must be greater, not equal, so a bare "baud" falls through to the plain number and
    // is refused there.
    if (text.size() > kBaud.size() && text.substr(text.size() - kBaud.size()) == kBaud) {
        // "9600baud" gives 9600 / 10 = 960. The limits of 10 and 1e8 baud are the plain form's 1
        // and 1e7 bytes per second, times ten.
        return number<double>(option, text.substr(0, text.size() - kBaud.size()), 10.0, 1e8) / 10.0;
    }
    return number<double>(option, text, 1.0, 1e7);
}

// AI_NUMERICHOST rules out name lookups, so a host name is refused without waiting for a name
// server. The call serves as a test: its result is freed and the text is returned unchanged.
std::string address(std::string_view option, std::string_view text) {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    // getaddrinfo needs a terminating null, which a string_view does not promise.
    const std::string host(text);
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        throw OptionError(std::string(option) + ": '" + host + "' is not a numeric IP address");
    }
    freeaddrinfo(found);
    return host;
}

// Takes whole milliseconds up to one minute. A text such as "1.5" is refused, because integer
// parsing stops at the dot.
std::chrono::milliseconds millis(std::string_view option, std::string_view text) {
    return std::chrono::milliseconds(number<int>(option, text, 0, 60'000));
}

// "HIGH:LOW" in bytes, or "off".
void ctsFlow(ModemConfig& modem, std::string_view option, std::string_view text) {
    if (text == "off") {
        // A high-water mark of 0 is what Modem::checkFlowControl takes as "off".
        modem.ctsHighWater = 0;
        modem.ctsLowWater = 0;
        return;
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        throw OptionError(std::string(option) + ": '" + std::string(text) +
                          "' is neither HIGH:LOW (bytes) nor off");
    // HIGH starts at 1 because 0 means off. LOW may be 0, and CTS then returns once the buffer is
    // empty. "3000:1000" sets the marks to 3000 and 1000. How they relate to each other and to the
    // buffer is left to checkModem, since --tx-buffer may come later on the command line.
    modem.ctsHighWater = number<std::size_t>(option, text.substr(0, colon), 1, 1 << 20);
    modem.ctsLowWater = number<std::size_t>(option, text.substr(colon + 1), 0, 1 << 20);
}

using Setter = std::function<void(Options&, std::string_view option, std::string_view value)>;

// Built on the first call and kept from then on. The keys are views of string literals, which live
// as long as the program. Setters get the option's name for their error messages. A new option
// needs an entry here and a line in usage().
const std::map<std::string_view, Setter>& setters() {
    static const std::map<std::string_view, Setter> kSetters = {
        {"--port-a",
         [](Options& o, auto option, auto value) {
             // 0 is allowed: binding to it makes the system choose a free port.
             o.config.portA = number<std::uint16_t>(option, value, 0, 65535);
         }},
        {"--port-b",
         [](Options& o, auto option, auto value) {
             o.config.portB = number<std::uint16_t>(option, value, 0, 65535);
         }},
        {"--port-loopback",
         [](Options& o, auto option, auto value) {
             o.config.portLoopback = number<std::uint16_t>(option, value, 0, 65535);
         }},
        {"--loopback",
         [](Options& o, auto option, auto value) {
             // Reached for the "--loopback=MS" spelling; parseOptions deals with the bare option
             // itself.
             o.config.loopbackDelay =
                 std::chrono::milliseconds(number<int>(option, value, 0, 60'000));
         }},
        {"--bind", [](Options& o, auto option,
                      auto value) { o.config.bindAddress = address(option, value); }},
        {"--keying-delay",
         [](Options& o, auto option, auto value) {
             o.config.link.modem.keyingDelay =
                 std::chrono::milliseconds(number<int>(option, value, 0, 60'000));
         }},
        {"--keying-jitter",
         [](Options& o, auto option, auto value) {
             o.config.link.modem.keyingJitter = millis(option, value);
         }},
        {"--tx-buffer",
         [](Options& o, auto option, auto value) {
             // At least 1, because with a size of 0 Modem::acceptFromPc would drop every byte as
             // not fitting. The upper limit is 1048576 bytes.
             o.config.link.modem.transmitBufferSize =
                 number<std::size_t>(option, value, 1, 1 << 20);
         }},
        {"--cts-flow",
         [](Options& o, auto option, auto value) { ctsFlow(o.config.link.modem, option, value); }},
        {"--carrier-hold",
         [](Options& o, auto option, auto value) {
             o.config.link.modem.carrierHold = millis(option, value);
         }},
        {"--turnaround",
         [](Options& o, auto option, auto value) {
             o.config.link.modem.turnaround = millis(option, value);
         }},
        {"--air-rate", [](Options& o, auto option,
                          auto value) { o.config.link.modem.airRate = airRate(option, value); }},
        {"--serial-rate",
         [](Options& o, auto option, auto value) {
             if (value != "line" && value != "unlimited")
                 throw OptionError(std::string(option) + ": '" + std::string(value) +
                                   "' is neither line nor unlimited");
             // With "unlimited" this is false, and Modem::serialNanoseconds then returns 0 for a
             // character.
             o.config.link.modem.pacedSerialSide = value == "line";
         }},
        {"--loss",
         [](Options& o, auto option, auto value) {
             o.config.link.lossRate = number<double>(option, value, 0.0, 1.0);
         }},
        {"--ber",
         [](Options& o, auto option, auto value) {
             // The full range is accepted here; together with --burst, checkChannel may still
             // refuse the rate.
             o.config.link.bitErrorRate = number<double>(option, value, 0.0, 1.0);
         }},
        {"--burst",
         [](Options& o, auto option, auto value) {
             o.config.link.burstLength = number<double>(option, value, 1.0, 1e9);
         }},
        {"--seed",
         [](Options& o, auto option, auto value) {
             // The complement of zero is the largest 64-bit value, so any unsigned 64-bit number
             // will do.
             o.config.link.seed = number<std::uint64_t>(option, value, 0, ~std::uint64_t{0});
         }},
        {"--log",
         [](Options& o, auto option, auto value) {
             // "--log=" with nothing after it arrives here as an empty value.
             if (value.empty())
                 throw OptionError(std::string(option) + ": empty file name");
             o.logPath = value;
         }},
    };
    return kSetters;
}

// A burst channel must be able to reach its bit error rate: its bad state flips half the bits,
// and enters often enough only below a limit that depends on the burst length.
void checkChannel(const LinkConfig& link) {
    // By the bound in the message, bursts of 1 byte allow a rate of up to 1 / 4 = 0.25, and bursts
    // of 4 bytes up to 4 / 10 = 0.4.
    const ChannelConfig channel{link.lossRate, link.bitErrorRate, link.burstLength, link.seed};
    if (link.burstLength > 0.0 && goodToBadProbability(channel) > 1.0) {
        throw OptionError("--ber: " + std::to_string(link.bitErrorRate) +
                          " is too high for bursts of " + std::to_string(link.burstLength) +
                          " bytes (at most L / (2 (L + 1)))");
    }
}

// The modem's figures must fit together: a key-up cannot take less than no time, and CTS
// flow control needs its marks inside the buffer, the low one below the high one.
void checkModem(const ModemConfig& modem) {
    // Equal values pass: 20 ms with a jitter of 20 ms gives key-ups from 0 to just under 40 ms.
    // The counts are in nanoseconds, so dividing by 1'000'000 gives the milliseconds shown.
    if (modem.keyingJitter > modem.keyingDelay) {
        throw OptionError("--keying-jitter: a spread of " +
                          std::to_string(modem.keyingJitter.count() / 1'000'000) +
                          " ms is more than the keying delay of " +
                          std::to_string(modem.keyingDelay.count() / 1'000'000) + " ms");
    }
    // The modem stops taking bytes at the buffer size, so a higher mark would never be reached. An
    // equal mark is fine: CTS then drops with the byte that fills the buffer.
    if (modem.ctsHighWater > modem.transmitBufferSize) {
        throw OptionError("--cts-flow: the high-water mark " + std::to_string(modem.ctsHighWater) +
                          " is above the transmit buffer of " +
                          std::to_string(modem.transmitBufferSize) + " bytes");
    }
    // The low mark does not matter while flow control is off. Equal marks are refused because the
    // next byte to leave the buffer would release CTS again at once.
    if (modem.ctsHighWater > 0 && modem.ctsLowWater >= modem.ctsHighWater) {
        throw OptionError("--cts-flow: the low-water mark " + std::to_string(modem.ctsLowWater) +
                          " is not below the high-water mark " +
                          std::to_string(modem.ctsHighWater));
    }
}

}  // namespace

Options parseOptions(std::span<const std::string_view> arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view option = arguments[i];
        // Help does not end the parsing, so a bad argument after it still throws. This test comes
        // before the split at "=", so "--help=x" ends up as an unknown option.
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        std::string_view value;
        bool hasValue = false;
        // Splits at the first "=", so the value may contain more of them: "--log=a=b" gives the
        // file name "a=b".
        if (const auto equals = option.find('='); equals != std::string_view::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            hasValue = true;
        }
        // The loopback port's delay is optional, so only its "=" spelling takes one.
        if (option == "--loopback" && !hasValue) {
            // In "--loopback 5" the 5 is therefore not a delay but the next argument, which is
            // refused as an unknown option.
            options.config.loopbackDelay = Duration{0};
            continue;
        }
        const auto setter = setters().find(option);
        if (setter == setters().end()) {
            throw OptionError("unknown option '" + std::string(option) + "'");
        }
        if (!hasValue) {
            if (i + 1 == arguments.size()) {
                throw OptionError(std::string(option) + " needs a value");
            }
            // The next argument is consumed whatever it looks like, even if it starts with dashes,
            // and the loop then goes on after it.
            value = arguments[++i];
        }
        setter->second(options, option, value);
    }
    // These checks also cover defaults: with the documented keying delay of 20 ms,
    // "--keying-jitter 30" alone is refused.
    checkChannel(options.config.link);
    checkModem(options.config.link.modem);
    return options;
}

// The defaults and limits in this text are written by hand and must be changed along with the
// Options defaults and the setters.
std::string usage(std::string_view program) {
    return "Usage: " + std::string(program) +
           " [options]\n"
           "Simulates two KL-550-R radio modems, A and B, linked by radio. Each modem's serial\n"
           "side is an RFC 2217 port; the URLs are printed at start-up, one line each:\n"
           "  COM-A: rfc2217://127.0.0.1:PORT\n"
           "  COM-B: rfc2217://127.0.0.1:PORT\n"
           "Ctrl-C ends the simulator.\n"
           "\n"
           "Options:\n"
           "  --port-a PORT         TCP port of modem A (default 0: a free port)\n"
           "  --port-b PORT         TCP port of modem B (default 0: a free port)\n"
           "  --bind ADDR           numeric address to listen on (default 127.0.0.1)\n"
           "  --keying-delay MS     from RTS on to CTS on, in milliseconds (default 20)\n"
           "  --keying-jitter MS    each key-up takes the keying delay plus a spread drawn\n"
           "                        uniformly from -MS to +MS (at most the keying delay;\n"
           "                        seeded with --seed; default 0)\n"
           "  --tx-buffer BYTES     the modem's transmit buffer; more is dropped (default 4096)\n"
           "  --cts-flow HIGH:LOW   CTS drops when the transmit buffer holds HIGH bytes and\n"
           "                        rises again at LOW or fewer; off: the modem drops what\n"
           "                        does not fit (default off)\n"
           "  --carrier-hold MS     the carrier (the far side's DCD) stays on MS after the\n"
           "                        last byte (default 0)\n"
           "  --turnaround MS       the receiver is deaf for MS after its own transmission\n"
           "                        ends; what arrives then is lost (default 0)\n"
           "  --air-rate RATE       radio speed in bytes per second, e.g. 9600baud, or unlimited\n"
           "                        (default 960, which is 9600baud)\n"
           "  --serial-rate line    the modems' serial sides carry characters at the rate of\n"
           "                        the client's line settings (9600 8N1: 960 per second),\n"
           "                        as a UART does; unlimited: at once, to measure a\n"
           "                        client's own overhead (default line)\n"
           "  --loss RATE           share of bytes lost on the air, 0 to 1 (default 0)\n"
           "  --ber RATE            share of bits flipped on the air, 0 to 1 (default 0)\n"
           "  --burst LEN           bit errors come in bursts of LEN bytes on average\n"
           "                        (Gilbert-Elliott channel; --ber is the long-run rate)\n"
           "  --seed N              seed of the channel's generator and of the key-up\n"
           "                        spreads (default 1)\n"
           "  --loopback[=MS]       add a port with a loopback plug (TxD to RxD, RTS to CTS,\n"
           "                        DTR to DSR and DCD), echoing after MS milliseconds\n"
           "                        (default 0); its URL is printed as COM-L: ...\n"
           "  --port-loopback PORT  TCP port of the loopback port (default 0: a free port)\n"
           "  --log FILE            log line changes and bytes with millisecond timestamps\n"
           "  --help                show this text\n";
}

}  // namespace sim
