// The character format of an asynchronous serial line and the characters a receiving UART makes
// of what it hears.
#pragma once

#include <cstdint>

namespace sim {

enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : std::uint8_t { One, OneAndHalf, Two };

struct LineFormat {
    std::uint32_t baud = 9600;
    std::uint8_t dataBits = 8;  // 5 to 8
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;

    bool operator==(const LineFormat&) const = default;
};

/// The serial side of a KL-550-R: 9600 baud, 8 data bits, no parity, one stop bit.
inline constexpr LineFormat kModemLineFormat{};

/// Rates a simulated UART can be set to; others are refused.
inline constexpr std::uint32_t kMinBaud = 50;
inline constexpr std::uint32_t kMaxBaud = 16'000'000;

/// One character as a receiving UART reports it.
struct ReceivedChar {
    std::uint8_t value = 0;
    bool framingError = false;
    bool parityError = false;
    bool breakDetected = false;

    bool operator==(const ReceivedChar&) const = default;
};

}  // namespace sim
