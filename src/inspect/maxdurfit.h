#pragma once

// Which maxdur a converted file's patterns were made with, found from the conversion's own
// row lists and the streams FILE stores, without converting the song once per value: maxdur
// only decides how far a pattern's rows are joined, so each value's patterns are the row
// lists reshaped and packed again. A pattern is FILE's when FILE holds the same stream in any
// slot, since a faithful layout numbers its patterns afresh.

#include "convert/buildtarget.h"
#include "convert/conversion.h"
#include "target/targetsong.h"

namespace kv2px2 {

struct MaxdurFit {
    int maxdur = 0; // the value whose patterns FILE holds most of; ties go to the conversion's
    int last = 0;     // the last of the values from maxdur up that hold as many
    int found = 0;    // the conversion's patterns that FILE holds with maxdur
    int patterns = 0; // the conversion's patterns
    bool all() const { return found == patterns; }
};

// Values from the program's shortest to its longest storable duration, and the one the
// conversion was made with, whatever it is. The patterns that FILE holds with that one narrow the search to the
// values that keep them, and so does every pattern found with some other value; a pattern
// that no value makes is one the song changed since, and narrows nothing.
// With others false, only the value the conversion was made with is counted.
MaxdurFit fitmaxdur(const ConvertedSong& conversion, const TargetSong& file, bool others);

} // namespace kv2px2
