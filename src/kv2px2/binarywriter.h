#pragma once

#include <cstdint>
#include <vector>

namespace kv2px2 {

struct SourceSong;
struct TargetSong;
class Console;

// Run-length packer of the binary song file: a byte 191 introduces a record of
// (191, value, count) for count copies of value.
class Packer {
public:
    void writepackedbyte(std::uint8_t c);
    void writepackedblock(const std::uint8_t* data, int count);
    // Writes a run still pending at the end of the stream.
    void flush();
    const std::vector<std::uint8_t>& bytes() const { return out_; }

private:
    std::vector<std::uint8_t> out_;
    int prevwritebyte_ = 256; // no byte yet: equals no byte value
    int blocklen_ = 0;
};

inline constexpr int pxsongstreamsize = 31977;
// Starts a record of (runmarker, value, count) in the packed file.
inline constexpr std::uint8_t runmarker = 191;

// Pads the command names and packs the whole song image.
std::vector<std::uint8_t> writepxbinary(TargetSong& px, const SourceSong& song, Console& console);

} // namespace kv2px2
