/*
 * Turns the bytes held into text, reading each one as a Windows-1252 character.
 */
#include "pending_transmit.h"

#include "cp1252.h"

namespace app {

QString PendingTransmit::text() const {
    std::u32string characters;
    for (std::uint8_t byte : bytes_)
        characters.push_back(cp1252::toUnicode(byte));
    return QString::fromStdU32String(characters);
}

}  // namespace app
