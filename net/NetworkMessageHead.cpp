/*
 * Converts the frame head to and from its 13 bytes: flag at 0, command at 1, param at 5 and
 * bodyLength at 9. Encode and Decode must keep the same offsets, and neither checks the buffer's
 * size.
 */
#include "net/NetworkMessageHead.h"

#include "runtime/Exception.h"

namespace ModuleRuntime::Net {

void NetworkMessageHead::Encode(std::uint8_t* buffer) const {
    buffer[0] = flag;
    setUint(buffer, command, 1);
    setUint(buffer, param, 5);
    setUint(buffer, bodyLength, 9);
}

void NetworkMessageHead::Decode(const std::uint8_t* buffer) {
    flag = buffer[0];
    command = getUint(buffer, 1);
    param = getUint(buffer, 5);
    bodyLength = getUint(buffer, 9);
}

std::uint32_t NetworkMessageHead::getUint(const std::uint8_t* b, int offset) {
    // Assembled byte by byte, so the host's byte order and alignment do not matter: 01 02 00 00
    // gives 513. The casts keep the shift by 24 out of signed int.
    return static_cast<std::uint32_t>(b[offset]) | static_cast<std::uint32_t>(b[offset + 1]) << 8 |
           static_cast<std::uint32_t>(b[offset + 2]) << 16 | static_cast<std::uint32_t>(b[offset + 3]) << 24;
}

void NetworkMessageHead::setUint(std::uint8_t* b, std::uint32_t u, int offset) {
    b[offset] = static_cast<std::uint8_t>(u);
    b[offset + 1] = static_cast<std::uint8_t>(u >> 8);
    b[offset + 2] = static_cast<std::uint8_t>(u >> 16);
    b[offset + 3] = static_cast<std::uint8_t>(u >> 24);
}

void RawMessage::MergeFrom(const std::uint8_t*, std::size_t) { throw System::NotImplementedException(); }
void RawMessage::WriteTo(Bytes&) const { throw System::NotImplementedException(); }
int RawMessage::CalculateSize() const { throw System::NotImplementedException(); }

} // namespace ModuleRuntime::Net
