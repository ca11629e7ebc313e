/*
 * Turns the conversion's printed warnings into a text report that says how often each line was
 * printed and where. placewarnings counts the prints of each line and merges those of one place,
 * and renderwarnings writes the result out. Between them the places stay in the key order of a
 * map, which puts places of one pattern or table side by side; the grouping looks only at
 * neighbours and depends on that. The players of a pattern come from a walk through the order
 * lists and are joined to the row places by written pattern number.
 */
#include "inspect/conversionwarnings.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <tuple>

#include "console.h"
#include "song/sourcesong.h"

namespace kv2px2 {

namespace {

// How many groups (patterns, tables, the instruments) a line lists, and how many rows,
// positions or instruments each group names, before the rest is counted.
constexpr std::size_t shownplacegroups = 4;
constexpr std::size_t shownplaces = 8;

using PlaceKey = std::tuple<WarningPlaceKind, int, int, int, int, int>;

// Sets just the fields that belong to the site and leaves the rest at their defaults, so that two
// prints of one place give equal keys. The pattern number is the written one, the same numbering
// that patternplayers uses as its index.
PlacedWarningPlace placeof(const Conversion& conv, const WarningPlace& at) {
    PlacedWarningPlace p;
    switch (at.site) {
    case WarningSite::none: break;
    case WarningSite::row:
        p.kind = WarningPlaceKind::row;
        p.pattern = writtenpattern(conv, at.pattern);
        p.row = at.row;
        break;
    case WarningSite::instrument:
        p.kind = WarningPlaceKind::instrument;
        p.instrument = at.instrument;
        break;
    case WarningSite::table:
        p.kind = WarningPlaceKind::table;
        p.table = at.table;
        p.position = at.position;
        break;
    }
    return p;
}

// The order of the fields matters: kind first, then pattern before row and table before position,
// so that the sorted places of one group are adjacent and their rows or positions ascend. The
// count and the players are no part of a place's identity.
PlaceKey keyof(const PlacedWarningPlace& p) {
    return {p.kind, p.pattern, p.row, p.instrument, p.table, p.position};
}

// "7, 12 and 30", or "7, 12, ... and 5 more rows" past the bound.
std::string listtext(const std::vector<int>& items, std::size_t bound, const char* more) {
    std::string out;
    const std::size_t shown = items.size() > bound ? bound : items.size();
    for (std::size_t i = 0; i < shown; ++i) {
        // "and" joins the last two items only when nothing is cut off. With 13 items and a bound
        // of 8, eight are separated by commas and " and 5 more" follows.
        if (i > 0) out += i + 1 == shown && shown == items.size() ? " and " : ", ";
        appendprintf(out, "%d", items[i]);
    }
    if (shown < items.size()) appendprintf(out, " and %zu more %s", items.size() - shown, more);
    return out;
}

// How often a group's places are printed is said only where the line has several places.
std::string rowgroup(const std::vector<const PlacedWarningPlace*>& places, bool counted) {
    // The group is never empty, and its places share one pattern, so the first one's pattern and
    // players hold for all.
    const PlacedWarningPlace& first = *places.front();
    std::vector<int> rows;
    bool samecount = true;
    int prints = 0;
    for (const PlacedWarningPlace* p : places) {
        rows.push_back(p->row);
        samecount = samecount && p->count == first.count;
        prints += p->count;
    }
    std::string out = strprintf("pattern %d %s %s (%s)", first.pattern,
                                rows.size() == 1 ? "row" : "rows",
                                listtext(rows, shownplaces, "rows").c_str(),
                                playerstext(first.players).c_str());
    // A row is printed once for the pattern and once more for each tempo copy of it.
    if (!counted) return out;
    // Two rows printed twice each give ", twice each"; rows printed once and three times give ", 4
    // times in all"; when each was printed once, nothing is added.
    if (samecount && first.count > 1) {
        out += rows.size() == 1 ? ", " + howoften(first.count)
                                : ", " + howoften(first.count) + " each";
    } else if (!samecount) {
        out += ", " + howoften(prints) + " in all";
    }
    return out;
}

std::string tablegroup(const std::vector<const PlacedWarningPlace*>& places) {
    std::vector<int> positions;
    for (const PlacedWarningPlace* p : places) positions.push_back(p->position);
    return strprintf("%s %s %s", tablename(places.front()->table),
                     positions.size() == 1 ? "position" : "positions",
                     listtext(positions, shownplaces, "positions").c_str());
}

std::string instrumentgroup(const std::vector<const PlacedWarningPlace*>& places) {
    std::vector<int> instruments;
    for (const PlacedWarningPlace* p : places) instruments.push_back(p->instrument);
    return strprintf("%s %s", instruments.size() == 1 ? "instrument" : "instruments",
                     listtext(instruments, shownplaces, "instruments").c_str());
}

// Places of one kind in one pattern or table form a group; instruments form one.
bool samegroup(const PlacedWarningPlace& a, const PlacedWarningPlace& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == WarningPlaceKind::row) return a.pattern == b.pattern;
    if (a.kind == WarningPlaceKind::table) return a.table == b.table;
    return a.kind == WarningPlaceKind::instrument;
}

// Cuts the places into runs of neighbours that samegroup accepts, one text for each run. Places
// out of order would split a pattern into several groups.
std::vector<std::string> placegroups(const PlacedWarning& w) {
    std::vector<std::string> groups;
    std::size_t i = 0;
    while (i < w.places.size()) {
        std::vector<const PlacedWarningPlace*> group{&w.places[i]};
        std::size_t j = i + 1;
        while (j < w.places.size() && samegroup(w.places[i], w.places[j])) group.push_back(&w.places[j++]);
        switch (w.places[i].kind) {
        // With a single place its count equals the line's own, which renderwarnings prints
        // already.
        case WarningPlaceKind::row: groups.push_back(rowgroup(group, w.places.size() > 1)); break;
        case WarningPlaceKind::table: groups.push_back(tablegroup(group)); break;
        case WarningPlaceKind::instrument: groups.push_back(instrumentgroup(group)); break;
        case WarningPlaceKind::none: groups.push_back("for the whole song"); break;
        }
        i = j;
    }
    return groups;
}

// What the groups after the first shown ones are.
const char* morenoun(const PlacedWarning& w, std::size_t shown) {
    // Counts groups by their first places, with the same test as placegroups, so that both agree
    // on which ones are shown. It is meant for when some are left over: with none, both flags stay
    // true and the answer is "patterns". Leftovers of mixed kinds give "places".
    std::size_t groups = 0;
    bool rows = true, tables = true;
    for (std::size_t i = 0; i < w.places.size(); ++i) {
        if (i > 0 && samegroup(w.places[i - 1], w.places[i])) continue;
        if (groups++ < shown) continue;
        rows = rows && w.places[i].kind == WarningPlaceKind::row;
        tables = tables && w.places[i].kind == WarningPlaceKind::table;
    }
    return rows ? "patterns" : tables ? "tables" : "places";
}

} // namespace

