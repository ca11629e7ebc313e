#include "convert/faithful.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "console.h"
#include "convert/conversion.h"
#include "convert/convertsong.h"
#include "convert/rowrules.h"
#include "convert/songplays.h"
#include "convert/tracks.h"
#include "fatal.h"
#include "target/targetsong.h"

namespace kv2px2 {

namespace {

std::size_t at(int index) {
    return static_cast<std::size_t>(index);
}

// The pattern entries of the list as played, a repeated one once for each of its plays.
std::vector<int> listplays(const OrderList& list) {
    std::vector<int> out;
    for (int pos = 0; pos < orderlistlen;) {
        const OrderStep step = readorderstep(list, pos);
        if (step.ended) break;
        out.insert(out.end(), at(step.plays), list[at(step.patternpos)]);
        pos = step.patternpos + 1;
    }
    return out;
}

// Pattern q of the default conversion converts the play as it plays: the same rows, each
// with the frames, key-on state and instrument byte of the play. It knows no sound the play
// was entered with, so a play whose conversion depends on one is its own.
bool convertsasplayed(const SourceSong& played, const Conversion& conv, int q,
                      const PlayedPattern& play) {
    if (writtenpattern(conv, q) != play.pattnum || play.entrysound != SoundInEffect{}) {
        return false;
    }
    if (rowsbeforeend(played.pattern[at(q)]) != play.rows) return false;
    for (int r = 0; r < play.rows; ++r) {
        if (convertedrowduration(conv, q, r) != play.rowframes[at(r)] ||
            conv.pattkeyon[at(q)][at(r)] != play.rowkeyon[at(r)] ||
            conv.pattinstr[at(q)][at(r)] != play.rowinstr[at(r)]) {
            return false;
        }
    }
    return true;
}

// What a target pattern converts, as the row pass sees it: the rows of the play and how each
// is played. Plays of different patterns as written that are alike in all of it convert
// alike, and share a pattern.
std::string playkey(const SourceSong& played, const PlayedPattern& play) {
    std::string key;
    key.reserve(at(play.rows) * 7 + 8);
    key.push_back(static_cast<char>(play.rows));
    const Pattern& rows = played.pattern[at(play.pattnum)];
    for (int r = 0; r < play.rows; ++r) {
        for (const std::uint8_t b : rows[at(r)]) key.push_back(static_cast<char>(b));
        key.push_back(static_cast<char>(play.rowframes[at(r)]));
        key.push_back(static_cast<char>(play.rowkeyon[at(r)]));
        key.push_back(static_cast<char>(play.rowinstr[at(r)]));
    }
    // None where the conversion does not depend on it.
    const SoundInEffect& entry = play.entrysound;
    key.push_back(static_cast<char>(entry.instrument));
    key.push_back(static_cast<char>(entry.set));
    for (const std::uint8_t d : entry.data) key.push_back(static_cast<char>(d));
    return key;
}

std::string fallbackline(int s, const std::string& why) {
    return strprintf("Warning: song %d keeps the default timing: %s\n", s + 1, why.c_str());
}

std::string patternlimitwhy(int patterns) {
    return strprintf("its faithful patterns would make %d patterns, %d over the limit of %d",
                     patterns, patterns - pxmaxpatterns, pxmaxpatterns);
}

FaithfulFallback fallbackof(int s, FaithfulLimit kind, int needed, int limit) {
    FaithfulFallback f;
    f.song = s;
    f.kind = kind;
    f.needed = needed;
    f.limit = limit;
    return f;
}

// Why a song keeps the default timing: its warning line, and the limit, for the report.
struct Fallback {
    std::string line;
    FaithfulFallback detail;
};

// The target's patterns and which songs play as traced.
struct Plan {
    // Every play of the faithful songs is converted by its own pattern of the default
    // conversion: the file is laid out as that one is.
    bool defaultlayout = false;
    std::vector<bool> faithful;              // by song
    std::vector<bool> sounds;                // by song: keeps the sounds the target can hold
    std::map<int, Fallback> fallbacks;       // by song
    // Each target pattern: a default pattern (>= 0) or a unit of alike plays (-1 - unit).
    std::vector<int> patterns;
    std::vector<int> unittarget;             // by unit: its target pattern, -1 for none
    std::vector<int> defaulttarget;          // by default pattern: its target pattern, -1
    std::vector<std::array<OrderList, channels>> lists; // by song, faithful and fallen back
};

class Planner {
public:
    Planner(const SourceSong& played, const Conversion& conv, const SongPlays& plays)
        : played_(played), plays_(plays),
          songs_(std::min(played.highestusedsong + 1, pxmaxsongs)),
          defaults_(std::min(played.highestusedpatt + 1, maxpatterns)) {
        std::map<std::string, int> units;
        unitof_.assign(plays.distinct().size(), -1);
        for (std::size_t id = 0; id < plays.distinct().size(); ++id) {
            const PlayedPattern& play = plays.distinct()[id];
            const auto [it, added] =
                units.try_emplace(playkey(played, play), static_cast<int>(unitplay_.size()));
            if (added) unitplay_.push_back(static_cast<int>(id));
            unitof_[id] = it->second;
        }
        std::vector<bool> named(at(defaults_), false);
        std::vector<bool> played_as_written(at(defaults_), false);
        for (const PlayedPattern& play : plays.distinct()) {
            if (play.pattnum < defaults_) played_as_written[at(play.pattnum)] = true;
        }
        songunits_.resize(at(songs_));
        songdefaults_.resize(at(songs_));
        eligible_.assign(at(songs_), true);
        owndefault_ = true;
        for (int s = 0; s < songs_; ++s) {
            for (int c = 0; c < channels; ++c) {
                const std::vector<int> own = listplays(played.songorder[at(s)][at(c)]);
                const auto& ids = plays.plays(s, c);
                for (const int q : own) {
                    if (q < defaults_) {
                        named[at(q)] = true;
                        songdefaults_[at(s)].push_back(q);
                    }
                }
                // A song whose plays are not those of its order lists is left as it is.
                if (ids.size() != own.size()) eligible_[at(s)] = false;
                for (std::size_t k = 0; k < ids.size(); ++k) {
                    songunits_[at(s)].push_back(unitof_[at(ids[k])]);
                    if (k >= own.size() || own[k] >= defaults_ ||
                        !convertsasplayed(played, conv, own[k], plays.distinct()[at(ids[k])])) {
                        owndefault_ = owndefault_ && !eligible_[at(s)];
                    }
                }
            }
            for (auto* v : {&songunits_[at(s)], &songdefaults_[at(s)]}) {
                std::sort(v->begin(), v->end());
                v->erase(std::unique(v->begin(), v->end()), v->end());
            }
        }
        // Patterns as written that no song plays stay as the default conversion converts
        // them; the tracing's copies that no order list names any more go.
        kept_.assign(at(defaults_), false);
        for (int q = 0; q < defaults_; ++q) {
            kept_[at(q)] = !named[at(q)] && !played_as_written[at(q)] &&
                           writtenpattern(conv, q) == q;
        }
    }

