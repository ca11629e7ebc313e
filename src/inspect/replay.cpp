#include "inspect/replay.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "target/targetsong.h"
#include "inspect/pxdecode.h"
#include "format/pxwave.h"

namespace kv2px2 {

namespace {

constexpr int startrow = 255; // a channel that has no pattern yet
constexpr int starttempo = 6;
constexpr int owntempo = 128; // tempo data from here on sets one channel only
constexpr int slideuppitch = 95;   // a slide up heads for the note above the highest
constexpr int slidedownpitch = 12; // a slide down for the lowest note

std::size_t at(int i) { return static_cast<std::size_t>(i); }

struct Channel {
    int orderpos = -1;
    int pattnum = 0;
    int pattrow = startrow;
    int repeatcount = 0;
    bool stopped = false;
    int tempo = starttempo;
    int tick = 0;
    std::uint8_t keyon = 0;
    int transpose = 0;
    int instrument = 0;
    int instrumentrow = -1;
    int plays = 0;
};

bool pattended(const Pattern& patt, int row) {
    if (row < 0 || row >= static_cast<int>(patt.size())) return true;
    return patt[at(row)][rownote] == endpatt;
}

// Transposes and repeats before a pattern entry, in any order; the last of each counts.
void nextpattern(const OrderList& list, Channel& ch) {
    if (ch.repeatcount > 0) {
        --ch.repeatcount;
    } else {
        const OrderStep step = readorderstep(list, ch.orderpos + 1);
        ch.orderpos = step.patternpos;
        if (step.transposes) ch.transpose = step.transpose;
        if (step.ended) {
            ch.stopped = true;
            return;
        }
        ch.repeatcount = step.plays - 1;
    }
    ch.pattnum = list[at(ch.orderpos)];
    ch.pattrow = 0;
}

bool isslide(std::uint8_t cmd) { return cmd == pattcmd::slideup || cmd == pattcmd::slidedown; }

// The commands whose effect the target has no counterpart for.
bool islost(std::uint8_t cmd) {
    return cmd == pattcmd::command7 || (cmd >= pattcmd::command11 && cmd <= pattcmd::filtersetting);
}

class SourcePlayer {
public:
    SourcePlayer(const SourceSong& song, int s) : song_(song), lists_(song.songorder[at(s)]) {}

    // Into out, whose lists keep their room: a report plays one song after another.
    void play(SongTimeline& out) {
        for (std::size_t c = 0; c < chans_.size(); ++c) {
            ChannelTimeline& tl = out.bychannel[c];
            tl.rows.clear();
            tl.events.clear();
            tl.plays.clear();
            tl.frames = 0;
            const std::size_t rows = rowsplayed(lists_[c]);
            tl.rows.reserve(rows);
            tl.events.reserve(rows);
        }
        int frame = 0;
        while (!allstopped()) {
            for (std::size_t c = 0; c < chans_.size(); ++c) {
                if (!chans_[c].stopped && chans_[c].tick == 0) startrow(c, frame, out.bychannel[c]);
            }
            for (std::size_t c = 0; c < chans_.size(); ++c) {
                if (!chans_[c].stopped) timerow(chans_[c], out.bychannel[c]);
            }
            frame += 1 + quietframes();
        }
        const auto& first = out.bychannel[0].rows;
        out.starttempo = first.empty() ? starttempo : first.front().tempo;
    }

private:
    // About as many rows as the channel plays: the lists are long, and growing them costs more
    // than playing them.
    std::size_t rowsplayed(const OrderList& list) const {
        std::size_t rows = 0;
        int repeats = 1;
        for (int i = 0; i < orderlistlen; ++i) {
            const std::uint8_t e = list[at(i)];
            if (e == orderend) break;
            if (e >= firsttranspose) continue;
            if (e >= firstrepeat) {
                repeats = e - firstrepeat + 1;
                continue;
            }
            const Pattern& p = song_.pattern[e];
            int length = 0;
            while (length < patternrows && p[at(length)][rownote] != endpatt) ++length;
            rows += static_cast<std::size_t>(repeats * std::max(length, 1));
            repeats = 1;
        }
        return rows;
    }

    bool allstopped() const {
        return std::all_of(chans_.begin(), chans_.end(), [](const Channel& c) { return c.stopped; });
    }

