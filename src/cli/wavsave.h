#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kv2px2 {

struct WavSaves {
    std::optional<std::string> failure; // why none was saved
    std::string notes;                  // for standard error: the renders cut short
};

// px2info --wav out: every song of the converted song file as the target player plays it, and
// where source is given each song of it beside as the source tracker plays it, each as long as
// the report counts its frames and at most ten minutes, saved all or none under wavname's
// names. The samples go to the files a stretch at a time.
WavSaves savewavs(const std::string& out, std::span<const std::uint8_t> file,
                  const std::vector<std::uint8_t>* source, const std::string& sourcename);

} // namespace kv2px2
