#pragma once

#include <string>
#include <string_view>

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

// Standard output, written as the run goes: the errno of the first write that failed, and
// whether anything was to be written.
class StandardOutput {
public:
    void write(std::string_view text);
    // 0, or the errno of the first write, flush or close that failed. A standard output that
    // was never open is no fault when nothing was to be written to it.
    int close();

private:
    int error_ = 0;
    bool written_ = false;
};

// Writes text to standard output and closes it, as StandardOutput does.
int writestandardoutput(const std::string& text);

// main of either program: runs it and prints what it printed.
int programmain(int argc, const char* const* argv, Program program,
                Tracer tracer = Tracer::rowdriven);

} // namespace kv2px2
