#include "convert/faithful.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "console.h"
#include "convert/conversion.h"
#include "convert/buildtarget.h"
#include "convert/rowrules.h"
#include "convert/songplays.h"
#include "convert/tracks.h"
#include "fatal.h"
#include "target/targetsong.h"

namespace kv2px2 {

namespace {

// The ways a plan can tell plays apart (see Plan::split).
constexpr int splits = 2 * entrysounduses;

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

// What a target pattern converts, as the row pass sees it: the rows of the play and how each
// is played. Plays of different patterns as written that are alike in all of it convert
// alike, and share a pattern.
constexpr std::size_t perrow = 7;
constexpr std::size_t keyonbyte = 5;

std::string playkey(const SourceSong& played, const PlayedPattern& play) {
    std::string key(at(play.rows) * perrow + 1, '\0');
    key.reserve(key.size() + 2 + SoundInEffect{}.data.size());
    key[0] = static_cast<char>(play.rows);
    const Pattern& rows = played.pattern[at(play.pattnum)];
    for (std::size_t r = 0; r < at(play.rows); ++r) {
        char* k = &key[1 + r * perrow];
        for (std::size_t b = 0; b < rows[r].size(); ++b) k[b] = static_cast<char>(rows[r][b]);
        // A row no song reached lasts as long as any other of that tempo.
        k[4] = static_cast<char>(play.rowframes[r] == 0 ? untracedrowtempo : play.rowframes[r]);
        // The key state and the instrument traced count only where the row pass reads them:
        // the key on a row without a note and on the row before one, the instrument on a note
        // and on an envelope effect without one.
        const bool note = isplayablenote(rows[r][rownote]);
        const bool nextnote = r + 1 >= at(play.rows) || isplayablenote(rows[r + 1][rownote]);
        if (!note || !nextnote) k[keyonbyte] = static_cast<char>(play.rowkeyon[r]);
        if (note || isenvelopeeffect(rows[r][rowcommand])) {
            k[6] = static_cast<char>(play.rowinstr[r]);
        }
    }
    // None where the conversion does not depend on it.
    const SoundInEffect& entry = play.entrysound;
    key.push_back(1);
    key.push_back(static_cast<char>(entry.instrument));
    key.push_back(static_cast<char>(entry.set));
    for (const std::uint8_t d : entry.data) key.push_back(static_cast<char>(d));
    return key;
}

// The play key with the key state left out: plays that differ in no more than the key state
// they are entered with, and so in the key state of the rows before a note, then share one.
std::string withoutkeys(std::string key) {
    const auto rows = static_cast<std::size_t>(static_cast<unsigned char>(key[0]));
    for (std::size_t r = 0; r < rows; ++r) key[1 + r * perrow + keyonbyte] = 0;
    key[1 + rows * perrow] = 0;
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
    std::vector<bool> faithful;        // by song
    std::vector<bool> sounds;          // by song: keeps the sounds the target can hold
    // The plays are told apart by the sound they are entered with, where a pattern's
    // conversion depends on it in no more than this (an EntrySoundUse); less where more would
    // make songs keep the default timing.
    // The splits below entrysounduses tell them apart by no key state either (that of the
    // first play stands for the others'); from it on, by the key state they are entered
    // with, and by the sound as the split less entrysounduses.
    int split = splits - 1;
    std::map<int, FaithfulFallback> entrysoundsleftout; // by song, where not
    std::map<int, Fallback> fallbacks; // by song
    std::vector<int> patterns;         // each target pattern's unit
    std::vector<int> unittarget;       // by unit: its target pattern, -1 for none
    std::vector<std::array<OrderList, channels>> lists; // by song, faithful and fallen back
};

// The songs' plays and the default conversion's patterns, as units: a unit is one way of
// converting a pattern as written (its rows and how each is played), which one target
// pattern holds for every play and default pattern alike in it.
class Planner {
public:
    Planner(const SourceSong& played, const Conversion& conv, const SongPlays& plays)
        : played_(played), plays_(plays),
          songs_(std::min(played.highestusedsong + 1, pxmaxsongs)),
          defaults_(std::min(played.highestusedpatt + 1, maxpatterns)) {
        std::unordered_map<std::string, int> units;
        const auto unitfor = [&](const PlayedPattern& play, const std::string& key) {
            const auto [it, added] = units.try_emplace(key, static_cast<int>(unitplays_.size()));
            if (added) unitplays_.push_back(play);
            return it->second;
        };
        // Each play as told apart by the sound it is entered with (the first) and not (the
        // second, where its pattern's conversion uses that sound at all): its unit, and its key
        // without the key state.
        struct Told {
            int unit = -1;
            std::string keyless;
        };
        std::vector<std::array<Told, 2>> told;
        told.reserve(plays.distinct().size());
        for (const PlayedPattern& play : plays.distinct()) {
            const auto use = static_cast<int>(
                entrysounduse(played.pattern[at(play.pattnum)], play.rows));
            std::array<Told, 2>& t = told.emplace_back();
            for (std::size_t blank = 0; blank < 2; ++blank) {
                if (blank == 1 && use == 0) {
                    t[1] = t[0];
                    break;
                }
                PlayedPattern p = play;
                if (blank == 1) p.entrysound = {};
                std::string key = playkey(played, p);
                t[blank].unit = unitfor(p, key);
                t[blank].keyless = withoutkeys(std::move(key));
            }
            for (int v = entrysounduses; v < splits; ++v) {
                unitof_[at(v)].push_back(t[use > v % entrysounduses].unit);
            }
        }
        // A default pattern converts its rows as the tracing recorded them.
        defaultunit_.assign(at(defaults_), -1);
        firstdefault_.assign(unitplays_.size(), -1);
        std::vector<int> written(at(defaults_));
        for (int q = 0; q < defaults_; ++q) written[at(q)] = writtenpattern(conv, q);
        std::vector<std::string> defaultkeyless;
        for (int q = 0; q < defaults_; ++q) {
            PlayedPattern asconverted;
            asconverted.pattnum = written[at(q)];
            asconverted.rows = rowsbeforeend(played.pattern[at(q)]);
            for (int r = 0; r < asconverted.rows; ++r) {
                asconverted.rowframes[at(r)] = conv.patttempo[at(q)][at(r)];
                asconverted.rowkeyon[at(r)] = conv.pattkeyon[at(q)][at(r)];
                asconverted.rowinstr[at(r)] = conv.pattinstr[at(q)][at(r)];
            }
            std::string key = playkey(played, asconverted);
            defaultunit_[at(q)] = unitfor(asconverted, key);
            defaultkeyless.push_back(withoutkeys(std::move(key)));
            firstdefault_.resize(unitplays_.size(), -1);
            if (firstdefault_[at(defaultunit_[at(q)])] < 0) firstdefault_[at(defaultunit_[at(q)])] = q;
        }
        // Without the key state, a play takes the first unit alike in the rest: a default
        // pattern's where one is.
        std::unordered_map<std::string, int> keyless;
        for (int q = 0; q < defaults_; ++q) {
            keyless.try_emplace(std::move(defaultkeyless[at(q)]), defaultunit_[at(q)]);
        }
        for (std::size_t id = 0; id < told.size(); ++id) {
            const auto use = static_cast<int>(entrysounduse(
                played.pattern[at(plays.distinct()[id].pattnum)], plays.distinct()[id].rows));
            std::array<int, 2> unit{};
            for (std::size_t blank = 0; blank < 2; ++blank) {
                Told& t = told[id][blank];
                unit[blank] = keyless.try_emplace(std::move(t.keyless), t.unit).first->second;
            }
            for (int v = 0; v < entrysounduses; ++v) unitof_[at(v)].push_back(unit[use > v]);
        }
        std::vector<bool> named(at(defaults_), false);
        std::vector<bool> played_as_written(at(defaults_), false);
        for (const PlayedPattern& play : plays.distinct()) {
            if (play.pattnum < defaults_) played_as_written[at(play.pattnum)] = true;
        }
        for (auto& v : songunits_) v.resize(at(songs_));
        songdefaults_.resize(at(songs_));
        songdefaultunits_.resize(at(songs_));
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
                        songdefaultunits_[at(s)].push_back(defaultunit_[at(q)]);
                    }
                }
                // A song whose plays are not those of its order lists is left as it is.
                if (ids.size() != own.size()) eligible_[at(s)] = false;
                for (std::size_t k = 0; k < ids.size(); ++k) {
                    for (int v = 0; v < splits; ++v) {
                        songunits_[at(v)][at(s)].push_back(unitof_[at(v)][at(ids[k])]);
                    }
                    // The play's own default pattern converts it as it plays (knowing no sound
                    // it is entered with).
                    if (k >= own.size() || own[k] >= defaults_ ||
                        unitof_.back()[at(ids[k])] != defaultunit_[at(own[k])]) {
                        owndefault_ = owndefault_ && !eligible_[at(s)];
                    }
                }
            }
            std::vector<std::vector<int>*> sorted = {&songdefaults_[at(s)],
                                                     &songdefaultunits_[at(s)]};
            for (auto& v : songunits_) sorted.push_back(&v[at(s)]);
            for (auto* v : sorted) {
                std::sort(v->begin(), v->end());
                v->erase(std::unique(v->begin(), v->end()), v->end());
            }
        }
        // Patterns as written that no song plays stay as the default conversion converts
        // them; the tracing's copies that no order list names any more go.
        for (int q = 0; q < defaults_; ++q) {
            if (!named[at(q)] && !played_as_written[at(q)] && written[at(q)] == q) {
                keptunits_.push_back(defaultunit_[at(q)]);
            }
        }
        std::sort(keptunits_.begin(), keptunits_.end());
        keptunits_.erase(std::unique(keptunits_.begin(), keptunits_.end()), keptunits_.end());
    }

    // The songs that keep the faithful timing: as many as fit, none that falls back fitting
    // beside the others. The songs in forced keep the default timing with the reason given;
    // the songs in plain keep the faithful timing without the sounds the default conversion
    // loses.
    Plan plan(const std::map<int, Fallback>& forced,
              const std::map<int, FaithfulFallback>& plain) const {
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
        const Plan first = p;
        const auto fallen = [](const Plan& x) {
            return std::count(x.faithful.begin(), x.faithful.end(), false);
        };
        // Timing comes first: telling fewer plays apart by the sound they are entered with,
        // fewer songs may keep the default timing. Every larger set of songs is tried only at
        // the splits whose first choice comes near the best.
        std::vector<Plan> tried;
        for (int v = first.split; v >= 0; --v) {
            // A split that tells no play apart otherwise than the one above it changes nothing.
            if (v < first.split && unitof_[at(v)] == unitof_[at(v + 1)]) continue;
            tried.push_back(first);
            tried.back().split = v;
            choosefor(tried.back());
            // None falls back for the patterns: no split does better.
            if (fallen(tried.back()) == fallen(first)) break;
        }
        long fewest = fallen(tried.front());
        for (const Plan& q : tried) fewest = std::min(fewest, fallen(q));
        constexpr long near = 2;
        std::optional<Plan> chosen;
        for (const Plan& q : tried) {
            if (fallen(q) > fewest + near) continue;
            Plan r = q;
            finish(r);
            if (!chosen || fallen(r) < fallen(*chosen)) chosen = std::move(r);
        }
        p = std::move(*chosen);
        if (p.split != first.split) {
            const int patterns = countof(first.faithful, first.split).patterns;
            for (int s = 0; s < songs_; ++s) {
                if (p.faithful[at(s)] &&
                    songunits_[at(p.split)][at(s)] != songunits_[at(first.split)][at(s)]) {
                    p.entrysoundsleftout[s] =
                        fallbackof(s, FaithfulLimit::patterns, patterns, pxmaxpatterns);
                }
            }
        }
        layout(p);
        return p;
    }

    const PlayedPattern& unitplay(int unit) const { return unitplays_[at(unit)]; }
    // Song s of the plan plays the unit.
    bool uses(const Plan& p, int s, int unit) const {
        const auto& u = unitsof(s, p.faithful[at(s)], p.split);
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
    // The songs of the plan that keep the faithful timing in patterns with rows that no
    // pattern of the default conversion converts, in song order.
    std::vector<int> newrowsongs(const Plan& p) const {
        std::vector<int> out;
        for (int s = 0; s < songs_; ++s) {
            if (!p.faithful[at(s)]) continue;
            const auto& units = unitsof(s, true, p.split);
            if (std::any_of(units.begin(), units.end(), [&](int u) { return hasnewrows(u); })) {
                out.push_back(s);
            }
        }
        return out;
    }

private:
    // The units that song s plays, with the faithful timing or the default one.
    const std::vector<int>& unitsof(int s, bool faithful, int split) const {
        return faithful ? songunits_[at(split)][at(s)] : songdefaultunits_[at(s)];
    }

    // A first choice of the songs that keep the faithful timing.
    void choosefor(Plan& p) const {
        std::vector<std::array<OrderList, channels>> lists(at(songs_));
        for (int s = 0; s < songs_; ++s) {
            if (!p.faithful[at(s)]) continue;
            if (auto why = listoverflow(s, lists[at(s)], p.split)) {
                p.faithful[at(s)] = false;
                p.fallbacks[s] = std::move(*why);
            }
        }
        choose(p);
    }

    // Why the song's faithful order lists do not fit where its own do; none when they do.
    std::optional<Fallback> listoverflow(int s, std::array<OrderList, channels>& lists,
                                         int split) const {
        for (int c = 0; c < channels; ++c) {
            // The bytes a list takes depend only on which plays share a pattern: numbered
            // apart, channel by channel, below the order list's codes.
            std::map<int, int> local;
            std::vector<int> targets;
            for (const int id : plays_.plays(s, c)) {
                const auto [it, added] =
                    local.try_emplace(unitof_[at(split)][at(id)], static_cast<int>(local.size()));
                targets.push_back(it->second);
            }
            if (static_cast<int>(local.size()) > pxmaxpatterns) {
                return patternfallback(s, static_cast<int>(local.size()), split);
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
    Fallback patternfallback(int s, int patterns, int split) const {
        FaithfulFallback detail = fallbackof(s, FaithfulLimit::patterns, patterns, pxmaxpatterns);
        detail.ways = ways(s, split);
        std::vector<int> alone = songunits_[at(split)][at(s)];
        alone.insert(alone.end(), keptunits_.begin(), keptunits_.end());
        std::sort(alone.begin(), alone.end());
        detail.alone = static_cast<int>(std::unique(alone.begin(), alone.end()) - alone.begin());
        return {fallbackline(s, patternlimitwhy(patterns)), detail};
    }

    // The patterns the plan's songs need: the units of the faithful ones' plays, of the
    // others' default patterns, and of the patterns kept whatever the songs.
    struct Count {
        std::vector<int> ref;
        int patterns = 0;
    };

    Count countof(const std::vector<bool>& faithful, int split) const {
        Count n;
        n.ref.assign(unitplays_.size(), 0);
        for (const int u : keptunits_) add(n, u, +1);
        for (int s = 0; s < songs_; ++s) addsong(n, s, faithful[at(s)], +1, split);
        return n;
    }

    static void add(Count& n, int unit, int step) {
        int& ref = n.ref[at(unit)];
        if (step > 0 && ref++ == 0) ++n.patterns;
        if (step < 0 && --ref == 0) --n.patterns;
    }

    void addsong(Count& n, int s, bool faithful, int step, int split) const {
        for (const int u : unitsof(s, faithful, split)) add(n, u, step);
    }

    // The patterns there would be with song s switched to the other timing.
    int switched(const Count& n, int s, bool faithful, int split) const {
        const auto& from = unitsof(s, faithful, split);
        const auto& to = unitsof(s, !faithful, split);
        int patterns = n.patterns;
        // The song's own units go unless it needs them either way; a unit it needs only now
        // is new unless another song has it.
        for (const int u : from) {
            if (n.ref[at(u)] == 1 && !std::binary_search(to.begin(), to.end(), u)) --patterns;
        }
        for (const int u : to) patterns += n.ref[at(u)] == 0;
        return patterns;
    }

    // The patterns as written that song s plays in more than one way, with the ways, most
    // first.
    std::vector<std::pair<int, int>> ways(int s, int split) const {
        std::map<int, int> count;
        for (const int u : songunits_[at(split)][at(s)]) ++count[unitplay(u).pattnum];
        std::vector<std::pair<int, int>> out;
        for (const auto& [q, n] : count) {
            if (n > 1) out.emplace_back(q, n);
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        return out;
    }

    // A song of the plan that falls back for the pattern limit, the one limit the choice
    // weighs.
    bool patternfallen(const Plan& p, int s) const {
        return !p.faithful[at(s)] && eligible_[at(s)] && !p.fallbacks.count(s);
    }

    // A first choice, each song at a time.
    void choose(Plan& p) const {
        Count n = countof(p.faithful, p.split);
        // While too many, the song whose default timing saves most falls back; of equal ones,
        // the last.
        while (n.patterns > pxmaxpatterns) {
            int best = -1, bestcount = 0;
            for (int s = songs_; s-- > 0;) {
                if (!p.faithful[at(s)]) continue;
                const int c = switched(n, s, true, p.split);
                if (best < 0 || c < bestcount) {
                    best = s;
                    bestcount = c;
                }
            }
            if (best < 0) break;
            addsong(n, best, true, -1, p.split);
            addsong(n, best, false, +1, p.split);
            p.faithful[at(best)] = false;
        }
        // Then every song that fits beside the others after all keeps the faithful timing,
        // until none does.
        for (bool more = true; more;) {
            more = false;
            for (int s = 0; s < songs_; ++s) {
                if (!patternfallen(p, s) || switched(n, s, false, p.split) > pxmaxpatterns) {
                    continue;
                }
                addsong(n, s, false, -1, p.split);
                addsong(n, s, true, +1, p.split);
                p.faithful[at(s)] = true;
                more = true;
            }
        }
    }

    // The choice made final: every larger set of songs tried, and the songs that fall back
    // given their reasons.
    void finish(Plan& p) const {
        largest(p);
        const Count n = countof(p.faithful, p.split);
        for (int s = 0; s < songs_; ++s) {
            if (patternfallen(p, s)) {
                p.fallbacks[s] = patternfallback(s, switched(n, s, false, p.split), p.split);
            }
        }
    }

    // Where songs fall back, the most songs that fit together keep the faithful timing, the
    // earlier ones of equal sets. The target holds at most 16 songs: where a few fall back,
    // every larger set than the one found is tried; where many do, a song that keeps the
    // faithful timing is traded for two that fall back while any such trade fits.
    void largest(Plan& p) const {
        std::vector<int> open;
        int kept = 0;
        for (int s = 0; s < songs_; ++s) {
            if (p.faithful[at(s)] || patternfallen(p, s)) open.push_back(s);
            kept += p.faithful[at(s)];
        }
        if (kept == static_cast<int>(open.size())) return;
        const std::size_t words = (unitplays_.size() + 63) / 64;
        const std::size_t n = open.size();
        // The units as bits: base those of the other songs and the kept patterns; per open
        // song k, those it needs with each timing, word by word.
        std::vector<std::uint64_t> base(words, 0), faithful(n * words, 0), plain(n * words, 0);
        const auto setbits = [&](const std::vector<int>& units, std::uint64_t* b) {
            for (const int u : units) b[at(u) / 64] |= std::uint64_t{1} << (at(u) % 64);
        };
        setbits(keptunits_, base.data());
        for (int s = 0; s < songs_; ++s) {
            if (std::find(open.begin(), open.end(), s) == open.end()) {
                setbits(unitsof(s, false, p.split), base.data());
            }
        }
        for (std::size_t k = 0; k < n; ++k) {
            setbits(unitsof(open[k], true, p.split), &faithful[k * words]);
            setbits(unitsof(open[k], false, p.split), &plain[k * words]);
        }
        // The songs that fall back as a mask, bit n - 1 - k for open song k, so that the masks
        // of as many songs in rising order drop the last songs first.
        const auto fits = [&](std::uint32_t dropped) {
            int count = 0;
            for (std::size_t w = 0; w < words && count <= pxmaxpatterns; ++w) {
                std::uint64_t b = base[w];
                for (std::size_t k = 0; k < n; ++k) {
                    const bool drop = (dropped >> (n - 1 - k) & 1u) != 0;
                    b |= (drop ? plain : faithful)[k * words + w];
                }
                count += std::popcount(b);
            }
            return count <= pxmaxpatterns;
        };
        const auto take = [&](std::uint32_t dropped) {
            for (std::size_t k = 0; k < n; ++k) {
                p.faithful[at(open[k])] = (dropped >> (n - 1 - k) & 1u) == 0;
            }
        };
        const std::size_t gap = n - static_cast<std::size_t>(kept);
        std::uint64_t sets = 0;
        for (std::size_t d = 1, c = 1; d < gap; ++d) {
            c = c * (n - d + 1) / d; // n choose d
            sets += c;
        }
        constexpr std::uint64_t tried = 4096;
        if (sets <= tried) {
            for (std::size_t d = 1; d < gap; ++d) {
                const std::uint32_t last = ((std::uint32_t{1} << d) - 1) << (n - d);
                for (std::uint32_t mask = (std::uint32_t{1} << d) - 1;;) {
                    if (fits(mask)) {
                        take(mask);
                        return;
                    }
                    if (mask == last) break;
                    // The next mask of as many bits.
                    const std::uint32_t low = mask & (~mask + 1);
                    const std::uint32_t ripple = mask + low;
                    mask = ripple | (((ripple ^ mask) >> 2) / low);
                }
            }
            return;
        }
        std::uint32_t dropped = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (!p.faithful[at(open[k])]) dropped |= std::uint32_t{1} << (n - 1 - k);
        }
        const auto trade = [&]() {
            for (std::size_t x = 0; x < n; ++x) {
                const std::uint32_t bx = std::uint32_t{1} << x;
                if ((dropped & bx) != 0) continue;
                for (std::size_t y = 0; y < n; ++y) {
                    const std::uint32_t by = std::uint32_t{1} << y;
                    if ((dropped & by) == 0) continue;
                    for (std::size_t z = y + 1; z < n; ++z) {
                        const std::uint32_t bz = std::uint32_t{1} << z;
                        if ((dropped & bz) == 0) continue;
                        const std::uint32_t other = (dropped & ~by & ~bz) | bx;
                        if (fits(other)) {
                            dropped = other;
                            return true;
                        }
                    }
                }
            }
            return false;
        };
        while (trade()) {
        }
        // A trade may leave room for one more.
        for (std::size_t y = 0; y < n; ++y) {
            const std::uint32_t by = std::uint32_t{1} << y;
            if ((dropped & by) != 0 && fits(dropped & ~by)) dropped &= ~by;
        }
        take(dropped);
    }

    // Numbers the units the plan's songs need densely from 0: the unit of a default pattern
    // keeps that pattern's number where it is below their count, the others fill the numbers
    // left, the units of the faithful songs' plays in the order first played.
    void layout(Plan& p) const {
        const Count n = countof(p.faithful, p.split);
        std::vector<int> order;
        std::vector<bool> listed(unitplays_.size(), false);
        const auto enter = [&](int u) {
            if (n.ref[at(u)] > 0 && !listed[at(u)]) order.push_back(u);
            listed[at(u)] = true;
        };
        for (int q = 0; q < defaults_; ++q) enter(defaultunit_[at(q)]);
        for (int s = 0; s < songs_; ++s) {
            if (!p.faithful[at(s)]) continue;
            for (int c = 0; c < channels; ++c) {
                for (const int id : plays_.plays(s, c)) enter(unitof_[at(p.split)][at(id)]);
            }
        }
        const int total = n.patterns;
        p.patterns.assign(at(total), 0);
        p.unittarget.assign(unitplays_.size(), -1);
        std::vector<bool> filled(at(total), false);
        std::vector<int> rest;
        for (const int u : order) {
            const int q = firstdefault_[at(u)];
            if (q >= 0 && q < total && !filled[at(q)]) {
                p.patterns[at(q)] = u;
                p.unittarget[at(u)] = q;
                filled[at(q)] = true;
            } else {
                rest.push_back(u);
            }
        }
        std::size_t next = 0;
        for (const int u : rest) {
            while (filled[next]) ++next;
            filled[next] = true;
            p.patterns[next] = u;
            p.unittarget[at(u)] = static_cast<int>(next);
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
                        if (q < defaults_) {
                            out[at(step.patternpos)] = static_cast<std::uint8_t>(
                                p.unittarget[at(defaultunit_[at(q)])]);
                        }
                        pos = step.patternpos + 1;
                    }
                    continue;
                }
                std::vector<int> targets;
                for (const int id : plays_.plays(s, c)) {
                    targets.push_back(p.unittarget[at(unitof_[at(p.split)][at(id)])]);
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
    std::vector<PlayedPattern> unitplays_; // by unit: how it plays
    // By a plan's split and distinct play: its unit, told apart by the key state it is
    // entered with or not, and by the sound where its pattern's use of it is no more than
    // the split's.
    std::array<std::vector<int>, splits> unitof_;
    std::vector<int> defaultunit_;         // by default pattern: its unit
    std::vector<int> firstdefault_;        // by unit: the first default pattern of it, or -1
    // By split and song: its plays' units, sorted.
    std::array<std::vector<std::vector<int>>, splits> songunits_;
    std::vector<std::vector<int>> songdefaults_;     // by song: the default patterns it names
    std::vector<std::vector<int>> songdefaultunits_; // by song: and their units
    std::vector<int> keptunits_;  // the units of the patterns kept whatever the songs
    std::vector<bool> eligible_;  // by song: its plays are its lists'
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
            // Every play of them enters with no sound where the pattern's conversion needs one.
            for (const int q : planner.defaultsof(s)) {
                t.conv->keepsounds[at(q)] = true;
                t.conv->entrysoundknown[at(q)] = true;
            }
            t.conv->faithfulsounds = true;
        }
        return t;
    }
    const SourceSong& traced = *state.played;
    SourceSong& song = *t.played;
    Conversion& conv = *t.conv;
    // The rows of each pattern as written that a pattern before it converts: each row warns
    // once.
    std::vector<int> warned(maxpatterns, 0);
    for (std::size_t n = 0; n < plan.patterns.size(); ++n) {
        const int unit = plan.patterns[n];
        const PlayedPattern& play = planner.unitplay(unit);
        const int written = play.pattnum;
        song.pattern[n] = traced.pattern[at(written)];
        conv.patttempo[n] = play.rowframes;
        conv.pattkeyon[n] = play.rowkeyon;
        conv.pattinstr[n] = play.rowinstr;
        conv.entrysound[n] = play.entrysound;
        conv.entrysoundknown[n] =
            static_cast<int>(entrysounduse(song.pattern[n], play.rows)) <=
            plan.split % entrysounduses;
        // Where a song that keeps the faithful timing and its sounds plays it, the pattern
        // keeps them, whoever else plays it.
        for (int s = 0; s < planner.songs() && !conv.keepsounds[n]; ++s) {
            conv.keepsounds[n] = plan.faithful[at(s)] && plan.sounds[at(s)] &&
                                 planner.uses(plan, s, unit);
        }
        conv.faithfulsounds = conv.faithfulsounds || conv.keepsounds[n];
        conv.layoutsrc[n] = static_cast<std::int16_t>(written);
        conv.layoutrows[n] = static_cast<std::uint8_t>(play.rows);
        conv.layoutwarnfrom[n] =
            static_cast<std::uint8_t>(std::min(warned[at(written)], play.rows));
        warned[at(written)] = std::max(warned[at(written)], play.rows);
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
        return n >= 0 && at(n) < plan.patterns.size() ? plan.patterns[at(n)] : -1;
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
            if (plan.faithful[at(s)] && planner.uses(plan, s, unit)) {
                detail.song = s;
                out[s] = {fallbackline(s, why), detail};
            }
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
        const bool uses = plan.defaultlayout
                              ? std::binary_search(planner.defaultsof(s).begin(),
                                                   planner.defaultsof(s).end(), n)
                              : at(n) < plan.patterns.size() &&
                                    planner.uses(plan, s, plan.patterns[at(n)]);
        if (uses) return s;
    }
    return -1;
}

// What the target holds of the limit; for durations, the longest.
int limitvalue(const FatalDetail& d, const ProgramSettings& settings) {
    switch (d.kind) {
    case FatalKind::trackdata: return pxtracksize;
    case FatalKind::patternsize: return pxpattsize;
    case FatalKind::duration: return settings.longestduration();
    case FatalKind::commands: return pxmaxcmds;
    case FatalKind::wavetable: return pxmaxtableentries;
    // The registry holds one less than the vibrato that found it full.
    case FatalKind::vibratos: return d.needed - 1;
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

// The most of an ordered list of n songs that can keep something, found by halves: the first
// `keep` of them keep it; with `good` of them the target was built, with `bad` it was not.
struct Halving {
    explicit Halving(int n) : keep(n), bad(n + 1) {}
    int keep;
    int good = -1;
    int bad;
    // Each says whether another build is to be tried, with keep set for it.
    bool built() {
        good = keep;
        return next();
    }
    bool failed() {
        bad = keep;
        return next();
    }

private:
    bool next() {
        if (good + 1 >= bad) return false;
        keep = (good + bad) / 2;
        return true;
    }
};

// Why a song that plays rows only faithful patterns convert keeps the default timing, where
// those rows make more commands, wave table entries or vibratos than the target holds (the
// line without the song's own words).
Fallback tablesfallback(const FatalDetail& d, const ProgramSettings& settings) {
    const int limit = limitvalue(d, settings);
    const char* what = d.kind == FatalKind::commands    ? "commands"
                       : d.kind == FatalKind::wavetable ? "wave table entries"
                                                        : "vibratos";
    return {strprintf("its faithful patterns would need at least %d %s, %d over the limit of %d",
                      d.needed, what, d.needed - limit, limit),
            fallbackof(0, limitof(d.kind), d.needed, limit)};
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
    // A successful build of the plan.
    struct Built {
        Plan plan;
        ConvertedSong target;
        std::string log;
    };
    std::map<int, Fallback> forced;
    // Timing comes first: where the sounds kept pass a limit, the songs from sounds.keep on
    // keep the faithful timing without them, the most songs that can keeping them. Then, where
    // the rows that only faithful patterns convert (after an end marker) make more commands or
    // table entries than the target holds, the songs that play such rows keep the faithful
    // timing as far as rows.keep of them can, the others falling back. Both are found by
    // halves, a few builds whatever the songs.
    const int songs = planner.songs();
    Halving sounds(songs);
    std::optional<Halving> rows;
    std::vector<int> adders; // the songs that play such rows, in song order
    FaithfulFallback why;
    Fallback rowswhy;
    std::optional<Built> best;
    for (;;) {
        std::map<int, FaithfulFallback> plain;
        for (int s = sounds.keep; s < songs; ++s) {
            plain[s] = why;
            plain[s].song = s;
        }
        std::map<int, Fallback> fallen = forced;
        for (std::size_t k = rows ? at(rows->keep) : adders.size(); k < adders.size(); ++k) {
            const int s = adders[k];
            fallen[s] = {fallbackline(s, rowswhy.line), rowswhy.detail};
            fallen[s].detail.song = s;
        }
        Plan plan = planner.plan(fallen, plain);
        ConvertedSong trial = applyplan(state, planner, plan);
        Console log;
        try {
            buildtarget(trial, log);
            best = Built{std::move(plan), std::move(trial), log.text()};
            sounds.good = std::max(sounds.good, sounds.keep);
            if (rows ? rows->built() : sounds.built()) continue;
            break;
        } catch (const FatalError& e) {
            const FatalDetail& d = e.detail();
            if (soundsculprit(e, planner, plan, *trial.conv) >= 0) {
                why = fallbackof(0, limitof(d.kind), d.needed,
                                 limitvalue(d, state.conv->settings));
                if (sounds.failed()) continue;
                break;
            }
            const bool oftables = d.kind == FatalKind::commands || d.kind == FatalKind::wavetable ||
                                  d.kind == FatalKind::vibratos;
            if (oftables && !rows) {
                adders = planner.newrowsongs(plan);
                if (!adders.empty()) rows.emplace(static_cast<int>(adders.size()));
            }
            if (oftables && rows && rows->keep > 0) {
                rowswhy = tablesfallback(d, state.conv->settings);
                if (rows->failed()) continue;
                break;
            }
            auto more = culprits(e, planner, plan, state.conv->settings);
            if (more.empty()) {
                // A limit that the default conversion passes as well: it fails as that does.
                buildtarget(state, console);
                return;
            }
            forced.merge(more);
            // What was found with the songs before no longer holds.
            sounds.good = -1;
            if (rows) rows->good = -1;
            best.reset();
        }
    }
    const Plan& plan = best->plan;
    ConvertedSong& trial = best->target;
    for (const auto& [s, f] : plan.fallbacks) console.write(f.line);
    console.write(best->log);
    // Printed before the target was built, so in front of its warnings.
    for (auto f = plan.fallbacks.rbegin(); f != plan.fallbacks.rend(); ++f) {
        recordearlierwarning(*trial.conv, f->second.line);
    }
    for (const auto& [s, f] : plan.fallbacks) trial.conv->fallbacks.push_back(f.detail);
    for (const auto& [s, f] : plan.entrysoundsleftout) trial.conv->soundsleftout.push_back(f);
    for (int s = sounds.good; s < songs; ++s) {
        if (plan.faithful[at(s)]) {
            trial.conv->soundsleftout.push_back(why);
            trial.conv->soundsleftout.back().song = s;
        }
    }
    state = std::move(trial);
}

} // namespace kv2px2