    // The songs that keep the faithful timing: as many as fit, none that falls back fitting
    // beside the others. The songs in forced keep the default timing with the reason given.
    // The songs in plain keep the faithful timing without the sounds the default conversion
    // loses.
    Plan plan(const std::map<int, Fallback>& forced, const std::map<int, FaithfulFallback>& plain) const {
        Plan p;
        p.faithful.assign(at(songs_), false);
        p.sounds.assign(at(songs_), false);
        for (int s = 0; s < songs_; ++s) {
            p.faithful[at(s)] = eligible_[at(s)] && !forced.count(s);
            p.sounds[at(s)] = !plain.count(s);
        }
        p.fallbacks = forced;
        if (owndefault_) {
            p.defaultlayout = true;
            return p;
        }
        std::vector<std::array<OrderList, channels>> lists(at(songs_));
        for (int s = 0; s < songs_; ++s) {
            if (!p.faithful[at(s)]) continue;
            if (auto why = listoverflow(s, lists[at(s)])) {
                p.faithful[at(s)] = false;
                p.fallbacks[s] = std::move(*why);
            }
        }
        choose(p);
        layout(p);
        return p;
    }

    const PlayedPattern& unitplay(int unit) const {
        return plays_.distinct()[at(unitplay_[at(unit)])];
    }
    // The songs of the plan that play the unit.
    bool uses(int s, int unit) const {
        const auto& u = songunits_[at(s)];
        return std::binary_search(u.begin(), u.end(), unit);
    }
    // The unit holds rows that no pattern of the default conversion converts: those after an
    // end marker.
    bool hasnewrows(int unit) const {
        const PlayedPattern& play = unitplay(unit);
        return play.rows > rowsbeforeend(played_.pattern[at(play.pattnum)]);
    }
    int songs() const { return songs_; }
    // The default patterns that the song's order lists name.
    const std::vector<int>& defaultsof(int s) const { return songdefaults_[at(s)]; }

private:
    // Why the song's faithful order lists do not fit where its own do; none when they do.
    std::optional<Fallback> listoverflow(int s, std::array<OrderList, channels>& lists) const {
        for (int c = 0; c < channels; ++c) {
            // The bytes a list takes depend only on which plays share a pattern: numbered
            // apart, channel by channel, below the order list's codes.
            std::map<int, int> local;
            std::vector<int> targets;
            for (const int id : plays_.plays(s, c)) {
                const auto [it, added] =
                    local.try_emplace(unitof_[at(id)], static_cast<int>(local.size()));
                targets.push_back(it->second);
            }
            if (static_cast<int>(local.size()) > pxmaxpatterns) {
                return patternfallback(s, static_cast<int>(local.size()));
            }
            if (!faithfulorderlist(played_.songorder[at(s)][at(c)], targets, lists[at(c)])) {
                return Fallback{
                    fallbackline(s, strprintf("its faithful order list of channel %d would pass "
                                              "the %d entries of an order list",
                                              c + 1, orderlistlen)),
                    fallbackof(s, FaithfulLimit::trackdata, orderlistlen + 1, orderlistlen)};
            }
        }
        return std::nullopt;
    }

