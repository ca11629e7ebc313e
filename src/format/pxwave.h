#pragma once

// The codes of the target's wave table entries that the conversion writes and the listing and
// the report read back (left values; the jump is pxtablejump).

#include <cstdint>

namespace kv2px2 {

// Up to here a waveform, with the note in the right value.
inline constexpr std::uint8_t pxlastwaveform = 143;
// A delay entry of d frames holds d + pxdelaybase; only delays 2 to 47 fit below the vibratos.
inline constexpr std::uint8_t pxdelaybase = 142;
inline constexpr int pxfirstdelay = 2;
inline constexpr int pxlastdelay = 47;
// Vibrato entries: the speed table left value minus pxvibratooffset, wrapping in 8 bits.
inline constexpr std::uint8_t pxfirstvibrato = 192;
inline constexpr int pxvibratooffset = 64;
// Slide entries: pxfirstslide plus the speed's high byte, the low byte on the right.
inline constexpr std::uint8_t pxfirstslide = 224;
inline constexpr int pxfastestslide = 0x1eff;

// The lowest note of the source's numbering that the target plays; octave 0 it cannot.
inline constexpr std::uint8_t pxlowestnote = 108;

} // namespace kv2px2