std::vector<std::vector<SongChannel>> patternplayers(const SourceSong& played,
                                                     const Conversion& conv) {
    std::vector<std::vector<SongChannel>> players(maxpatterns);
    // The highest used song counts from 0, hence the one added; songs and channels are named from
    // 1.
    const int songs = std::min(played.highestusedsong + 1, maxsongs);
    for (int s = 0; s < songs; ++s) {
        for (int c = 0; c < channels; ++c) {
            const OrderList& list = played.songorder[static_cast<std::size_t>(s)][static_cast<std::size_t>(c)];
            const SongChannel who{s + 1, c + 1};
            // A step may take up more than one entry, so the next one starts just past the pattern
            // entry that this one found.
            for (int pos = 0; pos < orderlistlen;) {
                const OrderStep step = readorderstep(list, pos);
                if (step.ended) break;
                const int p = writtenpattern(conv, list[static_cast<std::size_t>(step.patternpos)]);
                auto& named = players[static_cast<std::size_t>(p)];
                // A channel's list is walked to its end before the next begins, so comparing with
                // the last name is enough to list a channel once per pattern, however often it
                // plays it.
                if (named.empty() || !(named.back() == who)) named.push_back(who);
                pos = step.patternpos + 1;
            }
        }
    }
    return players;
}