    // Song s keeps the default timing as its faithful form would make that many patterns.
    Fallback patternfallback(int s, int patterns) const {
        FaithfulFallback detail = fallbackof(s, FaithfulLimit::patterns, patterns, pxmaxpatterns);
        detail.ways = ways(s);
        detail.alone = static_cast<int>(songunits_[at(s)].size()) +
                       static_cast<int>(std::count(kept_.begin(), kept_.end(), true));
        return {fallbackline(s, patternlimitwhy(patterns)), detail};
    }

    // The patterns the plan's songs need: the units of the faithful ones, the default
    // patterns of the others, and the patterns kept whatever the songs.
    struct Count {
        std::vector<int> unitref, defaultref;
        int patterns = 0;
    };

    Count countof(const std::vector<bool>& faithful) const {
        Count n;
        n.unitref.assign(unitplay_.size(), 0);
        n.defaultref.assign(at(defaults_), 0);
        for (int q = 0; q < defaults_; ++q) n.patterns += kept_[at(q)];
        for (int s = 0; s < songs_; ++s) add(n, s, faithful[at(s)], +1);
        return n;
    }

    void add(Count& n, int s, bool faithful, int step) const {
        const auto& items = faithful ? songunits_[at(s)] : songdefaults_[at(s)];
        auto& ref = faithful ? n.unitref : n.defaultref;
        for (const int i : items) {
            const bool kept = !faithful && kept_[at(i)];
            if (step > 0 && ref[at(i)]++ == 0 && !kept) ++n.patterns;
            if (step < 0 && --ref[at(i)] == 0 && !kept) --n.patterns;
        }
    }

