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

void add(ChannelTimeline& tl, TimelineEvent e) {
    e.row = static_cast<int>(tl.rows.size()) - 1;
    tl.events.push_back(e);
}

// What the row starts, by the source's rules; the gate follows the tracing's key-on state.
void rowevents(const SourceSong& song, Channel& ch, const PatternRow& r, const PatternRow* prev,
           int frame, ChannelTimeline& tl) {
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
        e.speed = sourceslidespeed(song, data);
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
        e.speed = sourceslidespeed(song, data);
        add(tl, e);
    }
    if (islost(cmd)) {
        e.kind = EventKind::lost;
        e.effect = cmd;
        add(tl, e);
    }
}

// The channel's row as it starts at frame: its row play, its events and the key state it leaves.
const PatternRow& playrow(const SourceSong& song, Channel& ch, int frame, ChannelTimeline& tl) {
    const Pattern& patt = song.pattern[at(ch.pattnum)];
    const PatternRow& r = patt[at(ch.pattrow)];
    const PatternRow* prev = ch.pattrow > 0 ? &patt[at(ch.pattrow - 1)] : nullptr;
    RowPlay& play = tl.rows.emplace_back();
    play.frame = frame;
    play.pattern = ch.pattnum;
    play.row = ch.pattrow;
    play.orderpos = ch.orderpos;
    play.play = ch.plays - 1;
    rowevents(song, ch, r, prev, frame, tl);
    tl.rows.back().keyon = ch.keyon;
    return r;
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
        const PatternRow& r = playrow(song_, ch, frame, tl);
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
    bool commandbyeffect = false;
    int duration = 0;
};

// A command byte, on a row group with a new note or without one, is the command in effect from
// there on: a later note without a command byte plays with it.
void playgroup(const TargetSong& px, const PxRowGroup& g, FileChannel& ch, ChannelTimeline& tl) {
    if (g.command != 0) {
        ch.command = g.commandnumber();
        ch.commandbyeffect = g.kind != GroupEvent::note || g.legato();
    }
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
        e.kind = EventKind::note;
        e.instrument = ch.command;
        e.commandbyeffect = ch.commandbyeffect;
        ch.gate = true;
    }
    tl.events.push_back(e);
}

// A play of the stream, its row groups one after another from the channel's frame.
void playstream(const TargetSong& px, const PxPatternStream& stream, const PlayStart& start,
                int playnumber, FileChannel& ch, ChannelTimeline& tl) {
    for (std::size_t g = 0; g < stream.groups.size(); ++g) {
        const PxRowGroup& group = stream.groups[g];
        RowPlay& play = tl.rows.emplace_back();
        play.frame = ch.frame;
        play.duration = group.duration;
        play.tempo = group.duration;
        play.pattern = start.pattern;
        play.row = static_cast<int>(g);
        play.orderpos = start.orderpos;
        play.play = playnumber;
        playgroup(px, group, ch, tl);
        ch.frame += group.duration;
        ch.duration = group.duration;
    }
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
        playstream(px, stream, {ch.frame, entry.pattern, entry.offset}, plays, ch, tl);
        ++plays;
    }
    tl.frames = ch.frame;
}

bool isnewnote(const PatternRow& r) {
    return r[rownote] >= firstnote && r[rownote] <= lastnote && r[rowcommand] != pattcmd::toneporta;
}

// A play of the pattern by a channel alone: each row lasts as long as the tempo it starts at,
// which only its own tempo commands change (a command for every channel sets its own too).
SourcePlayRecord playsourcepattern(const SourceSong& song, int pattnum, int tempo,
                                   std::uint8_t keystate) {
    SourcePlayRecord out;
    ChannelTimeline tl;
    tl.rows.reserve(patternrows);
    tl.events.reserve(patternrows);
    Channel ch;
    ch.pattnum = pattnum;
    ch.pattrow = 0;
    ch.tempo = tempo;
    ch.keyon = keystate;
    ch.transpose = transposemark;
    ch.plays = 1;
    const Pattern& patt = song.pattern[at(pattnum)];
    int frame = 0;
    do {
        const PatternRow& r = playrow(song, ch, frame, tl);
        if (r[rowcommand] == pattcmd::tempo) {
            out.temporows.push_back(ch.pattrow);
            const int d = r[rowdata];
            if (d < owntempo) out.alltempos.emplace_back(frame, d);
            ch.tempo = d < owntempo ? d : d - owntempo;
        }
        RowPlay& row = tl.rows.back();
        row.tempo = ch.tempo;
        row.duration = std::max(ch.tempo, 1);
        frame += row.duration;
        ++ch.pattrow;
    } while (!pattended(patt, ch.pattrow));
    out.rows = std::move(tl.rows);
    out.events = std::move(tl.events);
    out.frames = frame;
    out.endtempo = ch.tempo;
    out.endkeyon = ch.keyon;
    out.endinstrument = ch.instrument;
    out.endinstrumentrow = ch.instrumentrow;
    return out;
}

