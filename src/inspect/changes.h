#pragma once

// The report's findings grouped into the changes to make in the song.

#include <vector>

#include "inspect/fidelity.h"

namespace kv2px2 {

// The changes of the report's findings: one per cause and place in the song, in the order
// of the song (by the first song and frame they arise at), then, for a file of the default
// conversion, the one of converting with --faithful where any finding is one whose timing
// the faithful conversion keeps, then the things the target cannot play.
std::vector<Change> groupchanges(const FidelityReport& report);

// The key a finding is grouped under: its cause, and its place in the song (pattern and row,
// or instrument) without its song and channel.
struct ChangeKey {
    int cause = 0;
    int pattern = 0;
    int row = 0;
    friend auto operator<=>(const ChangeKey&, const ChangeKey&) = default;
};
ChangeKey changekey(const Finding& f);

} // namespace kv2px2
