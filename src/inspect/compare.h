#pragma once

// The fidelity comparison of one song: the song's timelines against those of a converted file,
// channel by channel. The events are paired where the file should have them, with every timing
// slip applied; what does not pair, and what pairs but sounds otherwise, is a difference; the
// cause table names the cause of each, and the differences of one cause and place make one
// finding. The timelines come from replay.h; the conversion of the song (its models and its
// row lists) says what the conversion made of each row.

#include <cstdint>
#include <string>
#include <vector>

#include "convert/convertsong.h"
#include "inspect/fidelity.h"
#include "inspect/replay.h"
#include "target/targetsong.h"

namespace kv2px2 {

struct ComparisonInput {
    const SourceSong& song; // as loaded
    const TargetSong& filemodel;
    const ConvertedSong& converted; // the conversion that names the causes, with its row lists
    // FILE's patterns (by number) and songs that differ from the conversion's.
    std::vector<bool> patternsdiffer;
    std::vector<bool> tracksdiffer;
    int sourcesongs = 0;
    int filesongs = 0;
    // FILE's commands that hold attack/decay and sustain/release: all of them in the binary
    // file; in the assembler text those up to the last one that has both, the later ones
    // keeping the channel's.
    int envelopecommands = pxmaxcmds;
    // Rows in each of the conversion's row lists, up to their end entry.
    std::vector<int> rowlistends;
    // How many findings of each song, the first in frame order, get their words: the ones
    // that are shown.
    std::size_t describedfindings = SIZE_MAX;
};

// The input for FILE against the conversion, its parts that differ still to be filled in.
ComparisonInput comparisoninput(const SourceSong& song, const TargetSong& filemodel,
                                const ConvertedSong& converted);

// Song s (from 0) of both sides; a side without the song passes none. With picture, also the
// song's picture.
SongComparison comparesong(const ComparisonInput& input, int s, const SongTimeline* source,
                           const SongTimeline* file, SongPicture* picture = nullptr);

} // namespace kv2px2
