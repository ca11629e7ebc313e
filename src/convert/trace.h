#pragma once

namespace kv2px2 {

struct SourceSong;
struct Conversion;
class Console;

// Plays every song through, the three channels together, and records for every row reached
// its tempo, instrument byte and key-on state in conv.patttempo, pattinstr and pattkeyon.
// The results are those of playing every frame, but only the frames in which something can
// change are played; the frames between them are counted at once, so the cost grows with
// the rows played rather than with their frames. A pattern reached at a second tempo is
// copied to the next free pattern number, the order list entry that played it is rewritten
// to the copy and song.highestusedpatt is raised; conv's remapping lists say which copy
// serves which pattern at which tempo.
// Throws FatalError when no target pattern is left for a copy.
void getpatttempos(SourceSong& song, Conversion& conv, Console& console);

} // namespace kv2px2
