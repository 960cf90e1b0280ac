/*
 * Throws CommError with a message built from a format, the OS error number and the system's text
 * for it.
 */
#include "comm/comm_error.h"

#include <vector>

#include "comm/device.h"

namespace comm {

namespace {

// Fills "%s" and "%d" placeholders in order with the given texts; "%%" is a percent sign.
std::string fill(const std::string& format, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const char kind = format[i + 1];
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
            // The letter does not choose the argument: both kinds take the next one in order. A
            // placeholder left without an argument is copied as it stands.
            if ((kind == 's' || kind == 'd') && next < args.size()) {
                out += args[next++];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

void raiseCommError(CommErrorKind kind, const std::string& format, int osError) {
    throw CommError(fill(format, {std::to_string(osError), systemErrorText(osError)}), kind,
                    osError);
}

// Here `firstArg` fills the first placeholder: "%s: error %d" with "COM1" and 5 gives "COM1: error
// 5", and the unused system text is dropped.
void raiseCommError(CommErrorKind kind, const std::string& format, const std::string& firstArg,
                    int osError) {
    throw CommError(fill(format, {firstArg, std::to_string(osError), systemErrorText(osError)}),
                    kind, osError);
}

}  // namespace comm
