#pragma once

// The codes of the target's packed pattern streams and track data, for the pattern packer, the
// track conversion, the validator and the decoder of converted files.

#include <cstdint>

namespace kv2px2 {

// Pattern stream events. Notes are even values from eventfirstnote up, two per semitone; a
// note with bit 0 set is followed by a command byte. Below the notes, bit 1 says that no
// command byte follows.
inline constexpr std::uint8_t eventend = 0;
inline constexpr std::uint8_t eventkeyon = 4;      // no new note, key on
inline constexpr std::uint8_t eventkeyoff = 8;     // no new note, key off
inline constexpr std::uint8_t eventfirstnote = 24; // lowest note, also a slide down
inline constexpr std::uint8_t eventlastnote = 184;
inline constexpr std::uint8_t eventslideup = 190; // above the highest note
inline constexpr std::uint8_t notecmdflag = 1;
inline constexpr std::uint8_t nocmdflag = 2;
// A duration byte lies from here up; the program's duration constant decides its meaning.
inline constexpr std::uint8_t firstduration = 192;
// Added to a command byte for the commands that do not restart the note.
inline constexpr std::uint8_t cmdnoteless = 128;

// Track data: pattern entries 1 to 127 (pattern p is p + 1), transposes from 128 up, and the
// end marker, followed by the restart offset.
inline constexpr std::uint8_t trackend = 0;
inline constexpr std::uint8_t tracktransposeflag = 0x80;

} // namespace kv2px2
