#pragma once

// The fidelity report as a picture: for every song, the three channels as a piano roll over
// time in frames, the song's notes and FILE's notes overlaid in two colours, each difference
// marked where it happens with its cause on hover, and a time axis in frames and in rows of
// the song's starting tempo. Plain SVG text that any browser opens.

#include <string>

namespace kv2px2 {

struct FidelityReport;

std::string reportsvg(const FidelityReport& report);

} // namespace kv2px2
