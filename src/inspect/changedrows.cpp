#include "inspect/changedrows.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <tuple>
#include <utility>

#include "convert/pack.h"
#include "convert/rowlist.h"
#include "inspect/pxdecode.h"

namespace kv2px2 {

namespace {

using Group = PatternGroups::value_type;

} // namespace

PatternGroups patterngroups(const PatternSlot& slot, int durationconstant) {
    const PxPatternStream stream = decodepattern(std::span<const std::uint8_t>(slot), durationconstant);
    PatternGroups out;
    out.reserve(stream.groups.size());
    for (const PxRowGroup& g : stream.groups) out.emplace_back(g.frame, g.event, g.command, g.duration);
    return out;
}

namespace {

// The groups that start from frame a to before frame b.
std::span<const Group> startingin(const PatternGroups& groups, int a, int b) {
    const auto from = std::lower_bound(groups.begin(), groups.end(), a,
                                       [](const Group& g, int f) { return std::get<0>(g) < f; });
    const auto to = std::lower_bound(from, groups.end(), b,
                                     [](const Group& g, int f) { return std::get<0>(g) < f; });
    return std::span<const Group>(groups.data() + (from - groups.begin()),
                                  static_cast<std::size_t>(to - from));
}

} // namespace

// The last row takes everything after it.
std::vector<bool> rowsagainst(const RowList& list, const PatternGroups& conv,
                              const PatternGroups& file) {
    const std::size_t end = rowlistend(list);
    std::vector<bool> differ(end, false);
    int frame = 0;
    for (std::size_t r = 0; r < end; ++r) {
        const int next = r + 1 == end ? std::numeric_limits<int>::max() : frame + list.rowdur[r];
        const auto a = startingin(conv, frame, next);
        const auto b = startingin(file, frame, next);
        differ[r] = !std::equal(a.begin(), a.end(), b.begin(), b.end());
        frame = next;
    }
    return differ;
}

ChangedPatterns findchangedrows(const ConvertedSong& conversion, const TargetSong& file) {
    const Conversion& conv = *conversion.conv;
    const int constant = conv.settings.durationconstant;
    const auto& slots = conversion.px->pxpatterns;
    const std::size_t patterns = std::min(conv.rowlists.size(), slots.size());
    std::vector<PatternSlot> held(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(patterns));
    std::sort(held.begin(), held.end());
    // FILE's patterns that the conversion holds nowhere: what the changed ones were made from.
    std::vector<PatternSlot> unmatched;
    for (const PatternSlot& slot : file.pxpatterns) {
        if (!std::binary_search(held.begin(), held.end(), slot)) unmatched.push_back(slot);
    }
    std::sort(unmatched.begin(), unmatched.end());
    unmatched.erase(std::unique(unmatched.begin(), unmatched.end()), unmatched.end());
    std::vector<std::pair<const PatternSlot*, PatternGroups>> candidates;
    // An empty slot, which every binary file has where its patterns end, made no pattern.
    for (const PatternSlot& slot : unmatched) {
        PatternGroups groups = patterngroups(slot, constant);
        if (!groups.empty()) candidates.emplace_back(&slot, std::move(groups));
    }
    std::vector<PatternSlot> fileslots(file.pxpatterns.begin(), file.pxpatterns.end());
    std::sort(fileslots.begin(), fileslots.end());

    ChangedPatterns out;
    out.rows.resize(patterns);
    out.madefrom.assign(slots.begin(), slots.end());
    for (std::size_t q = 0; q < patterns; ++q) {
        const PatternSlot& slot = slots[q];
        if (std::binary_search(fileslots.begin(), fileslots.end(), slot)) continue;
        const RowList& list = conv.rowlists[q];
        const PatternGroups groups = patterngroups(slot, constant);
        std::vector<bool> best(rowlistend(list), true);
        std::ptrdiff_t fewest = std::count(best.begin(), best.end(), true);
        for (const auto& [other, othergroups] : candidates) {
            std::vector<bool> differ = rowsagainst(list, groups, othergroups);
            const std::ptrdiff_t n = std::count(differ.begin(), differ.end(), true);
            if (n < fewest) {
                fewest = n;
                best = std::move(differ);
                out.madefrom[q] = *other;
            }
        }
        out.rows[q] = std::move(best);
    }
    return out;
}

bool trackdiffers(const ChangedPatterns& changed, const TargetSong& conversion,
                  const TargetSong& file, int s) {
    const auto a = decodetracks(conversion, s);
    const auto b = decodetracks(file, s);
    for (std::size_t c = 0; c < a.size(); ++c) {
        const auto& x = a[c].entries;
        const auto& y = b[c].entries;
        if (x.size() != y.size()) return true;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i].kind != y[i].kind || x[i].transpose != y[i].transpose ||
                x[i].restart != y[i].restart) {
                return true;
            }
            if (x[i].kind != TrackEntryKind::pattern) continue;
            const auto p = static_cast<std::size_t>(x[i].pattern);
            const auto f = static_cast<std::size_t>(y[i].pattern);
            if (p >= changed.madefrom.size() || f >= file.pxpatterns.size() ||
                changed.madefrom[p] != file.pxpatterns[f]) {
                return true;
            }
        }
    }
    return false;
}

std::vector<Place> writtenrows(const Conversion& conv, const RowsDiffer& rows) {
    std::vector<Place> out;
    for (std::size_t q = 0; q < rows.size(); ++q) {
        const int written = writtenpattern(conv, static_cast<int>(q));
        for (std::size_t r = 0; r < rows[q].size(); ++r) {
            if (rows[q][r]) out.push_back({true, written, static_cast<int>(r)});
        }
    }
    std::sort(out.begin(), out.end(), [](const Place& a, const Place& b) {
        return std::tie(a.pattern, a.row) < std::tie(b.pattern, b.row);
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const Place& a, const Place& b) {
                              return a.pattern == b.pattern && a.row == b.row;
                          }),
              out.end());
    return out;
}

} // namespace kv2px2
