#include "inspect/changedrows.h"

#include <algorithm>
#include <array>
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

namespace {

std::array<std::uint8_t, 5> contentof(const TargetSong& px, std::size_t i) {
    return {px.pxcmdad[i], px.pxcmdsr[i], px.pxcmdwavepos[i], px.pxcmdpulsepos[i],
            px.pxcmdfiltpos[i]};
}

} // namespace

CommandKeys::CommandKeys(const TargetSong& a, const TargetSong& b) {
    for (const TargetSong* px : {&a, &b}) {
        for (std::size_t i = 0; i < px->pxcmdad.size(); ++i) contents_.push_back(contentof(*px, i));
    }
    std::sort(contents_.begin(), contents_.end());
    contents_.erase(std::unique(contents_.begin(), contents_.end()), contents_.end());
}

int CommandKeys::key(const TargetSong& px, int byte) const {
    const int number = byte & 0x7f;
    if (number == 0 || number > static_cast<int>(px.pxcmdad.size())) return byte;
    const auto c = contentof(px, static_cast<std::size_t>(number - 1));
    const auto at = std::lower_bound(contents_.begin(), contents_.end(), c) - contents_.begin();
    return 256 + static_cast<int>(at) * 2 + (byte >= 128 ? 1 : 0);
}

PatternGroups keyedgroups(const PatternSlot& slot, const TargetSong& px, const CommandKeys& keys,
                          int durationconstant) {
    PatternGroups groups = patterngroups(slot, durationconstant);
    for (auto& g : groups) std::get<2>(g) = keys.key(px, std::get<2>(g));
    return groups;
}

ChangedPatterns findchangedrows(const Conversion& conv, const TargetSong& stored,
                                const TargetSong& file) {
    const int constant = conv.settings.durationconstant;
    const CommandKeys keys(stored, file);
    const std::size_t patterns = std::min(conv.rowlists.size(), stored.pxpatterns.size());
    ChangedPatterns out;
    for (const PatternSlot& slot : file.pxpatterns) {
        out.filepatterns.push_back(keyedgroups(slot, file, keys, constant));
    }
    for (const PatternSlot& slot : stored.pxpatterns) {
        out.madefrom.push_back(keyedgroups(slot, stored, keys, constant));
    }
    std::vector<PatternGroups> held(out.madefrom.begin(),
                                    out.madefrom.begin() + static_cast<std::ptrdiff_t>(patterns));
    std::sort(held.begin(), held.end());
    std::vector<PatternGroups> fileset = out.filepatterns;
    std::sort(fileset.begin(), fileset.end());
    // FILE's patterns that the conversion holds nowhere, what the changed ones were made from;
    // not an empty one, which every binary file has where its patterns end.
    std::vector<PatternGroups> unmatched;
    for (const PatternGroups& groups : fileset) {
        if (!groups.empty() && !std::binary_search(held.begin(), held.end(), groups)) {
            unmatched.push_back(groups);
        }
    }
    unmatched.erase(std::unique(unmatched.begin(), unmatched.end()), unmatched.end());

    out.rows.resize(patterns);
    for (std::size_t q = 0; q < patterns; ++q) {
        const PatternGroups& groups = out.madefrom[q];
        if (std::binary_search(fileset.begin(), fileset.end(), groups)) continue;
        const RowList& list = conv.rowlists[q];
        std::vector<bool> best(rowlistend(list), true);
        std::ptrdiff_t fewest = std::count(best.begin(), best.end(), true);
        const PatternGroups* nearest = nullptr;
        for (const PatternGroups& other : unmatched) {
            std::vector<bool> differ = rowsagainst(list, groups, other);
            const std::ptrdiff_t n = std::count(differ.begin(), differ.end(), true);
            if (n < fewest) {
                fewest = n;
                best = std::move(differ);
                nearest = &other;
            }
        }
        if (nearest != nullptr) out.madefrom[q] = *nearest;
        out.rows[q] = std::move(best);
    }
    return out;
}

bool trackdiffers(const ChangedPatterns& changed, const TargetSong& stored, const TargetSong& file,
                  int s) {
    const auto a = decodetracks(stored, s);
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
            if (p >= changed.madefrom.size() || f >= changed.filepatterns.size() ||
                changed.madefrom[p] != changed.filepatterns[f]) {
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
