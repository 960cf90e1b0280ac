// Short ways to write trace events at whole or fractional milliseconds in test tables.
#pragma once

#include <cstdint>
#include <vector>

#include "comm/trace.h"

namespace evaltest {

using comm::TraceEvent;
using comm::TraceKind;

// Stamps are whole nanoseconds: 2.5 ms becomes 2500000, and the cast cuts off any remainder
// instead of rounding.
inline TraceEvent at(double ms, TraceKind kind, std::uint8_t value = 0) {
    return {std::int64_t(ms * 1e6), kind, value};
}
inline TraceEvent rts(double ms, bool on) {
    return at(ms, TraceKind::Rts, on);
}
inline TraceEvent cts(double ms, bool on) {
    return at(ms, TraceKind::Cts, on);
}
inline TraceEvent sent(double ms, char byte = 'x') {
    // A plain char may be signed; the cast keeps bytes from 0x80 up as 128 to 255.
    return at(ms, TraceKind::ByteSent, std::uint8_t(byte));
}
inline TraceEvent received(double ms, char byte = 'y') {
    return at(ms, TraceKind::ByteReceived, std::uint8_t(byte));
}
inline TraceEvent lineError(double ms, comm::LineErrorKind kind) {
    // The number of the error kind travels in the field that holds the byte or the level in other
    // events.
    return at(ms, TraceKind::LineError, std::uint8_t(kind));
}

}  // namespace evaltest
