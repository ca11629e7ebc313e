#pragma once

// The names of the files px2info writes beside its report.

#include <string>

#include "inspect/renders.h"

namespace kv2px2 {

// The name of song's picture (1-based) for --svg out when FILE holds songs songs: out itself
// for a file of one song; otherwise out's stem, "-" and the song's number, then out's
// extension ("song.svg" gives "song-1.svg", "pictures/all" gives "pictures/all-1"). Only the
// last path component has an extension, and a leading dot starts none.
std::string picturename(const std::string& out, int song, int songs);

// The name of a song's sound for --wav out, as SONG plays it or as FILE does: out's stem, "-",
// for a FILE of several songs the song's number and "-", "song" or "file", then out's
// extension ("out.wav" gives "out-song.wav", "out-file.wav", "out-2-file.wav").
std::string wavname(const std::string& out, int song, int songs, RenderSide side);

} // namespace kv2px2