// A play of a file pattern's stream from the channel's gate and command.
FilePlayRecord playfilepattern(const TargetSong& px, const PxPatternStream& stream, int pattern,
                               bool gate, int command, bool byeffect) {
    FilePlayRecord out;
    ChannelTimeline tl;
    tl.rows.reserve(stream.groups.size());
    tl.events.reserve(stream.groups.size());
    FileChannel ch;
    ch.transpose = transposemark;
    ch.gate = gate;
    ch.command = command;
    ch.commandbyeffect = byeffect;
    playstream(px, stream, {0, pattern, 0}, 0, ch, tl);
    out.rows = std::move(tl.rows);
    out.events = std::move(tl.events);
    out.frames = ch.frame;
    out.endgate = ch.gate;
    out.endcommand = ch.command;
    out.endcommandbyeffect = ch.commandbyeffect;
    out.endduration = stream.groups.empty() ? -1 : stream.groups.back().duration;
    return out;
}

// What of the channel's state at entry a play of a file pattern uses, whatever the duration
// carried into it: a stream that starts with a note opens the gate itself, one that names a
// command with its first note sets the command itself, and one whose first row group gives its
// duration takes none.
struct StreamUses {
    bool carried = false;
    bool gate = false;
    bool command = false;
};

StreamUses streamuses(const PxPatternStream& stream) {
    StreamUses uses;
    if (stream.groups.empty()) return uses;
    const PxRowGroup& first = stream.groups.front();
    uses.carried = !first.durationgiven;
    uses.gate = first.kind != GroupEvent::note || first.legato();
    uses.command = true;
    for (const PxRowGroup& g : stream.groups) {
        if (g.kind == GroupEvent::note && !g.legato()) {
            uses.command = g.command == 0;
            break;
        }
    }
    return uses;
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

// ---- pattern plays ----

SourcePlays::SourcePlays(const SourceSong& song) : song_(song) { midplaytempos_.fill(-1); }

// A tempo command for every channel in a play's first row sets the tempo every channel that
// starts a play then enters it at; one after it lands in other channels' plays.
bool SourcePlays::setsalltemposinmidplay(int pattern) {
    std::int8_t& known = midplaytempos_[at(pattern)];
    if (known < 0) {
        known = 0;
        const Pattern& patt = song_.pattern[at(pattern)];
        for (int r = 1; !pattended(patt, r); ++r) {
            if (patt[at(r)][rowcommand] == pattcmd::tempo && patt[at(r)][rowdata] < owntempo) {
                known = 1;
            }
        }
    }
    return known == 1;
}

namespace {

// Room for the rows and events of the channel's plays, grown once.
template <class Records>
void makeroom(const Records& records, const ChannelPlays& channel, ChannelTimeline& out) {
    out.rows.clear();
    out.events.clear();
    out.plays.clear();
    std::size_t rows = 0;
    std::size_t events = 0;
    for (const ChannelPlay& play : channel.plays) {
        rows += records.record(play.record).rows.size();
        events += records.record(play.record).events.size();
    }
    out.rows.reserve(rows);
    out.events.reserve(events);
    out.plays.reserve(channel.plays.size());
}

// Appends a play's rows where the play puts them; returns the index of the first.
int appendrows(const std::vector<RowPlay>& rows, const ChannelPlay& play, std::size_t k,
               ChannelTimeline& out) {
    const int first = static_cast<int>(out.rows.size());
    out.plays.push_back({play.frame, play.pattern, play.orderpos});
    for (RowPlay row : rows) {
        row.frame += play.frame;
        row.orderpos = play.orderpos;
        row.play = static_cast<int>(k);
        out.rows.push_back(row);
    }
    return first;
}

// An event of a play where the play puts it.
TimelineEvent placed(TimelineEvent e, const ChannelPlay& play, int first) {
    e.frame += play.frame;
    e.row += first;
    e.pitch = playedpitch(e.pitch, play.transpose);
    e.transpose = play.transpose;
    return e;
}

} // namespace

void SourcePlays::expand(const ChannelPlays& channel, ChannelTimeline& out) const {
    makeroom(*this, channel, out);
    int instrument = 0;
    int instrumentrow = -1;
    for (std::size_t k = 0; k < channel.plays.size(); ++k) {
        const ChannelPlay& play = channel.plays[k];
        const SourcePlayRecord& r = record(play.record);
        const int first = appendrows(r.rows, play, k, out);
        // The events of a row with a new note carry the instrument in effect for it.
        int row = -1;
        bool carries = false;
        for (TimelineEvent e : r.events) {
            if (e.row != row) carries = e.kind == EventKind::note;
            row = e.row;
            if (carries && e.instrument == 0) {
                e.instrument = instrument;
                e.instrumentrow = instrumentrow;
            } else if (carries) {
                e.instrumentrow += first;
            }
            out.events.push_back(placed(e, play, first));
        }
        if (r.endinstrument != 0) {
            instrument = r.endinstrument;
            instrumentrow = first + r.endinstrumentrow;
        }
    }
    out.frames = channel.frames;
}

// Only what changes the play is kept: a first row with a note sets the key state, and one
// with a tempo command of its channel the tempo.
int SourcePlays::find(int pattern, int tempo, std::uint8_t keystate) {
    const PatternRow& first = song_.pattern[at(pattern)][0];
    const int tempokey =
        first[rowcommand] == pattcmd::tempo && first[rowdata] >= owntempo ? -1 : tempo;
    const int keyonkey = isnewnote(first) ? -1 : keystate;
    const auto [it, fresh] = index_.try_emplace({pattern, tempokey, keyonkey},
                                                static_cast<int>(records_.size()));
    if (fresh) records_.push_back(playsourcepattern(song_, pattern, tempo, keystate));
    return it->second;
}

// The tempo the channel plays frame in; -1 when it has stopped by then, or starts a play then,
// which is entered at the tempo in effect after every channel's row start in that frame.
int SourcePlays::tempoat(const ChannelPlays& channel, int frame) const {
    if (frame >= channel.frames) return -1;
    const auto play = std::prev(std::upper_bound(
        channel.plays.begin(), channel.plays.end(), frame,
        [](int f, const ChannelPlay& p) { return f < p.frame; }));
    if (play->frame == frame) return -1;
    const SourcePlayRecord& r = record(play->record);
    const auto row = std::upper_bound(r.rows.begin(), r.rows.end(), frame - play->frame,
                                      [](int f, const RowPlay& p) { return f < p.frame; });
    return std::prev(row)->tempo;
}

// A tempo command for every channel changes another channel in mid-play only where it plays
// at another tempo then.
bool SourcePlays::tempochanges(const ReplayedSong& song, std::size_t c, const ChannelPlay& play) const {
    const SourcePlayRecord& r = record(play.record);
    for (const auto& [offset, tempo] : r.alltempos) {
        for (std::size_t other = 0; other < channels; ++other) {
            if (other == c) continue;
            const int now = tempoat(song.bychannel[other], play.frame + offset);
            if (now >= 0 && now != tempo) return true;
        }
    }
    return false;
}

// Each channel's plays in the order of their starts, so that a tempo command for every
// channel in the frame a play starts in sets the tempo the play is entered at.
void SourcePlays::song(int s, ReplayedSong& out) {
    out.channelsdepend = false;
    for (const OrderList& list : song_.songorder[at(s)]) {
        for (int pos = 0; pos < orderlistlen;) {
            const OrderStep step = readorderstep(list, pos);
            if (step.ended) break;
            if (setsalltemposinmidplay(list[at(step.patternpos)])) out.channelsdepend = true;
            pos = step.patternpos + 1;
        }
    }
    for (auto& cp : out.bychannel) cp.plays.clear();
    if (out.channelsdepend) return;
    std::array<Channel, channels> chans{};
    std::array<int, channels> next{}; // frame of each channel's next play
    std::array<int, channels> playing{}; // its play in progress, from 1; 0 for none
    bool alltempos = false;
    for (;;) {
        int frame = -1;
        for (std::size_t c = 0; c < channels; ++c) {
            if (!chans[c].stopped && (frame < 0 || next[c] < frame)) frame = next[c];
        }
        if (frame < 0) break;
        // The tempo commands for every channel in this frame, by channel.
        std::array<int, channels> shared;
        shared.fill(-1);
        std::array<bool, channels> starts{};
        for (std::size_t c = 0; c < channels; ++c) {
            Channel& ch = chans[c];
            if (ch.stopped) continue;
            if (next[c] != frame) {
                const ChannelPlay& p = out.bychannel[c].plays[at(playing[c] - 1)];
                for (const auto& [offset, tempo] : record(p.record).alltempos) {
                    if (p.frame + offset == frame) shared[c] = tempo;
                }
                continue;
            }
            nextpattern(song_.songorder[at(s)][c], ch);
            if (ch.stopped) {
                out.bychannel[c].frames = frame;
                continue;
            }
            starts[c] = true;
            const PatternRow& first = song_.pattern[at(ch.pattnum)][0];
            if (first[rowcommand] == pattcmd::tempo && first[rowdata] < owntempo) {
                shared[c] = first[rowdata];
            }
        }
        for (std::size_t c = 0; c < channels; ++c) {
            if (!starts[c]) continue;
            Channel& ch = chans[c];
            // The channels before it have set the tempo before its row start, those after it
            // after; a row start does nothing with the tempo but set one of its own, so the
            // play is entered at the last one, when its first row sets none other.
            int tempo = ch.tempo;
            bool setafter = false;
            for (std::size_t d = 0; d < channels; ++d) {
                if (d == c || shared[d] < 0) continue;
                tempo = shared[d];
                setafter = d > c;
            }
            const int id = find(ch.pattnum, tempo, ch.keyon);
            const SourcePlayRecord& r = record(id);
            if (setafter && r.rows.front().tempo != tempo) out.channelsdepend = true;
            out.bychannel[c].plays.push_back({id, frame, ch.transpose, ch.pattnum, ch.orderpos});
            playing[c] = static_cast<int>(out.bychannel[c].plays.size());
            next[c] = frame + r.frames;
            ch.tempo = r.endtempo;
            ch.keyon = r.endkeyon;
            if (!r.alltempos.empty()) alltempos = true;
        }
    }
    for (std::size_t c = 0; alltempos && c < channels; ++c) {
        for (const ChannelPlay& play : out.bychannel[c].plays) {
            if (tempochanges(out, c, play)) out.channelsdepend = true;
        }
    }
    const auto& first = out.bychannel[0].plays;
    out.starttempo = first.empty() ? starttempo : record(first.front().record).rows.front().tempo;
}

struct FilePlays::Patterns {
    PatternCache cache;
    std::array<std::optional<StreamUses>, pxmaxpatterns> uses{};
};

FilePlays::FilePlays(const TargetSong& px, bool binaryfile)
    : px_(px), patterns_(std::make_unique<Patterns>(Patterns{PatternCache(px, durationconstant(binaryfile)), {}})) {}

FilePlays::~FilePlays() = default;

void FilePlays::expand(const ChannelPlays& channel, ChannelTimeline& out) const {
    makeroom(*this, channel, out);
    for (std::size_t k = 0; k < channel.plays.size(); ++k) {
        const ChannelPlay& play = channel.plays[k];
        const FilePlayRecord& r = record(play.record);
        const int first = appendrows(r.rows, play, k, out);
        for (const TimelineEvent& e : r.events) out.events.push_back(placed(e, play, first));
    }
    out.frames = channel.frames;
}

int FilePlays::find(int pattern, int carried, bool gate, int command, bool byeffect) {
    auto& uses = patterns_->uses[at(pattern)];
    if (!uses) uses = streamuses(patterns_->cache.get(pattern, carried));
    const std::tuple<int, int, int, int, int> key{pattern, uses->carried ? carried : -1,
                                                  uses->gate ? int{gate} : -1,
                                                  uses->command ? command : -1,
                                                  uses->command ? int{byeffect} : -1};
    const auto [it, fresh] = index_.try_emplace(key, static_cast<int>(records_.size()));
    if (fresh) {
        records_.push_back(playfilepattern(px_, patterns_->cache.get(pattern, carried), pattern,
                                           gate, command, byeffect));
    }
    return it->second;
}

void FilePlays::song(int s, ReplayedSong& out) {
    out.channelsdepend = false;
    const auto tracks = decodetracks(px_, s);
    for (std::size_t c = 0; c < tracks.size(); ++c) {
        ChannelPlays& cp = out.bychannel[c];
        cp.plays.clear();
        FileChannel ch;
        for (const PxTrackEntry& entry : tracks[c].entries) {
            if (entry.kind == TrackEntryKind::end) break;
            if (entry.kind == TrackEntryKind::transpose) {
                ch.transpose = entry.transpose;
                continue;
            }
            if (entry.pattern < 0 || entry.pattern >= pxmaxpatterns) continue;
            const int id =
                find(entry.pattern, ch.duration, ch.gate, ch.command, ch.commandbyeffect);
            const FilePlayRecord& r = record(id);
            cp.plays.push_back({id, ch.frame, ch.transpose, entry.pattern, entry.offset});
            ch.frame += r.frames;
            if (!r.rows.empty()) {
                ch.gate = r.endgate;
                ch.command = r.endcommand;
                ch.commandbyeffect = r.endcommandbyeffect;
                ch.duration = r.endduration;
            }
        }
        cp.frames = ch.frame;
    }
    out.starttempo = 0;
    for (const ChannelPlay& play : out.bychannel[0].plays) {
        const FilePlayRecord& r = record(play.record);
        if (r.rows.empty()) continue;
        out.starttempo = r.rows.front().duration;
        break;
    }
}

} // namespace kv2px2
