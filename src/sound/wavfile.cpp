/*
 * Fills the header field by field at fixed byte offsets, and turns samples into the bytes that
 * follow it. Both split values by shifting, so the machine's byte order does not matter. No state
 * links the two: the count given for the header must match the samples appended.
 */
#include "sound/wavfile.h"

#include <stdexcept>

#include "sound/soundchip.h"

namespace kv2px2 {

namespace {

constexpr std::uint16_t pcmformat = 1;
constexpr std::uint16_t channels = 1;
constexpr std::uint16_t bytespersample = 2;

void putword(WavHeader& header, std::size_t at, std::uint16_t value) {
    header[at] = static_cast<std::uint8_t>(value & 0xFF);
    header[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putlong(WavHeader& header, std::size_t at, std::uint32_t value) {
    putword(header, at, static_cast<std::uint16_t>(value & 0xFFFF));
    putword(header, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// The array bound admits only four-character literals; their closing zero is not written.
void puttag(WavHeader& header, std::size_t at, const char (&tag)[5]) {
    for (std::size_t i = 0; i < 4; ++i) header[at + i] = static_cast<std::uint8_t>(tag[i]);
}

} // namespace

WavHeader wavheader(std::uint32_t samplecount) {
    if (samplecount > wavmaxsamples) throw std::length_error("more samples than a WAV file can hold");
    // The check above keeps this product, and the sum with 36 below, from wrapping.
    const std::uint32_t databytes = samplecount * bytespersample;
    WavHeader header{};
    puttag(header, 0, "RIFF");
    // Counts the bytes after this field: 882 samples give 36 + 1764 = 1800.
    putlong(header, 4, static_cast<std::uint32_t>(wavheadersize - 8) + databytes);
    puttag(header, 8, "WAVE");
    puttag(header, 12, "fmt ");
    putlong(header, 16, 16);  // the format chunk's size
    putword(header, 20, pcmformat);
    putword(header, 22, channels);
    putlong(header, 24, chipsamplerate);
    putlong(header, 28, chipsamplerate * channels * bytespersample);
    putword(header, 32, channels * bytespersample);
    putword(header, 34, 16);  // bits per sample
    puttag(header, 36, "data");
    putlong(header, 40, databytes);
    return header;
}

void appendwavsamples(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out) {
    out.reserve(out.size() + samples.size() * bytespersample);
    for (const std::int16_t sample : samples) {
        // The conversion is modulo 2^16, so -2 becomes 0xFFFE and goes out as FE, FF.
        const auto bits = static_cast<std::uint16_t>(sample);
        out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
        out.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
}

} // namespace kv2px2
