#pragma once

#include <cstdint>
#include <span>

namespace kv2px2 {

// Byte helpers over in-memory streams. Reading past the end throws ShortRead, which the
// song reader turns into its "truncated" message.

struct ShortRead {};

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }
    // Copies count bytes into dest, or throws ShortRead and copies nothing.
    void readblock(std::uint8_t* dest, std::size_t count);
    std::uint8_t byte();

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

} // namespace kv2px2
