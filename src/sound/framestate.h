#pragma once

#include <array>
#include <cstdint>

namespace kv2px2 {

// What the sound chip's registers hold during one 50 Hz frame: a player writes one of these
// per frame, the chip model (sound/soundchip.h) turns it into that frame's samples. The fields
// are the registers' own widths; bits above a register's width are ignored, as the chip has no
// place for them.

inline constexpr int chipvoices = 3;

// The voice control register's bits.
namespace controlbit {
enum : std::uint8_t {
    gate = 0x01,      // envelope: attack/decay/sustain while set, release after
    sync = 0x02,      // hard sync to the previous voice (voice 1 to voice 3)
    ring = 0x04,      // triangle ring-modulated by the previous voice
    test = 0x08,      // oscillator held at zero, noise register reset
    triangle = 0x10,
    sawtooth = 0x20,
    pulse = 0x40,
    noise = 0x80,
};
} // namespace controlbit

// The filter mode bits.
namespace filtermode {
enum : std::uint8_t { lowpass = 0x01, bandpass = 0x02, highpass = 0x04 };
} // namespace filtermode

inline constexpr std::uint16_t pulsewidthmask = 0x0FFF;  // 12 bits
inline constexpr std::uint16_t cutoffmask = 0x07FF;      // 11 bits
inline constexpr std::uint8_t nibblemask = 0x0F;         // resonance, volume, each rate

struct VoiceState {
    std::uint16_t frequency = 0;     // the oscillator's step per clock cycle, of 2^24
    std::uint16_t pulsewidth = 0;    // 12 bits
    std::uint8_t control = 0;        // controlbit
    std::uint8_t attackdecay = 0;    // attack rate in the high nibble, decay rate in the low
    std::uint8_t sustainrelease = 0; // sustain level in the high nibble, release rate in the low
};

struct FilterState {
    std::uint16_t cutoff = 0;     // 11 bits
    std::uint8_t resonance = 0;   // 4 bits
    std::uint8_t routing = 0;     // bit n set: voice n+1 goes through the filter
    std::uint8_t mode = 0;        // filtermode, summed where several are set
};

struct FrameState {
    std::array<VoiceState, chipvoices> voices{};
    FilterState filter{};
    std::uint8_t volume = 0;      // master volume, 4 bits
};

} // namespace kv2px2
