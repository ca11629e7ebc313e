#pragma once

// The fidelity comparison of one song: the song's timelines against those of a converted file,
// channel by channel. The events are paired where the file should have them, with every timing
// slip applied; what does not pair, and what pairs but sounds otherwise, is a difference; the
// cause table names the cause of each, and the differences of one cause and place make one
// finding. The timelines come from replay.h; the conversion of the song (its models and its
// row lists) says what the conversion made of each row.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/convertsong.h"
#include "inspect/comparisoninput.h"
#include "inspect/fidelity.h"
#include "inspect/replay.h"
#include "target/targetsong.h"

namespace kv2px2 {

// The input for FILE against the conversion, its parts that differ still to be filled in.
ComparisonInput comparisoninput(const SourceSong& song, const TargetSong& filemodel,
                                const ConvertedSong& converted);

// The findings of a report compared with keptqueries, described by the facts kept (by song,
// by finding) and what conv says of its songs' faithful timing: conv is the one compared, or
// another that makes FILE from the song as it did and converts alike (convertsalike). As
// many of each song are described as ComparisonInput::describedfindings says; the pictures'
// marks take their words.
void describereport(FidelityReport& report, std::vector<std::vector<CauseQuery>> queries,
                   const Conversion& conv, std::size_t described);

// Song s (from 0) of both sides; a side without the song passes none. With picture, also the
// song's picture.
SongComparison comparesong(const ComparisonInput& input, int s, const SongTimeline* source,
                           const SongTimeline* file, SongPicture* picture = nullptr);

// The comparisons of pairs of plays made so far, one for each pair of records and state at
// entry that makes a difference, kept across the songs of one report.
class PlayComparisons {
public:
    // Where it would not pay too, with wherever.
    explicit PlayComparisons(bool wherever = false);
    ~PlayComparisons();
    PlayComparisons(const PlayComparisons&) = delete;
    PlayComparisons& operator=(const PlayComparisons&) = delete;
    // Counts the pairs of records that song s plays; every song is counted before the first
    // is compared.
    void count(const ComparisonInput& input, int s, const ReplayedSong& source, const ReplayedSong& file);
    struct Store;
    Store& store() { return *store_; }

private:
    std::unique_ptr<Store> store_;
};

struct SongByPlays {
    SongComparison song;
    int channelsbyplays = 0; // the others compared row by row
};

// Song s compared a pair of pattern plays at a time, each pair compared once for all its plays
// and its differences filed again at each, and a channel whose plays cannot stand for their
// pairs (see standsforeveryplay in compare.cpp) row by row: the same comparison as
// comparesong's. None for a song whose channels' tempos depend on each other or whose track
// data is not the conversion's, which has to be compared row by row from its replays. With
// picture, also the song's picture, as comparesong draws it (input.drawsnotes must be set).
std::optional<SongByPlays> comparesongbyplays(const ComparisonInput& input, int s,
                                              const ReplayedSong& source,
                                              const SourcePlays& sourceplays,
                                              const ReplayedSong& file, const FilePlays& fileplays,
                                              PlayComparisons& pairs, SongPicture* picture = nullptr);

} // namespace kv2px2
