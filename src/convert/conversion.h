#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "convert/rowlist.h"
#include "song/sourcesong.h"

namespace kv2px2 {

// What sets the two programs apart inside the shared engine.
struct ProgramSettings {
    const char* program;      // name in the usage text
    int durationconstant;     // packed duration byte is (durationconstant - d) mod 256
    bool keeplengths;         // pxtracklen and pxpattlen are kept
    int longestduration() const { return durationconstant + 64; }
    int shortestduration() const { return durationconstant + 1; }
};

inline constexpr ProgramSettings binarysettings{"kv2px2", 1, false};
inline constexpr ProgramSettings sourcesettings{"kv2px2src", 2, true};

inline constexpr int defaultmaxdur = 65;
// The tempo of a row that no song reaches, which the tracing never recorded.
inline constexpr int untracedrowtempo = 6;

// How the songs are played to learn their tempos: only the frames in which something can change
// (the programs), or every frame (the reference that the first is held to).
enum class Tracer { rowdriven, byframe };

using RowTable = std::array<std::array<std::uint8_t, patternrows>, maxpatterns>;

// The engine's working state for one conversion.
struct Conversion {
    explicit Conversion(const ProgramSettings& s, int maxduration = defaultmaxdur)
        : settings(s), maxdur(maxduration) {}

    ProgramSettings settings;
    int maxdur;

    // Tracing results, indexed [pattern][row].
    RowTable patttempo{};
    RowTable pattinstr{};
    RowTable pattkeyon{};

    // Tempo remapping: entry i describes one copy.
    std::array<std::uint8_t, maxpatterns> pattremaptempo{};
    std::array<std::uint8_t, maxpatterns> pattremapsrc{};
    std::array<std::uint8_t, maxpatterns> pattremapdest{};
    int remappedpatterns = 0;

    // Source table positions to target positions (1-based, 0 for none).
    std::array<std::uint8_t, 256> wavetblmap{};
    std::array<std::uint8_t, 256> filttblmap{};
    // The filter table conversion's running setting and value.
    std::uint8_t filtsetting = 0;
    std::uint8_t filtvalue = 0;

    // Source instrument to the command made from it.
    std::array<std::uint8_t, maxinstr> instrmap{};
    // Instruments whose vibrato the conversion left out: their wave program loops.
    std::array<bool, maxinstr> vibratoskipped{};

    // Vibrato registry.
    std::array<std::uint8_t, 256> vibdelay{};
    std::array<std::uint8_t, 256> vibparam{};
    std::array<std::uint8_t, 256> vibwavepos{};
    int vibratos = 0;

    // Speed table position of a slide to the 0-based wave position of its entry.
    std::array<std::uint8_t, 256> slidewavepos{};

    // Each pattern's row list as the row pass made it, before reshaping: what the conversion
    // made of every source row. Kept only when asked for.
    bool keeprowlists = false;
    std::vector<RowList> rowlists;
};

} // namespace kv2px2
