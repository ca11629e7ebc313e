#pragma once

// px2info --source SONG without FILE: whether SONG converts with the chosen program, with the
// warnings the conversion prints and where in the song they arise, or, when it does not
// convert, the fatal message explained.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convertsongfile.h"
#include "inspect/conversionwarnings.h"
#include "inspect/fatalexplanation.h"
#include "inspect/headroom.h"

namespace kv2px2 {

struct SongConversion {
    std::string songname; // as given
    Program program = Program::kv2px2;
    int maxdur = defaultmaxdur; // as used: limited to the program's longest duration
    bool converts = false;
    int warningcount = 0;                  // warning lines printed, repeats included
    std::vector<PlacedWarning> warnings;   // when it converts
    std::optional<FatalExplanation> fatal; // when it does not
    std::optional<Headroom> headroom;      // of its file, read back, when it converts
};

// The first line ("SONG converts with kv2px2 (maxdur 65) with 3 warnings." or "SONG does not
// convert with kv2px2: <the fatal message>"), then the headroom and the placed warnings, or the
// explanation.
std::string rendersongconversion(const SongConversion& conversion);

// Converts song (its file's bytes, named songname, and loaded) with options, and says what the
// conversion printed or why it stopped.
SongConversion explainconversion(const ConversionOptions& options,
                                 std::span<const std::uint8_t> song, const std::string& songname,
                                 const SourceSong& loaded);

// The last line of a text, without its line break.
std::string lastline(std::string text);

} // namespace kv2px2
