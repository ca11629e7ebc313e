#pragma once

namespace kv2px2 {

struct SourceSong;
struct Conversion;
class Console;

// The tracing as it was first written: every frame of every song is played, none skipped.
// getpatttempos plays the same frames with the same code but skips the frames in which
// nothing can change, so the two must agree result for result, copies, order lists and
// printed lines included.
void getpatttemposbyframe(SourceSong& song, Conversion& conv, Console& console);

} // namespace kv2px2