std::string playerstext(const std::vector<SongChannel>& players) {
    if (players.empty()) return "no song plays it";
    std::string out;
    for (const SongChannel& who : players) {
        if (!out.empty()) out += ", ";
        appendprintf(out, "song %d channel %d", who.song, who.channel);
    }
    return out;
}

// Any number other than the three named tables counts as the speed table.
const char* tablename(int table) {
    switch (table) {
    case wtbl: return "wave table";
    case ptbl: return "pulse table";
    case ftbl: return "filter table";
    default: break;
    }
    return "speed table";
}

std::string howoften(int count) {
    if (count == 1) return "once";
    if (count == 2) return "twice";
    return strprintf("%d times", count);
}

std::vector<PlacedWarning> placewarnings(const ConvertedSong& converted) {
    const Conversion& conv = *converted.conv;
    std::vector<PlacedWarning> out(conv.warninglines.size());
    std::vector<std::map<PlaceKey, PlacedWarningPlace>> places(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i].line = conv.warninglines[i];
    for (const PrintedWarning& printed : conv.warnings) {
        // A print whose line number has no entry in the line list is left out of all counts.
        if (printed.line >= out.size()) continue;
        ++out[printed.line].count;
        const PlacedWarningPlace place = placeof(conv, printed.place);
        // The place is stored at its first print; later prints find that entry and only raise its
        // count.
        auto [it, added] = places[printed.line].try_emplace(keyof(place), place);
        ++it->second.count;
    }
    const auto players = patternplayers(*converted.played, conv);
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (auto& [key, place] : places[i]) {
            const auto p = static_cast<std::size_t>(place.pattern);
            // The pattern number means something for row places only, so the kind and the bound
            // are both checked before it is used as an index.
            if (place.kind == WarningPlaceKind::row && p < players.size()) place.players = players[p];
            out[i].places.push_back(std::move(place));
        }
    }
    return out;
}

std::string renderwarnings(const std::vector<PlacedWarning>& warnings) {
    if (warnings.empty()) return {};
    // The heading tells lines from prints: three lines printed 1, 2 and 4 times read "3 lines,
    // printed 7 times".
    int prints = 0;
    for (const PlacedWarning& w : warnings) prints += w.count;
    std::string out = strprintf("warnings of the conversion: %zu %s, printed %s\n",
                                warnings.size(), warnings.size() == 1 ? "line" : "lines",
                                howoften(prints).c_str());
    for (const PlacedWarning& w : warnings) {
        out += "  " + w.line + "\n";
        const std::vector<std::string> groups = placegroups(w);
        // A single group fits on the line of the count. The whole-song text brings its own
        // preposition, so "at" is dropped for it.
        if (groups.size() == 1) {
            out += "    printed " + howoften(w.count) + ", " +
                   (w.places.front().kind == WarningPlaceKind::none ? "" : "at ") + groups.front() +
                   "\n";
            continue;
        }
        out += "    printed " + howoften(w.count) + ", at:\n";
        const std::size_t shown = std::min(groups.size(), shownplacegroups);
        for (std::size_t g = 0; g < shown; ++g) out += "      " + groups[g] + "\n";
        if (shown < groups.size()) {
            appendprintf(out, "      and %zu more %s\n", groups.size() - shown, morenoun(w, shown));
        }
    }
    return out;
}

} // namespace kv2px2