    // Frames in which no channel starts a row change nothing but ticks; they are counted at once.
    int quietframes() {
        int quiet = 0;
        for (const auto& ch : chans_) {
            if (ch.stopped) continue;
            if (ch.tick == 0) return 0;
            const int left = ch.tempo - ch.tick;
            if (quiet == 0 || left < quiet) quiet = left;
        }
        for (auto& ch : chans_) {
            if (!ch.stopped) advance(ch, quiet);
        }
        return quiet;
    }

    static void advance(Channel& ch, int frames) {
        ch.tick += frames;
        if (ch.tick >= ch.tempo) {
            ch.tick = 0;
            ++ch.pattrow;
        }
    }

    static void closerow(ChannelTimeline& tl, int frame) {
        if (!tl.rows.empty()) tl.rows.back().duration = frame - tl.rows.back().frame;
        tl.frames = frame;
    }

    void startrow(std::size_t c, int frame, ChannelTimeline& tl) {
        Channel& ch = chans_[c];
        closerow(tl, frame);
        if (pattended(song_.pattern[at(ch.pattnum)], ch.pattrow)) {
            nextpattern(lists_[c], ch);
            if (ch.stopped) return;
            ++ch.plays;
            tl.plays.push_back({frame, ch.pattnum, ch.orderpos});
        }
        const Pattern& patt = song_.pattern[at(ch.pattnum)];
        const PatternRow& r = patt[at(ch.pattrow)];
        const PatternRow* prev = ch.pattrow > 0 ? &patt[at(ch.pattrow - 1)] : nullptr;
        RowPlay& play = tl.rows.emplace_back();
        play.frame = frame;
        play.pattern = ch.pattnum;
        play.row = ch.pattrow;
        play.orderpos = ch.orderpos;
        play.play = ch.plays - 1;
        rowevents(ch, r, prev, frame, tl);
        tl.rows.back().keyon = ch.keyon;
        if (r[rowcommand] == pattcmd::tempo) {
            const int d = r[rowdata];
            if (d < owntempo) {
                for (auto& other : chans_) other.tempo = d;
            } else {
                ch.tempo = d - owntempo;
            }
        }
    }

    // The tempo a row is played at is the one in effect in its first frame's timing, after
    // every channel's row start of that frame.
    static void timerow(Channel& ch, ChannelTimeline& tl) {
        if (ch.tick == 0) tl.rows.back().tempo = ch.tempo;
        advance(ch, 1);
    }

    void add(ChannelTimeline& tl, TimelineEvent e) {
        e.row = static_cast<int>(tl.rows.size()) - 1;
        tl.events.push_back(e);
    }

    // What the row starts, by the source's rules; the gate follows the tracing's key-on state.
    void rowevents(Channel& ch, const PatternRow& r, const PatternRow* prev, int frame,
                   ChannelTimeline& tl) {
        const std::uint8_t note = r[rownote];
        const std::uint8_t cmd = r[rowcommand];
        const std::uint8_t data = r[rowdata];
        const std::uint8_t gate = ch.keyon;
        TimelineEvent e;
        e.frame = frame;
        e.transpose = ch.transpose;
        const bool newnote = note >= firstnote && note <= lastnote;
        // The target has no octave 0: such a note's row keeps its effects as a row without one.
        const bool playable = newnote && note >= pxlowestnote;
        if (newnote && cmd == pattcmd::toneporta) {
            e.kind = EventKind::slide;
            e.pitch = note - firstnote + ch.transpose;
            e.slide = note == pxlowestnote ? SlideKind::down : SlideKind::tonote;
            e.speed = sourceslidespeed(song_, data);
            add(tl, e);
        } else if (newnote) {
            if (r[rowinstrument] != 0) {
                ch.instrument = r[rowinstrument];
                ch.instrumentrow = static_cast<int>(tl.rows.size()) - 1;
            }
            e.kind = EventKind::note;
            e.pitch = note - firstnote + ch.transpose;
            e.instrument = ch.instrument;
            e.instrumentrow = ch.instrumentrow;
            ch.keyon = 1;
            add(tl, e);
            if (playable && ((isslide(cmd) && data != 0) || cmd == pattcmd::vibrato)) {
                e.kind = EventKind::lost;
                e.effect = cmd;
                add(tl, e);
            }
        } else {
            if (note == keyoff) ch.keyon = 0;
            if (note == keyon) ch.keyon = 1;
            if (gate != ch.keyon) {
                e.kind = ch.keyon != 0 ? EventKind::gateon : EventKind::gateoff;
                add(tl, e);
            }
        }
        // A slide goes on over the rows that repeat it; a new speed is a new slide.
        const bool goeson =
            prev != nullptr && (*prev)[rowcommand] == cmd && (*prev)[rowdata] == data;
        if (!playable && cmd != pattcmd::toneporta && isslide(cmd) && data != 0 && !goeson) {
            e.kind = EventKind::slide;
            e.slide = cmd == pattcmd::slideup ? SlideKind::up : SlideKind::down;
            e.pitch = cmd == pattcmd::slideup ? slideuppitch : slidedownpitch;
            e.speed = sourceslidespeed(song_, data);
            add(tl, e);
        }
        if (islost(cmd)) {
            e.kind = EventKind::lost;
            e.effect = cmd;
            add(tl, e);
        }
    }

