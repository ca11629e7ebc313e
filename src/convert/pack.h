#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "convert/rowlist.h"
#include "target/targetsong.h"

namespace kv2px2 {

struct ProgramSettings;

// Packs a reshaped row list into slot p (from 0) of pxpatterns, and in kv2px2src records the
// stream's length in pxpattlen. Throws FatalError for a duration the player cannot read and
// for a stream longer than the slot.
void packpattern(const RowList& rows, int p, TargetSong& px, const ProgramSettings& settings);

using PatternSlot = std::array<std::uint8_t, pxpattsize>;

// The slot that packpattern fills from a reshaped row list, or none where it would refuse it.
std::optional<PatternSlot> packedslot(const RowList& rows, const ProgramSettings& settings);

} // namespace kv2px2
