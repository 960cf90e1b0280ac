/*
 * Decodes the queued bytes to UTF-16, oldest first, and leaves the queue as it is.
 */
#include "pending_transmit.h"

#include "cp1252.h"

namespace app {

std::u16string PendingTransmit::text() const {
    std::u16string characters;
    for (std::uint8_t byte : bytes_)
        characters.push_back(static_cast<char16_t>(cp1252::toUnicode(byte)));
    return characters;
}

}  // namespace app
