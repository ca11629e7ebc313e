#pragma once

#include <cstdint>
#include <vector>

namespace kv2px2 {

struct TargetSong;

// The binary song file: the model's image, run-length packed.
std::vector<std::uint8_t> writepxbinary(const TargetSong& px);

} // namespace kv2px2