    const SourceSong& song_;
    const std::array<OrderList, channels>& lists_;
    std::array<Channel, channels> chans_{};
};

// The speed of a file's slide: the wave table entry its command starts at.
int fileslidespeed(const TargetSong& px, int command) {
    if (command < 1 || command > pxmaxcmds) return -1;
    const int pos = px.pxcmdwavepos[at(command - 1)];
    if (pos < 1 || pos > px.wavelen()) return -1;
    const int left = px.pxwavetbl[at(pos - 1)];
    if (left < pxfirstslide || left == pxtablejump) return -1;
    return (left - pxfirstslide) * 256 + px.pxnotetbl[at(pos - 1)];
}

struct FileChannel {
    int frame = 0;
    int transpose = 0;
    bool gate = false;
    int command = 0;
    int duration = 0;
};

void playgroup(const TargetSong& px, const PxRowGroup& g, FileChannel& ch, ChannelTimeline& tl) {
    TimelineEvent e;
    e.frame = ch.frame;
    e.transpose = ch.transpose;
    e.row = static_cast<int>(tl.rows.size()) - 1;
    switch (g.kind) {
    case GroupEvent::held:
    case GroupEvent::released: {
        const bool open = g.kind == GroupEvent::held;
        if (open != ch.gate) {
            e.kind = open ? EventKind::gateon : EventKind::gateoff;
            tl.events.push_back(e);
        }
        ch.gate = open;
        return;
    }
    case GroupEvent::slideup:
    case GroupEvent::slidedown:
        e.kind = EventKind::slide;
        e.slide = g.kind == GroupEvent::slideup ? SlideKind::up : SlideKind::down;
        e.pitch = g.kind == GroupEvent::slideup ? slideuppitch : slidedownpitch;
        e.speed = fileslidespeed(px, g.commandnumber());
        tl.events.push_back(e);
        return;
    case GroupEvent::note:
        break;
    }
    e.pitch = g.note + ch.transpose;
    if (g.legato()) {
        e.kind = EventKind::slide;
        e.slide = SlideKind::tonote;
        e.speed = fileslidespeed(px, g.commandnumber());
    } else {
        if (g.command != 0) ch.command = g.command;
        e.kind = EventKind::note;
        e.instrument = ch.command;
        ch.gate = true;
    }
    tl.events.push_back(e);
}

// Each pattern decoded once. A stream whose first row group gives no duration starts with the
// one in effect, so only a stream that gives its own is kept.
class PatternCache {
public:
    PatternCache(const TargetSong& px, int constant) : px_(px), constant_(constant) {}

