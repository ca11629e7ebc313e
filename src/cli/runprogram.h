#pragma once

#include <string>

#include "convert/conversion.h"
#include "convertsongfile.h"

namespace kv2px2 {

// Reads a number as "%d" does: leading white space, an optional sign, then digits up to the
// first other character. Values beyond 32 bits saturate. No number: fallback.
int parsemaxdur(const char* text, int fallback);

// What a run prints: standard output and standard error.
struct ProgramOutput {
    std::string out;
    std::string err;
};

// The whole run of one program: arguments, reading the song, the conversion, saving.
// Returns the exit status.
int runprogram(int argc, const char* const* argv, Program program, ProgramOutput& output,
               Tracer tracer = Tracer::rowdriven);

// Writes text to standard output and closes it. 0, or the errno of the first write, flush or
// close that failed; a standard output that was never open is no fault when there was
// nothing to write.
int writestandardoutput(const std::string& text);

// main of either program: runs it and prints what it printed.
int programmain(int argc, const char* const* argv, Program program,
                Tracer tracer = Tracer::rowdriven);

} // namespace kv2px2
