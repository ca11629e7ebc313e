#pragma once

struct SourceSong;
struct Conversion;
class Console;

// The tracing as it was first written: every frame of every song is played, the row start
// phase and the timing phase of all three channels in each. Kept apart from getpatttempos,
// sharing none of its code, so that the faster tracer can be checked against it result for
// result, copies, order lists and printed lines included.
void getpatttemposbyframe(SourceSong& song, Conversion& conv, Console& console);
