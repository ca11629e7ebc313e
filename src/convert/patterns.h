#pragma once

namespace kv2px2 {

struct SourceSong;
struct TargetSong;
struct Conversion;
struct RowList;
class Console;

// Makes the effect commands of every pattern, then converts, reshapes and packs each pattern
// from 0 to highestusedpatt in turn.
void convertpatterns(const SourceSong& song, TargetSong& px, Conversion& conv, Console& console);

// The row pass of pattern p: one row list entry per source row, then the end entry.
void convertpatternrows(const SourceSong& song, TargetSong& px, Conversion& conv, Console& console,
                        int p, RowList& rows);

} // namespace kv2px2