    // The patterns as written that song s plays in more than one way, with the ways, most
    // first.
    std::vector<std::pair<int, int>> ways(int s) const {
        std::map<int, int> count;
        for (const int u : songunits_[at(s)]) ++count[unitplay(u).pattnum];
        std::vector<std::pair<int, int>> out;
        for (const auto& [q, n] : count) {
            if (n > 1) out.emplace_back(q, n);
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        return out;
    }

    // The patterns there would be with song s switched to the other timing.
    int switched(Count n, int s, bool faithful) const {
        add(n, s, faithful, -1);
        add(n, s, !faithful, +1);
        return n.patterns;
    }

    void choose(Plan& p) const {
        Count n = countof(p.faithful);
        // While too many, the song whose default timing saves most falls back; of equal ones,
        // the last.
        while (n.patterns > pxmaxpatterns) {
            int best = -1, bestcount = 0;
            for (int s = songs_; s-- > 0;) {
                if (!p.faithful[at(s)]) continue;
                const int c = switched(n, s, true);
                if (best < 0 || c < bestcount) {
                    best = s;
                    bestcount = c;
                }
            }
            if (best < 0) break;
            add(n, best, true, -1);
            add(n, best, false, +1);
            p.faithful[at(best)] = false;
        }
        // Then every song that fits beside the others after all keeps the faithful timing,
        // until none does.
        for (bool more = true; more;) {
            more = false;
            for (int s = 0; s < songs_; ++s) {
                if (p.faithful[at(s)] || !eligible_[at(s)] || p.fallbacks.count(s)) continue;
                if (switched(n, s, false) > pxmaxpatterns) continue;
                add(n, s, false, -1);
                add(n, s, true, +1);
                p.faithful[at(s)] = true;
                more = true;
            }
        }
        for (int s = 0; s < songs_; ++s) {
            if (p.faithful[at(s)] || !eligible_[at(s)] || p.fallbacks.count(s)) continue;
            p.fallbacks[s] = patternfallback(s, switched(n, s, false));
        }
    }

    // Numbers the patterns densely from 0: a default pattern keeps its number where it is
    // below their count, the others fill the numbers left, the units in the order first
    // played.
    void layout(Plan& p) const {
        const Count n = countof(p.faithful);
        std::vector<int> defaults, units;
        for (int q = 0; q < defaults_; ++q) {
            if (kept_[at(q)] || n.defaultref[at(q)] > 0) defaults.push_back(q);
        }
        std::vector<bool> seen(unitplay_.size(), false);
        for (int s = 0; s < songs_; ++s) {
            if (!p.faithful[at(s)]) continue;
            for (int c = 0; c < channels; ++c) {
                for (const int id : plays_.plays(s, c)) {
                    const int u = unitof_[at(id)];
                    if (!seen[at(u)]) units.push_back(u);
                    seen[at(u)] = true;
                }
            }
        }
        const int total = static_cast<int>(defaults.size() + units.size());
        p.patterns.assign(at(total), -1 - total);
        p.unittarget.assign(unitplay_.size(), -1);
        p.defaulttarget.assign(at(defaults_), -1);
        std::vector<int> moved;
        for (const int q : defaults) {
            if (q < total) {
                p.patterns[at(q)] = q;
                p.defaulttarget[at(q)] = q;
            } else {
                moved.push_back(q);
            }
        }
        std::size_t next = 0;
        const auto take = [&]() {
            while (p.patterns[next] != -1 - total) ++next;
            return static_cast<int>(next);
        };
        for (const int q : moved) {
            const int t = take();
            p.patterns[at(t)] = q;
            p.defaulttarget[at(q)] = t;
        }
        for (const int u : units) {
            const int t = take();
            p.patterns[at(t)] = -1 - u;
            p.unittarget[at(u)] = t;
        }
        p.lists.resize(at(songs_));
        for (int s = 0; s < songs_; ++s) {
            for (int c = 0; c < channels; ++c) {
                const OrderList& list = played_.songorder[at(s)][at(c)];
                OrderList& out = p.lists[at(s)][at(c)];
                if (!p.faithful[at(s)]) {
                    out = list;
                    for (int pos = 0; pos < orderlistlen;) {
                        const OrderStep step = readorderstep(list, pos);
                        if (step.ended) break;
                        const int q = list[at(step.patternpos)];
                        if (q < defaults_ && p.defaulttarget[at(q)] >= 0) {
                            out[at(step.patternpos)] =
                                static_cast<std::uint8_t>(p.defaulttarget[at(q)]);
                        }
                        pos = step.patternpos + 1;
                    }
                    continue;
                }
                std::vector<int> targets;
                for (const int id : plays_.plays(s, c)) {
                    targets.push_back(p.unittarget[at(unitof_[at(id)])]);
                }
                // Checked to fit when the plan was made.
                faithfulorderlist(list, targets, out);
            }
        }
    }

    const SourceSong& played_;
    const SongPlays& plays_;
    int songs_;
    int defaults_; // the default conversion's patterns, tempo copies included
    std::vector<int> unitof_;   // by distinct play: its unit of alike plays
    std::vector<int> unitplay_; // by unit: one of its plays
    std::vector<std::vector<int>> songunits_;    // by song: the units it plays, sorted
    std::vector<std::vector<int>> songdefaults_; // by song: the default patterns it names
    std::vector<bool> eligible_;                 // by song: its plays are its lists'
    std::vector<bool> kept_; // by default pattern: stays whatever the songs
    bool owndefault_ = false;
};

// The traced state with the plan's patterns and order lists.
ConvertedSong applyplan(const ConvertedSong& state, const Planner& planner, const Plan& plan) {
    ConvertedSong t{std::make_unique<SourceSong>(*state.played),
                    std::make_unique<TargetSong>(*state.px),
                    std::make_unique<Conversion>(*state.conv)};
    if (plan.defaultlayout) {
        // Every song that plays its lists is a faithful one.
        for (int s = 0; s < planner.songs(); ++s) {
            if (!plan.faithful[at(s)] || !plan.sounds[at(s)]) continue;
            for (const int q : planner.defaultsof(s)) t.conv->keepsounds[at(q)] = true;
            t.conv->faithfulsounds = true;
        }
        return t;
    }
    const SourceSong& traced = *state.played;
    const Conversion& tconv = *state.conv;
    SourceSong& song = *t.played;
    Conversion& conv = *t.conv;
    // The rows of each pattern as written that a pattern before it converts: each row warns
    // once.
    std::vector<int> warned(maxpatterns, 0);
    for (std::size_t n = 0; n < plan.patterns.size(); ++n) {
        const int source = plan.patterns[n];
        int written = 0, rows = 0;
        if (source >= 0) {
            written = writtenpattern(tconv, source);
            rows = rowsbeforeend(traced.pattern[at(source)]);
            song.pattern[n] = traced.pattern[at(source)];
            conv.patttempo[n] = tconv.patttempo[at(source)];
            conv.pattkeyon[n] = tconv.pattkeyon[at(source)];
            conv.pattinstr[n] = tconv.pattinstr[at(source)];
            conv.entrysound[n] = {};
        } else {
            const PlayedPattern& play = planner.unitplay(-1 - source);
            written = play.pattnum;
            rows = play.rows;
            song.pattern[n] = traced.pattern[at(play.pattnum)];
            conv.patttempo[n] = play.rowframes;
            conv.pattkeyon[n] = play.rowkeyon;
            conv.pattinstr[n] = play.rowinstr;
            conv.entrysound[n] = play.entrysound;
        }
        if (source < 0) {
            for (int s = 0; s < planner.songs() && !conv.keepsounds[n]; ++s) {
                conv.keepsounds[n] = plan.faithful[at(s)] && plan.sounds[at(s)] &&
                                     planner.uses(s, -1 - source);
            }
        }
        conv.faithfulsounds = conv.faithfulsounds || conv.keepsounds[n];
        conv.layoutsrc[n] = static_cast<std::int16_t>(written);
        conv.layoutrows[n] = static_cast<std::uint8_t>(rows);
        conv.layoutwarnfrom[n] = static_cast<std::uint8_t>(std::min(warned[at(written)], rows));
        warned[at(written)] = std::max(warned[at(written)], rows);
    }
    for (std::size_t n = plan.patterns.size(); n < maxpatterns; ++n) song.pattern[n] = Pattern{};
    song.highestusedpatt = static_cast<int>(plan.patterns.size()) - 1;
    for (int s = 0; s < planner.songs(); ++s) song.songorder[at(s)] = plan.lists[at(s)];
    return t;
}

// The songs that keep the default timing for the limit the plan's target passed, with their
// reasons; none where the default conversion passes it too.
std::map<int, Fallback> culprits(const FatalError& e, const Planner& planner, const Plan& plan,
                                 const ProgramSettings& settings) {
    std::map<int, Fallback> out;
    const FatalDetail& d = e.detail();
    const int songs = static_cast<int>(plan.faithful.size());
    const auto unitof = [&](int n) {
        return n >= 0 && at(n) < plan.patterns.size() && plan.patterns[at(n)] < 0
                   ? -1 - plan.patterns[at(n)]
                   : -1;
    };
    switch (d.kind) {
    case FatalKind::duration:
    case FatalKind::patternsize: {
        const int unit = unitof(d.subject);
        if (unit < 0) break;
        const int written = planner.unitplay(unit).pattnum;
        std::string why;
        FaithfulFallback detail;
        if (d.kind == FatalKind::patternsize) {
            why = strprintf("pattern %d as it plays would pack into %d bytes, %d over the limit "
                            "of %d",
                            written, d.needed, d.needed - pxpattsize, pxpattsize);
            detail = fallbackof(0, FaithfulLimit::patternsize, d.needed, pxpattsize);
        } else {
            const bool shorter = d.needed < settings.shortestduration();
            why = strprintf("pattern %d as it plays would need a duration of %d %s, %d %s "
                            "the %d to %d that can be stored",
                            written, d.needed, d.needed == 1 ? "frame" : "frames",
                            shorter ? settings.shortestduration() - d.needed
                                    : d.needed - settings.longestduration(),
                            shorter ? "below" : "above", settings.shortestduration(),
                            settings.longestduration());
            detail = fallbackof(0, FaithfulLimit::duration, d.needed,
                      shorter ? settings.shortestduration() : settings.longestduration());
        }
        detail.pattern = written;
        for (int s = 0; s < songs; ++s) {
            if (plan.faithful[at(s)] && planner.uses(s, unit)) {
                detail.song = s;
                out[s] = {fallbackline(s, why), detail};
            }
        }
        break;
    }
    case FatalKind::commands:
    case FatalKind::wavetable:
    case FatalKind::vibratos: {
        // Only rows that the default conversion never converts can make anything new.
        const int limit = d.kind == FatalKind::commands    ? pxmaxcmds
                          : d.kind == FatalKind::wavetable ? pxmaxtableentries
                                                           : d.needed - 1;
        const char* what = d.kind == FatalKind::commands    ? "commands"
                           : d.kind == FatalKind::wavetable ? "wave table entries"
                                                            : "vibratos";
        const FaithfulLimit kind = d.kind == FatalKind::commands    ? FaithfulLimit::commands
                                   : d.kind == FatalKind::wavetable ? FaithfulLimit::wavetable
                                                                    : FaithfulLimit::vibratos;
        for (int s = songs; s-- > 0;) {
            if (!plan.faithful[at(s)]) continue;
            bool adds = false;
            for (std::size_t n = 0; n < plan.patterns.size() && !adds; ++n) {
                const int unit = unitof(static_cast<int>(n));
                adds = unit >= 0 && planner.hasnewrows(unit) && planner.uses(s, unit);
            }
            if (!adds) continue;
            out[s] = {fallbackline(s, strprintf("its faithful patterns would need at least %d %s, "
                                                "%d over the limit of %d",
                                                d.needed, what, d.needed - limit, limit)),
                      fallbackof(s, kind, d.needed, limit)};
            break;
        }
        break;
    }
    case FatalKind::trackdata: {
        const int s = d.subject - 1;
        if (s >= 0 && s < songs && plan.faithful[at(s)]) {
            out[s] = {fallbackline(s, strprintf("its faithful track data would take %d bytes, %d "
                                                "over the limit of %d",
                                                d.needed, d.needed - pxtracksize, pxtracksize)),
                      fallbackof(s, FaithfulLimit::trackdata, d.needed, pxtracksize)};
        }
        break;
    }
    default: break;
    }
    return out;
}

// The song whose kept sounds are left out first for the limit the plan's target passed: the
// last one that keeps them (in a pattern of the limit, for a pattern's own limit); -1 for none.
int soundsculprit(const FatalError& e, const Planner& planner, const Plan& plan,
                  const Conversion& conv) {
    const FatalDetail& d = e.detail();
    const bool ofpattern = d.kind == FatalKind::duration || d.kind == FatalKind::patternsize;
    for (int s = planner.songs(); s-- > 0;) {
        if (!plan.faithful[at(s)] || !plan.sounds[at(s)]) continue;
        if (!ofpattern) return s;
        const int n = d.subject;
        if (n < 0 || n >= maxpatterns || !conv.keepsounds[at(n)]) continue;
        const int source = at(n) < plan.patterns.size() ? plan.patterns[at(n)] : n;
        const auto& defaults = planner.defaultsof(s);
        if (source < 0 ? planner.uses(s, -1 - source)
                       : std::binary_search(defaults.begin(), defaults.end(), source)) {
            return s;
        }
    }
    return -1;
}

// What the target holds of the limit; for durations, the longest.
int limitvalue(FatalKind kind, const ProgramSettings& settings) {
    switch (kind) {
    case FatalKind::trackdata: return pxtracksize;
    case FatalKind::patternsize: return pxpattsize;
    case FatalKind::duration: return settings.longestduration();
    case FatalKind::commands: return pxmaxcmds;
    case FatalKind::wavetable: return pxmaxtableentries;
    default: break;
    }
    return pxmaxpatterns;
}

FaithfulLimit limitof(FatalKind kind) {
    switch (kind) {
    case FatalKind::trackdata: return FaithfulLimit::trackdata;
    case FatalKind::patternsize: return FaithfulLimit::patternsize;
    case FatalKind::duration: return FaithfulLimit::duration;
    case FatalKind::commands: return FaithfulLimit::commands;
    case FatalKind::wavetable: return FaithfulLimit::wavetable;
    case FatalKind::vibratos: return FaithfulLimit::vibratos;
    default: break;
    }
    return FaithfulLimit::patterns;
}

} // namespace

bool faithfulorderlist(const OrderList& list, const std::vector<int>& targets, OrderList& out) {
    out.fill(0);
    int n = 0;
    const auto put = [&](int v) {
        if (n < orderlistlen) out[at(n)] = static_cast<std::uint8_t>(v);
        ++n;
    };
    // For each entry of list before its end marker: the entry of out that a restart on it
    // goes to, which becomes the same byte of track data.
    std::array<int, orderlistlen> newindex{};
    std::size_t k = 0;
    int pos = 0;
    OrderStep step;
    for (;;) {
        step = readorderstep(list, pos);
        // A repeat entry stands for the track byte that follows it: the next transpose's, or
        // the first play's.
        std::vector<int> repeats;
        for (int i = step.start; i < step.patternpos; ++i) {
            const std::uint8_t v = list[at(i)];
            if (isordertranspose(v)) {
                for (const int r : repeats) newindex[at(r)] = n;
                repeats.clear();
                newindex[at(i)] = n;
                put(v);
            } else if (step.ended) {
                // Before the end marker a repeat plays nothing; it stays as it was.
                newindex[at(i)] = n;
                put(v);
            } else {
                repeats.push_back(i);
            }
        }
        if (step.ended) break;
        for (const int r : repeats) newindex[at(r)] = n;
        if (k + at(step.plays) > targets.size()) return false;
        // Runs of one target, of up to as many plays as a repeat entry gives.
        constexpr int longestrun = firsttranspose - firstrepeat;
        int last = n;
        for (int done = 0; done < step.plays;) {
            const int t = targets[k + at(done)];
            int run = 1;
            while (done + run < step.plays && run < longestrun && targets[k + at(done + run)] == t) {
                ++run;
            }
            if (run > 1) put(firstrepeat + run - 1);
            last = n;
            put(t);
            done += run;
        }
        // On the pattern entry itself a restart goes to its last play.
        newindex[at(step.patternpos)] = last;
        k += at(step.plays);
        pos = step.patternpos + 1;
    }
    if (k != targets.size()) return false;
    const int endpos = step.patternpos;
    const int restart = endpos + 1 < orderlistlen ? list[at(endpos + 1)] : 0;
    const int end = n;
    put(orderend);
    // Anywhere else a restart goes to the channel's first byte, as it does on the end marker.
    put(restart < endpos ? newindex[at(restart)] : end);
    return n <= orderlistlen;
}

void buildfaithfultarget(ConvertedSong& state, const SongPlays& plays, Console& console) {
    // A faithful song takes as many bytes of track data as it does by default: where one does
    // not fit, the conversion fails as the default one does.
    const SourceSong& traced = *state.played;
    for (int s = 0; s <= traced.highestusedsong && s < pxmaxsongs; ++s) {
        int bytes = 0;
        for (const OrderList& list : traced.songorder[at(s)]) bytes += channeltracklength(list);
        if (bytes > pxtracksize) {
            buildtarget(state, console);
            return;
        }
    }
    const Planner planner(*state.played, *state.conv, plays);
    std::map<int, Fallback> forced;
    std::map<int, FaithfulFallback> plain;
    for (;;) {
        const Plan plan = planner.plan(forced, plain);
        ConvertedSong trial = applyplan(state, planner, plan);
        Console log;
        try {
            buildtarget(trial, log);
        } catch (const FatalError& e) {
            // Timing comes first: the sounds kept go before any song's timing does.
            if (const int s = soundsculprit(e, planner, plan, *trial.conv); s >= 0) {
                plain[s] = fallbackof(s, limitof(e.detail().kind), e.detail().needed,
                                      limitvalue(e.detail().kind, state.conv->settings));
                continue;
            }
            auto more = culprits(e, planner, plan, state.conv->settings);
            if (more.empty()) {
                // A limit that the default conversion passes as well: it fails as that does.
                buildtarget(state, console);
                return;
            }
            forced.merge(more);
            continue;
        }
        for (const auto& [s, f] : plan.fallbacks) console.write(f.line);
        console.write(log.text());
        // Printed before the target was built, so in front of its warnings.
        for (auto f = plan.fallbacks.rbegin(); f != plan.fallbacks.rend(); ++f) {
            recordearlierwarning(*trial.conv, f->second.line);
        }
        for (const auto& [s, f] : plan.fallbacks) trial.conv->fallbacks.push_back(f.detail);
        for (const auto& [s, f] : plain) trial.conv->soundsleftout.push_back(f);
        state = std::move(trial);
        return;
    }
}

} // namespace kv2px2
