#pragma once

// Songs made by a seeded generator, as a musician writes them: instruments with wave, pulse and
// filter programs, vibratos, patterns of notes, rests and key changes with effects, order lists
// with repeats and transposes, and tempo changes; each profile leans on one side of the source
// tracker, and every file version can be written. The same seed, profile and version always
// give the same bytes. For the report's suites and for measuring the conversion on many songs.

#include <string>
#include <vector>

#include "songbuilder.h"

namespace kv2px2 {

enum class SongProfile {
    plain,     // notes, rests and key changes at one tempo
    effects,   // every pattern command, on note rows and on rows without one
    tempo,     // tempo changes for all channels and for one, patterns met at several tempos
    structure, // empty patterns, patterns without end markers, repeats, transposes, key states
    everything,
    // 8 to 16 songs, as a game's tunes and jingles, that play a shared pool of patterns without
    // tempo commands at several tempos: each channel starts with a short pattern that sets its
    // song's tempo (for all channels or for its own), some change it in mid-song
    manysongs,
};

inline constexpr SongProfile songprofiles[] = {SongProfile::plain, SongProfile::effects,
                                               SongProfile::tempo, SongProfile::structure,
                                               SongProfile::everything, SongProfile::manysongs};
inline constexpr char songversions[] = {'!', '2', '3', '4', '5'};

const char* profilename(SongProfile profile);

// version is the magic's fourth byte: '!' or '2' to '5'.
Bytes generatesong(unsigned seed, SongProfile profile, char version);

struct GeneratedSong {
    std::string name; // "effects-v5-17"
    Bytes bytes;
};

// The song of seed, profile and version with its name.
GeneratedSong generatedsong(unsigned seed, SongProfile profile, char version);

// perprofile songs of every profile and version, seeds from 1 up.
std::vector<GeneratedSong> generatedsongs(int perprofile);

} // namespace kv2px2
