#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "convert/rowlist.h"
#include "convert/soundineffect.h"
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

class Console;

// Where a printed warning arises, in the conversion's own terms.
enum class WarningSite : std::uint8_t { none, row, instrument, table };

struct WarningPlace {
    WarningSite site = WarningSite::none;
    std::uint8_t pattern = 0; // as converted: a tempo copy has its own number
    std::uint8_t row = 0;
    std::uint8_t instrument = 0;
    std::uint8_t table = 0;    // wtbl, ptbl, ftbl or stbl
    std::uint8_t position = 0; // 1-based
};

inline WarningPlace rowplace(int pattern, int row) {
    return {WarningSite::row, static_cast<std::uint8_t>(pattern), static_cast<std::uint8_t>(row), 0,
            0, 0};
}
inline WarningPlace instrumentplace(int instrument) {
    return {WarningSite::instrument, 0, 0, static_cast<std::uint8_t>(instrument), 0, 0};
}
inline WarningPlace tableplace(int table, int position) {
    return {WarningSite::table, 0, 0, 0, static_cast<std::uint8_t>(table),
            static_cast<std::uint8_t>(position)};
}

// The target's limit that made a song of a faithful conversion keep the default timing.
enum class FaithfulLimit : std::uint8_t {
    patterns,    // the patterns of all songs
    trackdata,   // the song's track data or an order list
    patternsize, // a pattern's packed bytes
    duration,    // a duration the pattern data cannot store
    commands,
    wavetable,
    vibratos,
};

struct FaithfulFallback {
    int song = 0; // from 0
    FaithfulLimit kind = FaithfulLimit::patterns;
    int needed = 0; // what the song's faithful form would take
    int limit = 0;  // what the target holds
    int pattern = -1; // as written, for a pattern's own limit
    // For the pattern limit: the patterns as written that the song plays in more than one
    // way, with the number of ways, most first; and the patterns the song would take in a
    // file of its own.
    std::vector<std::pair<int, int>> ways;
    int alone = 0;
};

// One print of a warning: which of the distinct lines it was, and where it arose.
struct PrintedWarning {
    std::uint16_t line = 0; // index in Conversion::warninglines
    WarningPlace place;
};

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

    // The conversion is a faithful one (its layout may still be the tracing's own).
    bool faithful = false;
    // A faithful conversion lays its patterns out afresh: for each pattern, the pattern as
    // written that it converts (-1 where the layout is the tracing's own), the rows it
    // converts, which are those of its play (past an end marker too), and the first of them it
    // warns about (each row of a pattern as written warns once, where it is first converted).
    std::array<std::int16_t, maxpatterns> layoutsrc = [] {
        std::array<std::int16_t, maxpatterns> a{};
        a.fill(-1);
        return a;
    }();
    std::array<std::uint8_t, maxpatterns> layoutrows{};
    std::array<std::uint8_t, maxpatterns> layoutwarnfrom{};
    // The patterns of the songs that keep the faithful timing: there the conversion keeps what
    // the target's data can play as the song does, where the default conversion lets it go
    // (faithfulsounds: for some pattern at least).
    std::array<bool, maxpatterns> keepsounds{};
    // The sound that the play a pattern converts enters it with, where the pattern's
    // conversion depends on it (usesentrysound); none for every other pattern.
    std::array<SoundInEffect, maxpatterns> entrysound{};
    // Whether entrysound is the play's: a layout that does not tell plays apart by the sound
    // they enter with leaves it none, which says nothing of the sound.
    std::array<bool, maxpatterns> entrysoundknown{};
    bool faithfulsounds = false;
    // The songs of a faithful conversion that keep the default timing, and why.
    std::vector<FaithfulFallback> fallbacks;
    // The songs that keep the faithful timing but not the sounds, as keeping them would pass
    // a limit of the target (needed: what the conversion would have needed where it stopped).
    std::vector<FaithfulFallback> soundsleftout;

    // Source table positions to target positions (1-based, 0 for none).
    std::array<std::uint8_t, 256> wavetblmap{};
    std::array<std::uint8_t, 256> filttblmap{};
    // The filter table conversion's running setting and value.
    std::uint8_t filtsetting = 0;
    std::uint8_t filtvalue = 0;

    // Source instrument to the command made from it.
    std::array<std::uint8_t, maxinstr> instrmap{};
    // The commands of instruments without a wave program, which by default become none: made
    // only where a note of a pattern that keeps the sounds names one, and used only there.
    std::array<std::uint8_t, maxinstr> keptinstrmap{};
    // The instruments that notes of the patterns keeping the sounds name.
    std::array<bool, maxinstr> keptinstruments{};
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
    // Every warning line printed, once each and in the order first printed (without its
    // newline), and every print of one with where it arose.
    std::vector<std::string> warninglines;
    std::vector<PrintedWarning> warnings;

    // An explaining run (px2info's, never a program's) goes on where the target has no
    // pattern number left for a tempo copy, into the source model's spare pattern slots, so
    // that it can count the copies a song needs.
    bool explaining = false;
};

// Whether two conversions of one song made the same of every pattern, instrument and table:
// all they hold but whether they are faithful, what a faithful one says of its songs'
// timing (fallbacks, soundsleftout) and the warnings. A field added to Conversion that
// changes what a conversion makes is compared here too.
bool convertsalike(const Conversion& a, const Conversion& b);

// Prints a warning line (text, ending in its newline) and records it with its place.
void printwarning(Console& console, Conversion& conv, const WarningPlace& place,
                  const std::string& text);

// The pattern as written that the converted pattern p is, or copies: the tracing's copies
// for a second tempo and the faithful conversion's patterns have their own numbers, and one
// copy may be made from another.
int writtenpattern(const Conversion& conv, int p);

// Records a warning line printed before the conversion began (the maxdur limit), with no
// place, in front of every other.
void recordearlierwarning(Conversion& conv, const std::string& text);

} // namespace kv2px2
