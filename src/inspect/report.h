#pragma once

// The fidelity report as text: the verdict first, then whether FILE is the conversion of SONG,
// then per song its tempos, a summary of both timelines and the findings, each with its place,
// its words and what to change.

#include <string>

#include "convertsongfile.h"
#include "inspect/fidelity.h"
#include "inspect/textsink.h"

namespace kv2px2 {

inline constexpr int shownperdefault = 50; // findings shown per song without --all

struct ReportOptions {
    bool all = false;    // every finding, not the first 50 of each song
    bool events = false; // with all: the raw differences too
};

const char* programname(Program program);

// The report's first line: "SONG and FILE play alike." or "FILE plays differently from SONG:
// 3 findings in 1 of 2 songs."
std::string verdictline(const FidelityReport& report);

std::string renderreport(const FidelityReport& report, const ReportOptions& options);

// The same text, written to out a song at a time.
void writereport(const FidelityReport& report, const ReportOptions& options, const TextSink& out);

} // namespace kv2px2
