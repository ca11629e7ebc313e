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

} // namespace kv2px2
