#include "fileio.h"

#include <cstring>

namespace kv2px2 {

void ByteReader::readblock(std::uint8_t* dest, std::size_t count) {
    if (count > remaining()) throw ShortRead{};
    if (count > 0) std::memcpy(dest, data_.data() + pos_, count);
    pos_ += count;
}

std::uint8_t ByteReader::byte() {
    std::uint8_t b = 0;
    readblock(&b, 1);
    return b;
}

namespace {

int writele(ByteWriter& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return 1;
}

std::uint32_t readle(ByteReader& in, int bytes) {
    std::uint8_t b[4] = {};
    in.readblock(b, static_cast<std::size_t>(bytes));
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | b[i];
    return value;
}

std::uint32_t readbe(ByteReader& in, int bytes) {
    std::uint8_t b[4] = {};
    in.readblock(b, static_cast<std::size_t>(bytes));
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | b[i];
    return value;
}

} // namespace

int fwrite8(ByteWriter& out, std::uint32_t value) { return writele(out, value, 1); }
int fwritele16(ByteWriter& out, std::uint32_t value) { return writele(out, value, 2); }
int fwritele32(ByteWriter& out, std::uint32_t value) { return writele(out, value, 4); }

std::uint32_t fread8(ByteReader& in) { return in.byte(); }
std::uint32_t freadle16(ByteReader& in) { return readle(in, 2); }
std::uint32_t freadle32(ByteReader& in) { return readle(in, 4); }
std::uint32_t freadhe16(ByteReader& in) { return readbe(in, 2); }
std::uint32_t freadhe32(ByteReader& in) { return readbe(in, 4); }

} // namespace kv2px2
