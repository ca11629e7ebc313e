#pragma once

// The conversion's own warnings, each line as the program prints it, with the places of the
// song where it arises, in the source tracker's terms: song and channel (from 1), pattern and
// row of the song as written (a tempo copy is named as the pattern it copies), instrument, or
// table and position.

#include <string>
#include <vector>

#include "convert/convertsong.h"

namespace kv2px2 {

struct SongChannel {
    int song = 0;    // from 1
    int channel = 0; // from 1
    bool operator==(const SongChannel&) const = default;
};

enum class WarningPlaceKind { none, row, instrument, table };

struct PlacedWarningPlace {
    WarningPlaceKind kind = WarningPlaceKind::none;
    int pattern = 0; // as written
    int row = 0;
    int instrument = 0;
    int table = 0;    // wtbl, ptbl, ftbl or stbl
    int position = 0; // from 1
    int count = 0;    // how often the line is printed for this place
    // The songs and channels whose order lists play the row's pattern, itself or a tempo copy
    // of it; none for a pattern that no song plays.
    std::vector<SongChannel> players;
};

struct PlacedWarning {
    std::string line; // as printed, without its newline
    int count = 0;    // how often it is printed
    // In the song's order: rows by pattern and row, instruments, tables and positions.
    std::vector<PlacedWarningPlace> places;
};

// One entry per distinct warning line, in the order the program first prints it.
std::vector<PlacedWarning> placewarnings(const ConvertedSong& converted);

// For each pattern as written (0 to maxpatterns - 1), the songs and channels whose order lists
// as played name it or one of its copies, in song and channel order.
std::vector<std::vector<SongChannel>> patternplayers(const SourceSong& played,
                                                     const Conversion& conv);

// "song 1 channel 3, song 2 channel 3", or "no song plays it".
std::string playerstext(const std::vector<SongChannel>& players);

// The name of a table of the source song: "wave table" and so on.
const char* tablename(int table);

// The report's section: a heading, then each line as printed with its count and its places,
// grouped by pattern, table or instrument and cut after the first few of each ("and 12 more
// patterns"), so that a song with thousands of places gives a short section. Empty when there
// are no warnings.
std::string renderwarnings(const std::vector<PlacedWarning>& warnings);

// How often: "once", "twice", "5 times".
std::string howoften(int count);

} // namespace kv2px2
