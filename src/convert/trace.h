#pragma once

namespace kv2px2 {

struct SourceSong;
struct Conversion;
class Console;
class SongPlays;

// How the plays were traced, for the tests that show which ways they take.
struct TraceCounts {
    int replays = 0;          // plays counted in one step
    int collapsedrepeats = 0; // repeats counted in the same step as the play before them
    // Replays that went back to row by row tracing in mid-play: another channel's tempo
    // command changed the channel's tempo, or its pattern's rows or records changed.
    int lefttempo = 0;
    int leftchange = 0;
};

// Plays every song through, the three channels together, and records for every row reached
// its tempo, instrument byte and key-on state in conv.patttempo, pattinstr and pattkeyon.
// A pattern reached at a second tempo is copied to the next free pattern number in played,
// the order list entry that played it is rewritten to the copy and played.highestusedpatt is
// raised; conv's remapping lists say which copy serves which pattern at which tempo. played is
// the conversion's own copy of the song, and conv must be fresh.
// The results are those of playing every frame, but a play of a pattern that would record
// what an earlier play of it in the same state recorded is counted in one step, its repeats
// too, and elsewhere only the frames in which something can change are played; so the cost
// grows with the distinct plays rather than with their rows and frames (the plays are
// described in convert/patternplay.h).
// With plays, also adds every pattern play of every song to it, as played (described in
// convert/songplays.h): a play counted in one step is the play it stands for.
// Throws FatalError when no target pattern is left for a copy.
TraceCounts getpatttemposandremap(SourceSong& played, Conversion& conv, Console& console,
                                  SongPlays* plays = nullptr);

// The same, playing every frame of every song: the reference that the first is held to, which
// must agree with it result for result, copies, order lists and printed lines included.
void getpatttemposandremapbyframe(SourceSong& played, Conversion& conv, Console& console);

} // namespace kv2px2
