#pragma once

// Where two frame states of one frame differ, by kind: what a song's player and its file's
// player are held to agree in (the gate, the note's frequency, the waveform, the envelope) and
// the register-level differences that a conversion may leave (pulse width, the filter's cutoff,
// resonance, and its types and routing).

#include <array>
#include <cstdint>

#include "sound/framestate.h"

namespace kv2px2 {

// The filter's kinds count for a voice the filter takes on either side.
enum class FrameDifference : std::uint8_t {
    gate, frequency, waveform, envelope, pulsewidth, cutoff, resonance, filtertype
};
inline constexpr std::array<FrameDifference, 8> framedifferences = {
    FrameDifference::gate,       FrameDifference::frequency, FrameDifference::waveform,
    FrameDifference::envelope,   FrameDifference::pulsewidth, FrameDifference::cutoff,
    FrameDifference::resonance,  FrameDifference::filtertype};

inline const char* framedifferencename(FrameDifference kind) {
    constexpr std::array<const char*, framedifferences.size()> names = {
        "gate", "frequency", "waveform", "envelope", "pulse width", "cutoff", "resonance",
        "filter type"};
    return names[static_cast<std::size_t>(kind)];
}

// The kinds in which voice v's registers (or, for the filter, the filter's) differ, one bit
// each by the kind's number.
inline unsigned framedifferencesof(const FrameState& a, const FrameState& b, int v) {
    const VoiceState& x = a.voices[static_cast<std::size_t>(v)];
    const VoiceState& y = b.voices[static_cast<std::size_t>(v)];
    const auto bit = [](FrameDifference kind) { return 1u << static_cast<unsigned>(kind); };
    unsigned out = 0;
    if ((x.control & controlbit::gate) != (y.control & controlbit::gate)) out |= bit(FrameDifference::gate);
    if (x.frequency != y.frequency) out |= bit(FrameDifference::frequency);
    if ((x.control & ~controlbit::gate) != (y.control & ~controlbit::gate)) out |= bit(FrameDifference::waveform);
    if (x.attackdecay != y.attackdecay || x.sustainrelease != y.sustainrelease) out |= bit(FrameDifference::envelope);
    if ((x.pulsewidth & pulsewidthmask) != (y.pulsewidth & pulsewidthmask)) out |= bit(FrameDifference::pulsewidth);
    const FilterState& f = a.filter;
    const FilterState& g = b.filter;
    const bool routed = ((f.routing | g.routing) >> v & 1) != 0;
    if (routed) {
        if (f.cutoff != g.cutoff) out |= bit(FrameDifference::cutoff);
        if (f.resonance != g.resonance) out |= bit(FrameDifference::resonance);
        if (f.mode != g.mode || ((f.routing ^ g.routing) >> v & 1) != 0) {
            out |= bit(FrameDifference::filtertype);
        }
    }
    return out;
}

} // namespace kv2px2
