#pragma once

namespace kv2px2 {

struct SourceSong;
struct TargetSong;
struct Conversion;
class Console;

// The whole conversion, in its fixed order of steps. Throws FatalError.
void convertsong(SourceSong& song, TargetSong& px, Conversion& conv, Console& console);

} // namespace kv2px2
