#pragma once

#include "cli/runprogram.h"

namespace kv2px2 {

// The whole run of px2info: arguments, reading the files, the library call, writing the SVG
// picture. Returns the exit status; trouble is one line on standard error and nothing on
// standard output.
int runpx2infoprogram(int argc, const char* const* argv, ProgramOutput& output);

} // namespace kv2px2
