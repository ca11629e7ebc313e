#pragma once

// The fidelity report: whether FILE is exactly what converting SONG gives, then per song and
// channel a summary of both timelines and the differences, each with its place and cause.

#include <string>
#include <vector>

#include "convertsongfile.h"
#include "inspect/compare.h"
#include "inspect/replay.h"

namespace kv2px2 {

inline constexpr int shownperdefault = 50; // differences shown per song without --all

struct ConversionCheck {
    Program program = Program::kv2px2;
    int maxdur = defaultmaxdur; // as asked for
    bool matches = false;       // FILE is the conversion with maxdur
    int othermaxdur = 0;        // another maxdur that makes FILE equal; 0 for none
    int othermaxdurlast = 0;    // the last of the maxdur values from othermaxdur up that do
    std::string firstdifference; // where FILE first departs from the conversion with maxdur
};

struct FidelityReport {
    std::string filename;
    std::string songname;
    ConversionCheck check;
    std::vector<SongComparison> songs;
    int sourcesongs = 0;
    int filesongs = 0;
    // The events of each song's timelines, kept for the picture only.
    std::vector<SongTimeline> source;
    std::vector<SongTimeline> file;
    std::vector<std::string> findings; // the validator's, of FILE

    int differences() const;
};

const char* programname(Program program);

// "note C-4", "slide up", "key off", ...
std::string describeevent(EventKind kind, int pitch, SlideKind slide);

// One difference in words, without its place and cause.
std::string describedifference(const Difference& d, const FidelityReport& report);

// "no differences", "1 difference", "3 differences".
std::string countof(std::size_t n, const char* thing);

std::string renderreport(const FidelityReport& report, bool all);

} // namespace kv2px2
