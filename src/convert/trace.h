#pragma once

namespace kv2px2 {

struct SourceSong;
struct Conversion;
class Console;

// Plays every song through, the three channels together, and records for every row reached
// its tempo, instrument byte and key-on state in conv.patttempo, pattinstr and pattkeyon.
// A pattern reached at a second tempo is copied to the next free pattern number in played,
// the order list entry that played it is rewritten to the copy and played.highestusedpatt is
// raised; conv's remapping lists say which copy serves which pattern at which tempo. played is
// the conversion's own copy of the song, and conv must be fresh.
// The results are those of playing every frame, but only the frames in which something can
// change are played; the frames between them are counted at once, so the cost grows with the
// rows played rather than with their frames.
// Throws FatalError when no target pattern is left for a copy.
void getpatttemposandremap(SourceSong& played, Conversion& conv, Console& console);

// The same, playing every frame of every song: the reference that the first is held to, which
// must agree with it result for result, copies, order lists and printed lines included.
void getpatttemposandremapbyframe(SourceSong& played, Conversion& conv, Console& console);

} // namespace kv2px2
