#pragma once

#include "convert/rowlist.h"

namespace kv2px2 {

struct TargetSong;
struct ProgramSettings;

// Packs a reshaped row list into slot p (from 0) of pxpatterns, and in kv2px2src records the
// stream's length in pxpattlen. Throws FatalError for a duration the player cannot read and
// for a stream longer than the slot.
void packpattern(const RowList& rows, int p, TargetSong& px, const ProgramSettings& settings);

} // namespace kv2px2
