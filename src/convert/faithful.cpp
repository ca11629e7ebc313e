#include "convert/faithful.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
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
// with the frames, key-on state and instrument byte of the play.
bool convertsasplayed(const SourceSong& played, const Conversion& conv, int q,
                      const PlayedPattern& play) {
    if (writtenpattern(conv, q) != play.pattnum) return false;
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

std::string fallbackline(int s, const std::string& why) {
    return strprintf("Warning: song %d keeps the default timing: %s\n", s + 1, why.c_str());
}

// Which target pattern plays each play, and which songs play as they were traced.
struct Plan {
    std::vector<int> target; // by distinct play; -1 for none
    // The patterns given to plays that no pattern of the default conversion converts as they
    // play: default patterns that no song needs any more, then new ones, with their plays.
    std::map<int, int> slots;
    int highest = 0;                                    // the last pattern
    std::vector<bool> faithful;                         // by song
    std::vector<std::array<OrderList, channels>> lists; // by song, where faithful
    std::vector<bool> overflows;                        // by song: a list past its 256 entries
    std::vector<std::string> fallbacks;                 // warning lines, in song order
};

class Planner {
public:
    Planner(const SourceSong& played, const Conversion& conv, const SongPlays& plays)
        : played_(played), plays_(plays), songs_(std::min(played.highestusedsong + 1, pxmaxsongs)),
          first_(played.highestusedpatt + 1) {
        written_.assign(at(first_), 0);
        std::vector<std::vector<int>> bywritten(maxpatterns);
        for (int q = 0; q < first_; ++q) {
            written_[at(q)] = writtenpattern(conv, q);
            bywritten[at(written_[at(q)])].push_back(q);
        }
        matched_.assign(plays.distinct().size(), -2);
        defaults_.resize(at(songs_));
        namedby_.assign(at(first_), {});
        for (int s = 0; s < songs_; ++s) {
            for (int c = 0; c < channels; ++c) {
                defaults_[at(s)][at(c)] = listplays(played.songorder[at(s)][at(c)]);
                const auto& own = defaults_[at(s)][at(c)];
                for (const int q : own) {
                    if (q < first_) namedby_[at(q)].push_back(s);
                }
                const auto& ids = plays.plays(s, c);
                for (std::size_t k = 0; k < ids.size() && k < own.size(); ++k) {
                    int& m = matched_[at(ids[k])];
                    if (m != -2) continue;
                    m = matchof(conv, own[k], plays.distinct()[at(ids[k])], bywritten);
                }
            }
        }
        for (int& m : matched_) m = std::max(m, -1);
    }

    int first() const { return first_; }

    // Song by song, each song that fits beside the ones before it, the songs after it keeping
    // the default timing, plays as traced; the songs in forced keep the default timing with
    // the warning line given.
    Plan plan(const std::map<int, std::string>& forced) const {
        std::vector<bool> faithful(at(songs_), false);
        Plan best = layout(faithful);
        std::vector<std::string> fallbacks;
        for (int s = 0; s < songs_; ++s) {
            if (const auto f = forced.find(s); f != forced.end()) {
                fallbacks.push_back(f->second);
                continue;
            }
            if (!playsaslisted(s)) continue;
            faithful[at(s)] = true;
            Plan p = layout(faithful);
            const int patterns = p.highest + 1;
            const int bytes = trackbytes(s, p);
            if (patterns > pxmaxpatterns) {
                fallbacks.push_back(fallbackline(
                    s, strprintf("its faithful patterns would make %d patterns, %d over the limit "
                                 "of %d",
                                 patterns, patterns - pxmaxpatterns, pxmaxpatterns)));
            } else if (bytes > pxtracksize) {
                fallbacks.push_back(fallbackline(
                    s, strprintf("its faithful track data would take %d bytes, %d over the limit "
                                 "of %d",
                                 bytes, bytes - pxtracksize, pxtracksize)));
            } else {
                best = std::move(p);
                continue;
            }
            faithful[at(s)] = false;
        }
        best.fallbacks = std::move(fallbacks);
        return best;
    }

    const PlayedPattern& played(int id) const { return plays_.distinct()[at(id)]; }
    bool uses(int s, int id) const {
        for (int c = 0; c < channels; ++c) {
            const auto& ids = plays_.plays(s, c);
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) return true;
        }
        return false;
    }
    // The play holds rows that no pattern of the default conversion converts: those after an
    // end marker.
    bool hasnewrows(int id) const {
        const PlayedPattern& play = played(id);
        return play.rows > rowsbeforeend(played_.pattern[at(play.pattnum)]);
    }

private:
    // The pattern the default conversion gives the play, else any other of it as written,
    // that converts the play as it plays; -1 for none.
    int matchof(const Conversion& conv, int own, const PlayedPattern& play,
                const std::vector<std::vector<int>>& bywritten) const {
        if (own < first_ && convertsasplayed(played_, conv, own, play)) return own;
        for (const int q : bywritten[at(play.pattnum)]) {
            if (convertsasplayed(played_, conv, q, play)) return q;
        }
        return -1;
    }

    // The song's plays are those of its order lists, as they must be; a song whose are not is
    // left as it is.
    bool playsaslisted(int s) const {
        for (int c = 0; c < channels; ++c) {
            if (plays_.plays(s, c).size() != defaults_[at(s)][at(c)].size()) return false;
        }
        return true;
    }

    // The patterns and order lists with the faithful songs playing as traced: a play that no
    // default pattern converts gets a default pattern of the same written pattern that no song
    // needs any more (its rows warn as the default conversion's did), or a new one.
    Plan layout(const std::vector<bool>& faithful) const {
        Plan p;
        p.target.assign(matched_.size(), -1);
        p.faithful = faithful;
        p.lists.resize(at(songs_));
        p.overflows.assign(at(songs_), false);
        std::vector<bool> needed(at(first_), false);
        for (int q = 0; q < first_; ++q) {
            // A pattern that no song plays stays as the default conversion converts it.
            needed[at(q)] = namedby_[at(q)].empty();
            for (const int s : namedby_[at(q)]) needed[at(q)] = needed[at(q)] || !faithful[at(s)];
        }
        std::vector<int> fresh;
        for (int s = 0; s < songs_; ++s) {
            if (!faithful[at(s)]) continue;
            for (int c = 0; c < channels; ++c) {
                for (const int id : plays_.plays(s, c)) {
                    const int m = matched_[at(id)];
                    if (m >= 0) {
                        needed[at(m)] = true;
                        p.target[at(id)] = m;
                    } else if (p.target[at(id)] < 0) {
                        p.target[at(id)] = -2; // given a pattern below
                        fresh.push_back(id);
                    }
                }
            }
        }
        std::vector<std::vector<int>> spare(maxpatterns);
        for (int q = first_; q-- > 0;) {
            if (!needed[at(q)]) spare[at(written_[at(q)])].push_back(q);
        }
        int next = first_;
        for (const int id : fresh) {
            auto& free = spare[at(played(id).pattnum)];
            int slot = next;
            if (!free.empty()) {
                slot = free.back();
                free.pop_back();
            } else {
                ++next;
            }
            p.target[at(id)] = slot;
            p.slots[slot] = id;
        }
        p.highest = next - 1;
        for (int s = 0; s < songs_; ++s) {
            if (!faithful[at(s)]) continue;
            for (int c = 0; c < channels; ++c) {
                std::vector<int> targets;
                for (const int id : plays_.plays(s, c)) targets.push_back(p.target[at(id)]);
                // Only where the track data could not hold it either.
                if (!faithfulorderlist(played_.songorder[at(s)][at(c)], targets,
                                       p.lists[at(s)][at(c)])) {
                    p.overflows[at(s)] = true;
                }
            }
        }
        return p;
    }

    // The bytes of track data song s takes as the plan has it: a list that does not fit in an
    // order list needs more than any song can have.
    static int trackbytes(int s, const Plan& p) {
        if (p.overflows[at(s)]) return pxtracksize + 1;
        int bytes = 0;
        for (const OrderList& list : p.lists[at(s)]) bytes += channeltracklength(list);
        return bytes;
    }

    const SourceSong& played_;
    const SongPlays& plays_;
    int songs_;
    int first_;
    std::vector<int> written_;              // by default pattern: the pattern as written
    std::vector<std::vector<int>> namedby_; // by default pattern: the songs whose lists name it
    std::vector<int> matched_; // by distinct play: a default pattern that converts it, or -1
    std::vector<std::array<std::vector<int>, channels>> defaults_; // by song: the plays' patterns
};

