#pragma once

// How much of each of the target's limits a converted song file uses: what a musician fitting
// a song into a program asks beside whether it fits at all. Read from the file's model alone,
// so that the listing of a file and the explanation of a conversion, whose file is read back
// for it, give the same figures.

#include <array>
#include <string>

#include "format/readpxsong.h"
#include "target/targetsong.h"

namespace kv2px2 {

struct HeadroomUse {
    int used = 0;
    int limit = 0;
    // Where the largest one is, for the figures that take the largest of several: the song
    // (from 1) or the pattern (from 0); -1 where there is none.
    int at = -1;
};

struct Headroom {
    HeadroomUse patterns;     // of pxmaxpatterns
    HeadroomUse commands;     // of pxmaxcmds
    HeadroomUse trackdata;    // bytes of the longest song's track data, of pxtracksize
    HeadroomUse packedpattern; // bytes of the largest packed pattern, of pxpattsize
    std::array<HeadroomUse, pxtables> tables; // entries of wave, pulse, filter, of pxmaxtableentries
};

// read must hold a model (read.px not null).
Headroom headroomof(const ReadPxSong& read);

// The figures as lines of the listing, headed "headroom (used of the target's limits)".
std::string renderheadroom(const Headroom& headroom);

} // namespace kv2px2
