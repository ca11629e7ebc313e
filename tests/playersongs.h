#pragma once

// Songs for holding the two players to each other: one that px2info calls alike and whose
// conversion warns of nothing, with effects on rows without a note, and one for each way
// found of their frame states differing where px2info calls the song and its file alike, each
// named after it.

#include <string>
#include <vector>

#include "songbuilder.h"

namespace kv2px2 {

// Transposes, repeats, key-offs and key-ons, effects on rows without a note (attack/decay,
// sustain/release, wave, pulse and filter programs, a vibrato) and a tempo change for all
// channels, all of which the conversion keeps.
Bytes effectsong();

struct DifferenceSong {
    std::string name;
    std::string shows; // what differs, in words
    Bytes bytes;
};

std::vector<DifferenceSong> differencesongs();

} // namespace kv2px2
