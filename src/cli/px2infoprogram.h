#pragma once

#include <string>

#include "cli/runprogram.h"
#include "inspect/textsink.h"

namespace kv2px2 {

// The whole run of px2info: arguments, reading the files, the library call, writing the SVG
// picture. Returns the exit status; trouble is one line on standard error and nothing on
// standard output. What goes on standard output is output.out, or, with standardoutput, a
// long document is written to it a piece at a time once nothing can fail before it.
int runpx2infoprogram(int argc, const char* const* argv, ProgramOutput& output,
                      const TextSink* standardoutput = nullptr);

// main of px2info: runs it and prints what it printed. Standard output that cannot be
// written in full (a full disk, a closed pipe whose signal is ignored) is trouble too, as
// diff has it: the system's reason on standard error and status 2.
int px2infomain(int argc, const char* const* argv);

// The name of song's picture (1-based) for --svg out when FILE holds songs songs: out itself
// for a file of one song; otherwise out's stem, "-" and the song's number, then out's
// extension ("song.svg" gives "song-1.svg", "pictures/all" gives "pictures/all-1"). Only the
// last path component has an extension, and a leading dot starts none.
std::string picturename(const std::string& out, int song, int songs);

// The name of a song's sound for --wav out, as SONG plays it or as FILE does: out's stem, "-",
// for a FILE of several songs the song's number and "-", "song" or "file", then out's
// extension ("out.wav" gives "out-song.wav", "out-file.wav", "out-2-file.wav").
enum class WavSide { song, file };
std::string wavname(const std::string& out, int song, int songs, WavSide side);

} // namespace kv2px2