// The traced state with the plan's patterns and order lists.
ConvertedSong applyplan(const ConvertedSong& state, const Planner& planner, const Plan& plan) {
    ConvertedSong t{std::make_unique<SourceSong>(*state.played),
                    std::make_unique<TargetSong>(*state.px),
                    std::make_unique<Conversion>(*state.conv)};
    SourceSong& song = *t.played;
    Conversion& conv = *t.conv;
    conv.firstaddedpattern = planner.first();
    for (const auto& [n, id] : plan.slots) {
        const PlayedPattern& play = planner.played(id);
        song.pattern[at(n)] = song.pattern[at(play.pattnum)];
        conv.patttempo[at(n)] = play.rowframes;
        conv.pattkeyon[at(n)] = play.rowkeyon;
        conv.pattinstr[at(n)] = play.rowinstr;
        conv.faithfulsrc[at(n)] = static_cast<std::uint8_t>(play.pattnum);
        conv.faithfulrows[at(n)] = static_cast<std::uint8_t>(play.rows);
    }
    song.highestusedpatt = std::max(song.highestusedpatt, plan.highest);
    for (std::size_t s = 0; s < plan.faithful.size(); ++s) {
        if (plan.faithful[s]) song.songorder[s] = plan.lists[s];
    }
    return t;
}

