#include "inspect/maxdurfit.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "convert/pack.h"
#include "convert/reshape.h"
#include "inspect/changedrows.h"

namespace kv2px2 {

namespace {

// FILE's patterns, sorted, each once, with their commands keyed by content; and the row list's
// pattern with a maxdur keyed alike.
struct FilePatterns {
    FilePatterns(const TargetSong& converted, const TargetSong& file, int durationconstant)
        : conversion(converted), keys(converted, file), constant(durationconstant) {
        for (const PatternSlot& slot : file.pxpatterns) {
            groups.push_back(keyedgroups(slot, file, keys, constant));
        }
        std::sort(groups.begin(), groups.end());
        groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    }
    const TargetSong& conversion;
    CommandKeys keys;
    int constant;
    std::vector<PatternGroups> groups;

    std::optional<PatternGroups> made(const RowList& list, int maxdur,
                                      const ProgramSettings& settings) const {
        RowList rows = list;
        reshaperows(rows, maxdur);
        const auto slot = packedslot(rows, settings);
        if (!slot) return std::nullopt;
        return keyedgroups(*slot, conversion, keys, constant);
    }
    bool holds(const PatternGroups& pattern) const {
        return std::binary_search(groups.begin(), groups.end(), pattern);
    }
    // Whether FILE holds the pattern that the row list makes with maxdur.
    bool holds(const RowList& list, int maxdur, const ProgramSettings& settings) const {
        const auto pattern = made(list, maxdur, settings);
        return pattern && holds(*pattern);
    }
    // The fewest rows of the row list, reshaped with maxdur, that any of FILE's patterns (not
    // an empty one) plays otherwise.
    int fewestdiffering(const RowList& list, int maxdur, const ProgramSettings& settings) const {
        const int all = static_cast<int>(rowlistend(list));
        const auto pattern = made(list, maxdur, settings);
        if (!pattern) return all;
        int fewest = all;
        for (const PatternGroups& other : groups) {
            if (other.empty()) continue;
            const std::vector<bool> differ = rowsagainst(list, *pattern, other);
            fewest = std::min(fewest, static_cast<int>(std::count(differ.begin(), differ.end(), true)));
        }
        return fewest;
    }
};

} // namespace

MaxdurFit fitmaxdur(const ConvertedSong& conversion, const TargetSong& file, bool others) {
    const Conversion& conv = *conversion.conv;
    const ProgramSettings& settings = conv.settings;
    const FilePatterns filepatterns(*conversion.px, file, settings.durationconstant);
    MaxdurFit fit;
    fit.maxdur = conv.maxdur;
    fit.last = conv.maxdur;
    fit.patterns = static_cast<int>(conv.rowlists.size());
    std::vector<std::size_t> kept, lost;
    for (std::size_t q = 0; q < conv.rowlists.size() && q < conversion.px->pxpatterns.size(); ++q) {
        const bool holds = filepatterns.holds(
            keyedgroups(conversion.px->pxpatterns[q], *conversion.px, filepatterns.keys,
                        settings.durationconstant));
        (holds ? kept : lost).push_back(q);
    }
    fit.found = static_cast<int>(kept.size());
    if (lost.empty() || !others) return fit;

    std::vector<int> candidates;
    for (int m = settings.shortestduration(); m <= settings.longestduration(); ++m) {
        if (m != conv.maxdur) candidates.push_back(m);
    }
    // Each pattern found with some values keeps only those.
    int narrowed = 0;
    std::vector<std::size_t> changed; // found with no value
    for (const std::size_t q : lost) {
        std::vector<int> with;
        for (const int m : candidates) {
            if (filepatterns.holds(conv.rowlists[q], m, settings)) with.push_back(m);
        }
        if (with.empty()) {
            changed.push_back(q);
            continue;
        }
        candidates = std::move(with);
        ++narrowed;
    }
    // Without such a pattern no other value holds more than the one asked.
    if (narrowed == 0) return fit;
    std::vector<int> found(candidates.size(), narrowed);
    for (const std::size_t q : kept) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (filepatterns.holds(conv.rowlists[q], candidates[i], settings)) ++found[i];
        }
    }
    const int most = *std::max_element(found.begin(), found.end());
    if (most <= fit.found) return fit;
    // Values that hold as many patterns are told apart by the rows of the changed patterns that
    // FILE holds as they make them.
    std::vector<int> differing(candidates.size(), 0);
    if (!changed.empty()) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (found[i] != most) continue;
            for (const std::size_t q : changed) {
                differing[i] += filepatterns.fewestdiffering(conv.rowlists[q], candidates[i], settings);
            }
        }
    }
    std::size_t i = candidates.size();
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        if (found[j] == most && (i == candidates.size() || differing[j] < differing[i])) i = j;
    }
    fit.maxdur = candidates[i];
    fit.found = most;
    while (i + 1 < candidates.size() && candidates[i + 1] == candidates[i] + 1 &&
           found[i + 1] == most && differing[i + 1] == differing[i]) {
        ++i;
    }
    fit.last = candidates[i];
    return fit;
}

} // namespace kv2px2
