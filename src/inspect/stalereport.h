#pragma once

// The report's words for a file that is not the conversion of the song as it is now: what it
// was held to instead, and which rows of the song it holds otherwise.

#include <string>

#include "inspect/fidelity.h"

namespace kv2px2 {

// The rows, joined into runs: "pattern 7 row 3; pattern 8 rows 0 to 2". Without all, the
// first stalerowsshown runs and how many more.
inline constexpr std::size_t stalerowsshown = 12;
std::string changedrowswords(const std::vector<Place>& rows, bool all);

// The lines after the check's, for a file held to a conversion it is not (each ending in its
// line break), or nothing.
std::string stalelines(const FidelityReport& report, const std::string& file,
                       const std::string& song, bool all);

} // namespace kv2px2