// The songs that keep the default timing for the limit the plan's target passed, with their
// warning lines; none where the default conversion passes it too.
std::map<int, std::string> culprits(const FatalError& e, const Planner& planner, const Plan& plan,
                                    const ProgramSettings& settings) {
    std::map<int, std::string> out;
    const FatalDetail& d = e.detail();
    const int songs = static_cast<int>(plan.faithful.size());
    switch (d.kind) {
    case FatalKind::duration:
    case FatalKind::patternsize: {
        const auto slot = plan.slots.find(d.subject);
        if (slot == plan.slots.end()) break;
        const int id = slot->second;
        const int written = planner.played(id).pattnum;
        std::string why;
        if (d.kind == FatalKind::patternsize) {
            why = strprintf("pattern %d as it plays would pack into %d bytes, %d over the limit "
                            "of %d",
                            written, d.needed, d.needed - pxpattsize, pxpattsize);
        } else {
            const bool shorter = d.needed < settings.shortestduration();
            why = strprintf("pattern %d as it plays would need a duration of %d %s, %d %s "
                            "the %d to %d that can be stored",
                            written, d.needed, d.needed == 1 ? "frame" : "frames",
                            shorter ? settings.shortestduration() - d.needed
                                    : d.needed - settings.longestduration(),
                            shorter ? "below" : "above", settings.shortestduration(),
                            settings.longestduration());
        }
        for (int s = 0; s < songs; ++s) {
            if (plan.faithful[at(s)] && planner.uses(s, id)) out[s] = fallbackline(s, why);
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
        for (int s = songs; s-- > 0;) {
            if (!plan.faithful[at(s)]) continue;
            const bool adds = std::any_of(plan.slots.begin(), plan.slots.end(), [&](const auto& slot) {
                return planner.hasnewrows(slot.second) && planner.uses(s, slot.second);
            });
            if (!adds) continue;
            out[s] = fallbackline(s, strprintf("its faithful patterns would need at least %d %s, "
                                               "%d over the limit of %d",
                                               d.needed, what, d.needed - limit, limit));
            break;
        }
        break;
    }
    case FatalKind::trackdata: {
        const int s = d.subject - 1;
        if (s >= 0 && s < songs && plan.faithful[at(s)]) {
            out[s] = fallbackline(
                s, strprintf("its faithful track data would take %d bytes, %d over the limit of %d",
                             d.needed, d.needed - pxtracksize, pxtracksize));
        }
        break;
    }
    default: break;
    }
    return out;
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
    std::map<int, std::string> forced;
    for (;;) {
        const Plan plan = planner.plan(forced);
        ConvertedSong trial = applyplan(state, planner, plan);
        Console log;
        try {
            buildtarget(trial, log);
        } catch (const FatalError& e) {
            const auto more = culprits(e, planner, plan, state.conv->settings);
            if (more.empty()) {
                // A limit that the default conversion passes as well: it fails as that does.
                buildtarget(state, console);
                return;
            }
            forced.insert(more.begin(), more.end());
            continue;
        }
        for (const std::string& line : plan.fallbacks) console.write(line);
        console.write(log.text());
        // Printed before the target was built, so in front of its warnings.
        for (auto line = plan.fallbacks.rbegin(); line != plan.fallbacks.rend(); ++line) {
            recordearlierwarning(*trial.conv, *line);
        }
        state = std::move(trial);
        return;
    }
}

} // namespace kv2px2
