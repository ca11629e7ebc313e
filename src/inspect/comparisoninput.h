#pragma once

// What the comparison of a song with a converted file reads, beside the two timelines: the
// song, FILE's model, the conversion that names the causes, and how much to keep.

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "convert/buildtarget.h"
#include "inspect/causes.h"
#include "inspect/changes.h"
#include "target/targetsong.h"
#include "song/sourcesong.h"

namespace kv2px2 {

struct ComparisonInput {
    const SourceSong& song; // as loaded
    const TargetSong& filemodel;
    const ConvertedSong& converted; // the conversion that names the causes, with its row lists
    // The conversion's patterns that FILE holds in none of its slots, and of them the rows FILE
    // holds otherwise, each with the row of the pattern whose change that follows from
    // ([pattern][row]; -1 where it holds the row alike, see RowsFrom); FILE's songs whose order
    // lists differ from the conversion's.
    std::vector<bool> patternsdiffer;
    std::vector<std::vector<int>> rowsfrom;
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
    // The changes whose first finding the songs compared so far have described, kept across
    // the songs of one report (none: each song describes the first of each of its changes).
    std::set<ChangeKey>* describedchanges = nullptr;
    // Where each song's findings leave the facts of their first differences (by song, by
    // finding), undescribed, for describereport to describe once the conversion that names
    // their faithful timing is known; null: each song describes its own.
    std::vector<std::vector<CauseQuery>>* keptqueries = nullptr;
    // Whether the differences are kept beside the findings: not when nothing shows them. The
    // comparison by plays leaves them out then; the row by row one keeps them always.
    bool keepdifferences = true;
    // Whether the songs' pictures are drawn: the comparison by plays then keeps each pair's
    // notes, to draw them again at each play.
    bool drawsnotes = false;

    // The row whose change a row that FILE holds otherwise follows from (retimedrow for a tempo
    // set outside its pattern): the row itself where nothing else is known.
    int changedfrom(int pattern, int row) const {
        const int from = rowfrom(pattern, row);
        return from != -1 ? from : row;
    }

    bool rowdiffers(int pattern, int row) const { return rowfrom(pattern, row) != -1; }

private:
    // rowsfrom's entry, -1 outside it.
    int rowfrom(int pattern, int row) const {
        if (pattern < 0 || row < 0 || static_cast<std::size_t>(pattern) >= rowsfrom.size()) {
            return -1;
        }
        const std::vector<int>& rows = rowsfrom[static_cast<std::size_t>(pattern)];
        return static_cast<std::size_t>(row) < rows.size() ? rows[static_cast<std::size_t>(row)] : -1;
    }
};

} // namespace kv2px2
