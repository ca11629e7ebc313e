#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kv2px2 {

// A WAV file of the chip's samples: 44,100 Hz, mono, 16-bit PCM, a RIFF header of 44 bytes
// and the samples little-endian after it. The header states the length, so a writer that
// streams knows the number of samples first: it writes wavheader(count), then each block of
// samples as appendwavsamples turns it into bytes.

inline constexpr std::size_t wavheadersize = 44;
// The most samples whose sizes the header's 32-bit fields can state.
inline constexpr std::uint32_t wavmaxsamples = (0xFFFFFFFFu - (wavheadersize - 8)) / 2;

using WavHeader = std::array<std::uint8_t, wavheadersize>;

// Throws std::length_error beyond wavmaxsamples.
WavHeader wavheader(std::uint32_t samplecount);

void appendwavsamples(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out);

} // namespace kv2px2
