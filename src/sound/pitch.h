#pragma once

// What both players share below the songs: the frequency register value of each note, and the
// vibrato's swing. Notes are numbered from C-0 (0) up, twelve to the octave, as the two trackers
// number them; the register value is the oscillator's step per chip cycle (of 2^24) for equal
// temperament with A-4 (note 57) at 440 Hz on the PAL clock.

#include <array>
#include <cstdint>

namespace kv2px2 {

inline constexpr int notesperoctave = 12;
inline constexpr int playablenotes = 96; // C-0 to B-7

// Octave 7's register values; each octave below halves them, rounded. B-7 (3951 Hz) lies above
// the highest frequency the register holds on the PAL clock, so it takes the highest value.
inline constexpr std::array<std::uint32_t, notesperoctave> topoctave = {
    35641, 37760, 40005, 42384, 44904, 47574, 50403, 53401, 56576, 59940, 63504, 67280};

// The register value of note (clamped to C-0 .. B-7).
constexpr std::uint16_t notefrequency(int note) {
    if (note < 0) note = 0;
    if (note >= playablenotes) note = playablenotes - 1;
    const int below = 7 - note / notesperoctave;
    std::uint32_t v = topoctave[static_cast<std::size_t>(note % notesperoctave)];
    if (below > 0) v = (v + (1u << (below - 1))) >> below;
    return static_cast<std::uint16_t>(v > 0xFFFF ? 0xFFFF : v);
}

// A vibrato swings the frequency up and down by depth each frame, turning every speed frames,
// starting halfway up so that it swings around the note. Both trackers' vibratos are this one
// swing; they differ only in where speed and depth come from and when it starts.
struct VibratoSwing {
    int offset = 0;
    int counter = 0;
    int direction = 1;
    bool started = false;

    void restart() { *this = VibratoSwing{}; }
    // One frame; the offset to add to the frequency.
    int step(int speed, int depth) {
        if (speed <= 0) return offset;
        if (!started) {
            started = true;
            counter = speed / 2;
        }
        offset += direction * depth;
        if (++counter >= speed) {
            counter = 0;
            direction = -direction;
        }
        return offset;
    }
};

// The frequency with an offset, held within the register.
constexpr std::uint16_t clampfrequency(int value) {
    return static_cast<std::uint16_t>(value < 0 ? 0 : value > 0xFFFF ? 0xFFFF : value);
}

} // namespace kv2px2
