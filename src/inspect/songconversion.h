#pragma once

// px2info --source SONG without FILE: whether SONG converts with the chosen program, with the
// warnings the conversion prints and where in the song they arise, or, when it does not
// convert, the fatal message explained.

#include <optional>
#include <string>
#include <vector>

#include "convertsongfile.h"
#include "inspect/conversionwarnings.h"
#include "inspect/fatalexplanation.h"
#include "inspect/px2info.h"

namespace kv2px2 {

struct SongConversion {
    std::string songname; // as given
    Program program = Program::kv2px2;
    int maxdur = defaultmaxdur; // as used: limited to the program's longest duration
    bool converts = false;
    int warningcount = 0; // warning lines printed, repeats included
    std::vector<PlacedWarning> warnings;   // when it converts
    std::optional<FatalExplanation> fatal; // when it does not
};

// The first line ("SONG converts with kv2px2 (maxdur 65) with 3 warnings." or "SONG does not
// convert with kv2px2: <the fatal message>"), then the placed warnings or the explanation.
std::string rendersongconversion(const SongConversion& conversion);

// The whole call for runpx2info: request.source is the song, request.conversion its options.
// Status 0 when it converts, 1 when it does not, 2 when the song does not load.
Px2InfoResult explainsongconversion(const Px2InfoRequest& request);

} // namespace kv2px2
