#pragma once

#include <memory>

#include "convert/conversion.h"
#include "target/targetsong.h"
#include "song/sourcesong.h"

namespace kv2px2 {

class Console;

// What a finished conversion leaves: the song as it was played (the input with the tracing's
// pattern copies and rewritten order lists), the target song, and the engine's working state
// (tracing results, maps, registries).
struct ConvertedSong {
    std::unique_ptr<SourceSong> played;
    std::unique_ptr<TargetSong> px;
    std::unique_ptr<Conversion> conv;
};

// The steps after the tracing, in their fixed order: tracks, tables, instruments and patterns.
// Throws FatalError; whatever a step left stays in state.
void buildtarget(ConvertedSong& state, Console& console);

} // namespace kv2px2