    const PxPatternStream& get(int p, int carried) {
        auto& kept = streams_[at(p)];
        if (kept && (kept->groups.empty() || kept->groups.front().durationgiven)) return *kept;
        kept = decodepattern(px_.pxpatterns[at(p)], constant_, carried);
        return *kept;
    }

private:
    const TargetSong& px_;
    int constant_;
    std::array<std::optional<PxPatternStream>, pxmaxpatterns> streams_{};
};

void playfilechannel(const TargetSong& px, const PxChannelTrack& track, PatternCache& cache,
                     ChannelTimeline& tl) {
    tl.rows.clear();
    tl.events.clear();
    tl.plays.clear();
    FileChannel ch;
    int plays = 0;
    std::size_t groups = 0;
    for (const PxTrackEntry& entry : track.entries) {
        if (entry.kind != TrackEntryKind::pattern || entry.pattern >= pxmaxpatterns) continue;
        groups += cache.get(entry.pattern, 0).groups.size();
    }
    tl.rows.reserve(groups);
    tl.events.reserve(groups);
    for (const PxTrackEntry& entry : track.entries) {
        if (entry.kind == TrackEntryKind::end) break;
        if (entry.kind == TrackEntryKind::transpose) {
            ch.transpose = entry.transpose;
            continue;
        }
        if (entry.pattern < 0 || entry.pattern >= pxmaxpatterns) continue;
        const PxPatternStream& stream = cache.get(entry.pattern, ch.duration);
        tl.plays.push_back({ch.frame, entry.pattern, entry.offset});
        for (std::size_t g = 0; g < stream.groups.size(); ++g) {
            const PxRowGroup& group = stream.groups[g];
            RowPlay& play = tl.rows.emplace_back();
            play.frame = ch.frame;
            play.duration = group.duration;
            play.tempo = group.duration;
            play.pattern = entry.pattern;
            play.row = static_cast<int>(g);
            play.orderpos = entry.offset;
            play.play = plays;
            playgroup(px, group, ch, tl);
            ch.frame += group.duration;
            ch.duration = group.duration;
        }
        ++plays;
    }
    tl.frames = ch.frame;
}

} // namespace

int ChannelTimeline::rowat(int frame) const {
    const auto it = std::upper_bound(rows.begin(), rows.end(), frame,
                                     [](int f, const RowPlay& r) { return f < r.frame; });
    return static_cast<int>(it - rows.begin()) - 1;
}

int SongTimeline::frames() const {
    int out = 0;
    for (const auto& c : bychannel) out = std::max(out, c.frames);
    return out;
}

int sourceslidespeed(const SourceSong& song, std::uint8_t k) {
    if (k == 0) return defaultslidespeed;
    const auto slot = static_cast<std::size_t>(k - 1);
    if (slot >= song.ltable[stbl].size()) return defaultslidespeed;
    return song.ltable[stbl][slot] * 256 + song.rtable[stbl][slot];
}

void replaysourcesong(const SourceSong& song, int s, SongTimeline& out) {
    SourcePlayer(song, s).play(out);
}

SongTimeline replaysourcesong(const SourceSong& song, int s) {
    SongTimeline out;
    replaysourcesong(song, s, out);
    return out;
}

std::vector<SongTimeline> replaysource(const SourceSong& song) {
    std::vector<SongTimeline> out;
    for (int s = 0; s <= song.highestusedsong && s < maxsongs; ++s) {
        out.push_back(replaysourcesong(song, s));
    }
    return out;
}

struct FileReplay::Patterns {
    PatternCache cache;
};

FileReplay::FileReplay(const TargetSong& px, bool binaryfile)
    : px_(px), patterns_(std::make_unique<Patterns>(Patterns{PatternCache(px, durationconstant(binaryfile))})) {}

FileReplay::~FileReplay() = default;

void FileReplay::song(int s, SongTimeline& out) {
    const auto tracks = decodetracks(px_, s);
    for (std::size_t c = 0; c < tracks.size(); ++c) {
        playfilechannel(px_, tracks[c], patterns_->cache, out.bychannel[c]);
    }
    const auto& first = out.bychannel[0].rows;
    out.starttempo = first.empty() ? 0 : first.front().duration;
}

SongTimeline replayfilesong(const TargetSong& px, int s, bool binaryfile) {
    SongTimeline out;
    FileReplay(px, binaryfile).song(s, out);
    return out;
}

std::vector<SongTimeline> replayfile(const TargetSong& px, int songs, bool binaryfile) {
    std::vector<SongTimeline> out;
    FileReplay replay(px, binaryfile);
    for (int s = 0; s < songs && s < pxmaxsongs; ++s) replay.song(s, out.emplace_back());
    return out;
}

} // namespace kv2px2
