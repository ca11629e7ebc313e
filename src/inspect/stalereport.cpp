/*
 * Words the part of the report about a file held to a conversion it does not match. stalelines
 * gives the counts of patterns, then has changedrowswords list the differing rows, which runsof
 * first joins into runs.
 */
#include "inspect/stalereport.h"

#include <cstddef>

#include "console.h"

namespace kv2px2 {

namespace {

struct RowRun {
    int pattern = 0;
    int first = 0;
    int last = 0;
};

// Joins only neighbours in the list, so rows must come sorted by pattern and row. Rows 5, 6 and 8
// of pattern 4 give the runs 5 to 6 and 8; a repeated row would start a run of its own.
std::vector<RowRun> runsof(const std::vector<Place>& rows) {
    std::vector<RowRun> runs;
    for (const Place& p : rows) {
        if (!runs.empty() && runs.back().pattern == p.pattern && runs.back().last + 1 == p.row) {
            runs.back().last = p.row;
        } else {
            runs.push_back({p.pattern, p.row, p.row});
        }
    }
    return runs;
}

} // namespace

std::string changedrowswords(const std::vector<Place>& rows, bool all) {
    const std::vector<RowRun> runs = runsof(rows);
    // The limit counts runs, not rows: a run of 30 rows takes one place of the twelve.
    const std::size_t shown = all ? runs.size() : std::min(runs.size(), stalerowsshown);
    std::string out;
    for (std::size_t i = 0; i < shown; ++i) {
        const RowRun& r = runs[i];
        if (i > 0) out += "; ";
        out += r.first == r.last ? strprintf("pattern %d row %d", r.pattern, r.first)
                                 : strprintf("pattern %d rows %d to %d", r.pattern, r.first, r.last);
    }
    if (shown < runs.size()) out += strprintf(" and %zu more", runs.size() - shown);
    return out;
}

std::string stalelines(const FidelityReport& r, const std::string& file, const std::string& song,
                       bool all) {
    const ConversionCheck& c = r.check;
    // An empty text lets writereport append the result without a test.
    if (!c.held) return "";
    std::string out = strprintf(
        "%s holds %d of the %d patterns of the %sconversion with maxdur %d, to which it is held "
        "here.\n",
        file.c_str(), c.patternsheld, c.patterns, c.heldfaithful ? "faithful " : "", c.heldmaxdur);
    if (r.changedrows.empty()) {
        out += strprintf("It holds every row of %s as that conversion does.\n", song.c_str());
    } else {
        out += strprintf("Rows of %s that %s holds otherwise, changed since it was made: %s.\n",
                         song.c_str(), file.c_str(), changedrowswords(r.changedrows, all).c_str());
    }
    return out;
}

} // namespace kv2px2
