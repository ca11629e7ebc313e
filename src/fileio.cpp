/*
 * Reads forward through a byte span, checking each request against what remains before the
 * position moves.
 */
#include "fileio.h"

#include <cstring>

namespace kv2px2 {

void ByteReader::readblock(std::uint8_t* dest, std::size_t count) {
    if (count > remaining()) throw ShortRead{};
    // An empty span may have a null data pointer, which memcpy must not get even for zero bytes.
    if (count > 0) std::memcpy(dest, data_.data() + pos_, count);
    pos_ += count;
}

std::uint8_t ByteReader::byte() {
    std::uint8_t b = 0;
    readblock(&b, 1);
    return b;
}

} // namespace kv2px2
