#include "inspect/changedrows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "convert/pack.h"
#include "convert/rowlist.h"
#include "inspect/pxdecode.h"
#include "song/sourcesong.h"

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

namespace {

// The same event and command in both, wherever they fall and however long they last.
bool samecontent(const Group& a, const Group& b) {
    return std::get<1>(a) == std::get<1>(b) && std::get<2>(a) == std::get<2>(b);
}

// Groups that start at the same frames with the same events and commands, one at least
// lasting otherwise: the row's length changed, or the tempo it plays at.
bool lengthonly(std::span<const Group> a, std::span<const Group> b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (std::get<0>(a[k]) != std::get<0>(b[k]) || !samecontent(a[k], b[k])) return false;
    }
    return true;
}

// The first row of the row list that starts from frame `from` to before frame `to` and sets a
// tempo in the pattern; -1 for none, or without the pattern.
int temporow(const RowList& list, const Pattern* pattern, int from, int to) {
    if (pattern == nullptr) return -1;
    const std::size_t end = std::min(rowlistend(list), pattern->size());
    int frame = 0;
    for (std::size_t r = 0; r < end && frame < to; ++r) {
        if (frame >= from && (*pattern)[r][rowcommand] == pattcmd::tempo) return static_cast<int>(r);
        frame += list.rowdur[r];
    }
    return -1;
}

// The first of the conversion's groups that lasts otherwise in FILE's, by index; none where
// all last alike.
std::optional<std::size_t> firstlonger(std::span<const Group> a, std::span<const Group> b) {
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
        if (std::get<3>(a[k]) != std::get<3>(b[k])) return k;
    }
    return std::nullopt;
}

// The row whose tempo command makes a group of the conversion's last otherwise: one that sets a
// tempo while the group lasts, else the group's own row.
int lengthorigin(const RowList& list, const Pattern* pattern, const Group& g, int row) {
    const int t = temporow(list, pattern, std::get<0>(g), std::get<0>(g) + std::get<3>(g));
    return t >= 0 ? t : row;
}

// The same groups in the same order, some lasting otherwise besides the last one, where no
// tempo that the pattern sets makes the first of them do so: the pattern plays at a tempo set
// outside it.
bool retimed(const RowList& list, const Pattern& pattern, const PatternGroups& a,
             const PatternGroups& b) {
    if (a.size() != b.size() || a.size() < 2 ||
        !std::equal(a.begin(), a.end(), b.begin(), b.end(), samecontent)) {
        return false;
    }
    const auto k = firstlonger(std::span<const Group>(a.data(), a.size() - 1),
                               std::span<const Group>(b.data(), b.size() - 1));
    return k && temporow(list, &pattern, std::get<0>(a[*k]),
                         std::get<0>(a[*k]) + std::get<3>(a[*k])) < 0;
}

} // namespace

// The last row takes everything after it. After a row whose groups differ in their length
// alone, the rows that follow in FILE as they are but for where they fall and how long they
// last follow from that row: their groups are matched in order, not by frame, until one
// differs, and from there the rows are told by frame again.
std::vector<int> rowsfrom(const RowList& list, const PatternGroups& conv,
                          const PatternGroups& file, const Pattern* pattern) {
    const std::size_t end = rowlistend(list);
    std::vector<int> from(end, -1);
    int frame = 0;
    constexpr std::size_t byframe = std::numeric_limits<std::size_t>::max();
    std::size_t following = byframe; // FILE's next group to match in order, or none
    int origin = -1;                 // the row whose length the rows follow from
    for (std::size_t r = 0; r < end; ++r) {
        const bool last = r + 1 == end;
        const int next = last ? std::numeric_limits<int>::max() : frame + list.rowdur[r];
        const auto a = startingin(conv, frame, next);
        const auto b = startingin(file, frame, next);
        const bool differs = !std::equal(a.begin(), a.end(), b.begin(), b.end());
        if (following != byframe) {
            const bool alike =
                following + a.size() <= file.size() &&
                (!last || following + a.size() == file.size()) &&
                std::equal(a.begin(), a.end(),
                           file.begin() + static_cast<std::ptrdiff_t>(following), samecontent);
            if (alike) {
                following += a.size();
                if (differs) from[r] = origin;
                frame = next;
                continue;
            }
            following = byframe;
        }
        if (differs) {
            from[r] = static_cast<int>(r);
            if (lengthonly(a, b)) {
                following = static_cast<std::size_t>(b.data() + b.size() - file.data());
                // A tempo set while the group lasts is the change, where the pattern sets one.
                const auto longer = firstlonger(a, b);
                origin = longer ? lengthorigin(list, pattern, a[*longer], static_cast<int>(r))
                                : static_cast<int>(r);
                from[r] = origin;
                from[static_cast<std::size_t>(origin)] = origin;
            }
        }
        frame = next;
    }
    return from;
}

std::vector<bool> rowsagainst(const RowList& list, const PatternGroups& conv,
                              const PatternGroups& file) {
    const std::vector<int> from = rowsfrom(list, conv, file, nullptr);
    std::vector<bool> differ(from.size());
    for (std::size_t r = 0; r < from.size(); ++r) differ[r] = from[r] >= 0;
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

ChangedPatterns findchangedrows(const Conversion& conv, const SourceSong& played,
                                const TargetSong& stored, const TargetSong& file) {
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

    out.from.resize(patterns);
    for (std::size_t q = 0; q < patterns; ++q) {
        const PatternGroups& groups = out.madefrom[q];
        if (std::binary_search(fileset.begin(), fileset.end(), groups)) continue;
        const RowList& list = conv.rowlists[q];
        std::vector<int> best(rowlistend(list));
        for (std::size_t r = 0; r < best.size(); ++r) best[r] = static_cast<int>(r);
        // The nearest has the fewest rows changed themselves, then the fewest that differ.
        const auto distance = [](const std::vector<int>& from) {
            std::pair<std::size_t, std::size_t> d{0, 0};
            for (std::size_t r = 0; r < from.size(); ++r) {
                d.first += from[r] == static_cast<int>(r) ? 1u : 0u;
                d.second += from[r] >= 0 ? 1u : 0u;
            }
            return d;
        };
        std::pair<std::size_t, std::size_t> fewest{best.size(), best.size()};
        const PatternGroups* nearest = nullptr;
        for (const PatternGroups& other : unmatched) {
            std::vector<int> from =
                rowsfrom(list, groups, other, q < played.pattern.size() ? &played.pattern[q] : nullptr);
            const auto d = distance(from);
            if (d < fewest) {
                fewest = d;
                best = std::move(from);
                nearest = &other;
            }
        }
        if (nearest != nullptr) {
            if (q < played.pattern.size() && retimed(list, played.pattern[q], groups, *nearest)) {
                for (int& from : best) from = from >= 0 ? retimedrow : from;
            }
            out.madefrom[q] = *nearest;
        }
        out.from[q] = std::move(best);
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

std::vector<Place> writtenrows(const Conversion& conv, const RowsFrom& rows) {
    std::vector<Place> out;
    for (std::size_t q = 0; q < rows.size(); ++q) {
        const int written = writtenpattern(conv, static_cast<int>(q));
        for (std::size_t r = 0; r < rows[q].size(); ++r) {
            if (rows[q][r] == static_cast<int>(r)) out.push_back({true, written, static_cast<int>(r)});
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
