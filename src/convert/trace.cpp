#include "convert/trace.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "console.h"
#include "convert/conversion.h"
#include "convert/patternplay.h"
#include "convert/songplays.h"
#include "convert/traceframe.h"
#include "song/sourcesong.h"

namespace kv2px2 {

namespace {

using Point = PatternPlay::Point;

std::size_t at(int index) {
    return static_cast<std::size_t>(index);
}

void printsongstart(Console& console, int s) {
    console.print("Determining tempo & instruments for song %d\n", s + 1);
}

// A channel traced row by row, or replaying a stored play in one step.
struct TracedChannel {
    // Row by row: its state. Replaying: its state after the replay's first row start.
    ChannelTrace trace;
    PlayInProgress recording;
    int replay = -1; // the stored play, or -1
    std::int64_t entered = 0;
    // One play, or, when the play ends in the state it began in, the entry's every repeat.
    int plays = 1;
    // The replay's next event: a row start whose tempo command reaches the other channels
    // (event of play eventplay), or its end (eventplay == plays).
    int eventplay = 0;
    int event = 0;
    std::int64_t eventframe = 0;
    // The play as played, when the plays are asked for: traced row by row, or resumed there
    // from a replay; and the sound the replay was entered with.
    PlayRecorder played;
    SoundInEffect replayentry;
};

// Plays one song. A channel that begins a play of a pattern in a state in which a stored
// play of it began, with nothing recorded for the pattern changed since, replays it: its
// rows would record what they hold already, so only its frames are counted, and its tempo
// commands for every channel are played at their frames. The channels meet through their
// next events: a channel's next row start or replay event, whichever comes first, is the
// next frame played. Whatever would make a replay differ from the stored play, another
// channel changing its tempo or a change to its pattern's rows or records, brings the channel
// back to row by row tracing from that frame.
class SongTracer {
public:
    SongTracer(SourceSong& song, Conversion& conv, Console& console, PlayRecords& records,
               std::array<OrderList, channels>& lists, TraceCounts& counts)
        : song_(song), conv_(conv), console_(console), records_(records), lists_(lists),
          counts_(counts) {}

    // What is known of each stored play, for the stored play's version: the distinct play it
    // is, or whether its pattern's conversion depends on the sound it is entered with, and the
    // sound it ends in when entered with none.
    struct KnownPlay {
        std::uint32_t version = 0;
        bool known = false;
        int id = -1; // where the entry's sound does not matter
        SoundInEffect fromnone;
    };
    using StoredPlays = std::vector<KnownPlay>;

    // Adds song s's plays to plays as well.
    void recordplays(SongPlays& plays, WrittenPatterns& written, StoredPlays& stored, int s) {
        plays_ = &plays;
        written_ = &written;
        storedplays_ = &stored;
        songnumber_ = s;
    }

    void run() {
        while (!allstopped()) {
            rowstarts();
            timings();
            nextframe();
        }
    }

private:
    bool allstopped() const {
        return std::all_of(chans_.begin(), chans_.end(),
                           [](const TracedChannel& x) { return x.trace.stopped; });
    }

    bool anyreplay() const {
        return std::any_of(chans_.begin(), chans_.end(),
                           [](const TracedChannel& x) { return x.replay >= 0; });
    }

    void rowstarts() {
        for (int c = 0; c < channels; ++c) {
            TracedChannel& x = chans_[at(c)];
            if (x.trace.stopped) continue;
            if (x.replay >= 0 && (frame_ != x.eventframe || !replayevent(c))) continue;
            if (x.trace.tick == 0) startrowof(c);
        }
    }

    // Returns true when the replay ends in this frame: the channel then starts its next row.
    bool replayevent(int c) {
        TracedChannel& x = chans_[at(c)];
        if (x.eventplay == x.plays) {
            x.trace = replaystate(x, frame_, Point::beforerowstart);
            x.replay = -1;
            return true;
        }
        const PatternPlay& play = records_.stored(x.replay);
        setsharedtempo(c, play.rowtempo[play.sharedtemporow[at(x.event)]]);
        ++x.event;
        schedule(x);
        return false;
    }

    void startrowof(int c) {
        TracedChannel& x = chans_[at(c)];
        ChannelTrace& ch = x.trace;
        const int tempo = ch.tempo;
        const std::uint8_t keystate = ch.keyon;
        const RowStart start = startrow(song_, lists_[at(c)], ch);
        if (start.newpattern) {
            records_.end(x.recording, frame_);
            endplayed(c);
        }
        if (ch.stopped) return;
        if (start.sharedtempo >= 0) setsharedtempo(c, start.sharedtempo);
        if (start.newpattern) {
            const int id = records_.reusable(ch.pattnum, tempo, keystate);
            if (id >= 0) {
                enterreplay(x, id);
                if (plays_ != nullptr) addreplayed(c);
                return;
            }
            records_.begin(x.recording, ch.pattnum, tempo, keystate, frame_);
            if (plays_ != nullptr) x.played.begin(ch.pattnum, frame_);
        }
        if (start.sharedtempo >= 0 && x.recording.open) {
            PlayRecords::addsharedtempo(x.recording, ch.pattrow);
        }
    }

    void enterreplay(TracedChannel& x, int id) {
        const PatternPlay& play = records_.stored(id);
        x.replay = id;
        x.entered = frame_;
        x.plays = play.endsasentered() ? 1 + x.trace.repeatcount : 1;
        ++counts_.replays;
        counts_.collapsedrepeats += x.plays - 1;
        x.eventplay = 0;
        // The first row start's command has just been played.
        x.event = play.sharedtempos > 0 && play.sharedtemporow[0] == 0 ? 1 : 0;
        schedule(x);
    }

    void schedule(TracedChannel& x) const {
        const PatternPlay& play = records_.stored(x.replay);
        while (x.eventplay < x.plays && x.event == play.sharedtempos) {
            ++x.eventplay;
            x.event = 0;
        }
        x.eventframe = x.entered + std::int64_t{x.eventplay} * play.frames();
        if (x.eventplay < x.plays) {
            x.eventframe += play.rowstart[play.sharedtemporow[at(x.event)]];
        }
    }

    // Where a replaying channel is in frame, at point: the plays it has done, and the frames
    // into the one it is in.
    struct ReplayPoint {
        int done = 0;
        int within = 0;
    };
    ReplayPoint replaypoint(const TracedChannel& x, std::int64_t frame, Point point) const {
        const PatternPlay& play = records_.stored(x.replay);
        const std::int64_t offset = frame - x.entered;
        ReplayPoint where{static_cast<int>(offset / play.frames()),
                          static_cast<int>(offset % play.frames())};
        // Before its row start, the first frame of a play is the end of the play before.
        if (point == Point::beforerowstart && where.within == 0) {
            --where.done;
            where.within = play.frames();
        }
        return where;
    }

    // The replaying channel's state in frame, at point.
    ChannelTrace replaystate(const TracedChannel& x, std::int64_t frame, Point point) const {
        const ReplayPoint where = replaypoint(x, frame, point);
        ChannelTrace entry = x.trace;
        entry.repeatcount -= where.done;
        return records_.stored(x.replay).channelat(entry, where.within, point);
    }

    int replaytempo(const TracedChannel& x, Point point) const {
        const PatternPlay& play = records_.stored(x.replay);
        return play.steadytempo ? play.endtempo() : replaystate(x, frame_, point).tempo;
    }

    // A replaying channel goes on row by row from frame, at point.
    void leavereplay(int c, std::int64_t frame, Point point) {
        TracedChannel& x = chans_[at(c)];
        if (plays_ != nullptr) resumeplayed(c, frame, point);
        x.trace = replaystate(x, frame, point);
        x.replay = -1;
    }

    // ---- the plays as played, when they are asked for ----

    void endplayed(int c) {
        PlayRecorder& rec = chans_[at(c)].played;
        if (plays_ == nullptr || !rec.open) return;
        const PlayedPattern play =
            rec.close(frame_, written_->of(conv_, rec.pattnum), song_.pattern[at(rec.pattnum)]);
        plays_->add(songnumber_, c, plays_->intern(play), 1);
    }

    // A replay stands for the stored play, and for each of the repeats it counts at once; it
    // takes one step, however long the play. Where the pattern's conversion depends on the
    // sound it is entered with, the first play is entered with the channel's sound and every
    // repeat with the sound the first left.
    void addreplayed(int c) {
        TracedChannel& x = chans_[at(c)];
        const PatternPlay& play = records_.stored(x.replay);
        const KnownPlay& k = knownplay(x.replay);
        x.replayentry = x.played.sound;
        x.played.sound = soundafterplay(x.replayentry, k.fromnone);
        if (k.id >= 0) {
            plays_->add(songnumber_, c, k.id, x.plays);
            return;
        }
        plays_->add(songnumber_, c, plays_->intern(describe(play, x.replayentry)), 1);
        if (x.plays > 1) {
            plays_->add(songnumber_, c, plays_->intern(describe(play, x.played.sound)),
                        x.plays - 1);
        }
    }

    const KnownPlay& knownplay(int replay) {
        StoredPlays& known = *storedplays_;
        if (known.size() <= at(replay)) known.resize(at(replay) + 1);
        KnownPlay& k = known[at(replay)];
        if (k.known && k.version == records_.storedversion(replay)) return k;
        const PatternPlay& play = records_.stored(replay);
        const Pattern& patt = song_.pattern[at(play.pattnum)];
        k.version = records_.storedversion(replay);
        k.known = true;
        k.id = usesentrysound(patt, play.rows) ? -1 : plays_->intern(describe(play, {}));
        k.fromnone = soundafterplay({}, patt, play.rows);
        return k;
    }

    PlayedPattern describe(const PatternPlay& play, const SoundInEffect& entrysound) {
        PlayedPattern p;
        p.pattnum = written_->of(conv_, play.pattnum);
        p.rows = play.rows;
        for (int r = 0; r < play.rows; ++r) {
            p.rowframes[at(r)] = static_cast<std::uint8_t>(play.rowframes(r));
            p.rowkeyon[at(r)] = play.rowkeyon[at(r)];
            p.rowinstr[at(r)] = play.rowinstr[at(r)];
        }
        p.entrysound = entrysound;
        return p;
    }

    // A replay left at frame, at point: the plays it had finished stay, and the one it was in
    // is the stored play's rows that had started, from which the channel goes on row by row.
    void resumeplayed(int c, std::int64_t frame, Point point) {
        TracedChannel& x = chans_[at(c)];
        const PatternPlay& play = records_.stored(x.replay);
        const ReplayPoint where = replaypoint(x, frame, point);
        plays_->drop(songnumber_, c, x.plays - where.done);
        const std::int64_t start = x.entered + std::int64_t{where.done} * play.frames();
        const Pattern& patt = song_.pattern[at(play.pattnum)];
        x.played.sound = where.done == 0
                             ? x.replayentry
                             : soundafterplay(x.replayentry, knownplay(x.replay).fromnone);
        x.played.begin(play.pattnum, start);
        for (int r = 0; r < play.rows && play.rowstart[at(r)] < where.within; ++r) {
            x.played.addrow(r, start + play.rowstart[at(r)], play.rowkeyon[at(r)],
                            play.rowinstr[at(r)], patt[at(r)]);
        }
    }

    // Channel c's row start sets every channel's tempo.
    void setsharedtempo(int c, int tempo) {
        for (int o = 0; o < channels; ++o) {
            TracedChannel& y = chans_[at(o)];
            if (o == c || y.trace.stopped) continue;
            // Later channels start their rows in this frame after c.
            const Point point = o > c ? Point::beforerowstart : Point::beforetiming;
            if (y.replay >= 0) {
                if (replaytempo(y, point) == tempo) continue;
                leavereplay(o, frame_, point);
                ++counts_.lefttempo;
            }
            ChannelTrace& ch = y.trace;
            if (ch.tempo == tempo) continue;
            // Unless it falls right before the row start that ends the play.
            const bool beforenextplay = point == Point::beforerowstart && ch.tick == 0 &&
                                        pattended(song_.pattern[at(ch.pattnum)], ch.pattrow);
            if (!beforenextplay) y.recording.undisturbed = false;
            ch.tempo = tempo;
        }
    }

    void timings() {
        for (int c = 0; c < channels; ++c) {
            TracedChannel& x = chans_[at(c)];
            if (x.trace.stopped || x.replay >= 0) continue;
            ChannelTrace& ch = x.trace;
            const bool firstframe = ch.tick == 0;
            const int row = ch.pattrow;
            const RowTiming timing = timerow(song_, conv_, console_, lists_[at(c)], ch);
            if (timing.remapped) x.recording.undisturbed = false;
            if (firstframe && x.recording.open) {
                PlayRecords::addrow(x.recording, row, ch, frame_);
            }
            if (firstframe && plays_ != nullptr) {
                x.played.addrow(row, frame_, ch.keyon, ch.rowinstr,
                                song_.pattern[at(ch.pattnum)][at(row)]);
            }
            if (timing.changedpattern >= 0) patternchanged(c, timing.changedpattern);
        }
    }

    // Channel c's timing changed pattnum's rows or what is recorded for them.
    void patternchanged(int c, int pattnum) {
        records_.changed(pattnum);
        PlayInProgress& own = chans_[at(c)].recording;
        if (own.open && own.play.pattnum == pattnum) ++own.ownchanges;
        if (!anyreplay()) return;
        for (int o = 0; o < channels; ++o) {
            TracedChannel& y = chans_[at(o)];
            if (y.replay < 0 || o == c || records_.stored(y.replay).pattnum != pattnum) continue;
            ++counts_.leftchange;
            // Earlier channels have had their timing in this frame.
            if (o < c) {
                leavereplay(o, frame_ + 1, Point::beforerowstart);
            } else {
                leavereplay(o, frame_, Point::beforetiming);
            }
        }
    }

    // Frames in which no channel starts a row, no remapping test can fail and no replay has
    // an event only count ticks: they are counted at once.
    void nextframe() {
        std::int64_t next = std::numeric_limits<std::int64_t>::max();
        for (const TracedChannel& x : chans_) {
            if (x.trace.stopped) continue;
            if (x.replay >= 0) {
                next = std::min(next, x.eventframe);
                continue;
            }
            const ChannelTrace& ch = x.trace;
            // After the timing phase a running row has 0 < tick < tempo.
            if (ch.tick == 0 || remapdue(conv_, ch)) {
                next = frame_ + 1;
                break;
            }
            next = std::min(next, frame_ + 1 + (ch.tempo - ch.tick));
        }
        // A channel traced row by row bounds the step to the rest of its row.
        for (TracedChannel& x : chans_) {
            if (!x.trace.stopped && x.replay < 0 && next > frame_ + 1) {
                advance(x.trace, static_cast<int>(next - frame_ - 1));
            }
        }
        frame_ = next;
    }

    SourceSong& song_;
    Conversion& conv_;
    Console& console_;
    PlayRecords& records_;
    std::array<OrderList, channels>& lists_;
    TraceCounts& counts_;
    std::array<TracedChannel, channels> chans_{};
    std::int64_t frame_ = 0;
    SongPlays* plays_ = nullptr;
    WrittenPatterns* written_ = nullptr;
    StoredPlays* storedplays_ = nullptr;
    int songnumber_ = 0;
};

} // namespace

TraceCounts getpatttemposandremap(SourceSong& played, Conversion& conv, Console& console,
                                  SongPlays* plays) {
    const auto records = std::make_unique<PlayRecords>();
    TraceCounts counts;
    WrittenPatterns written;
    SongTracer::StoredPlays stored;
    for (int s = 0; s <= played.highestusedsong && s < maxsongs; ++s) {
        printsongstart(console, s);
        SongTracer tracer(played, conv, console, *records, played.songorder[at(s)], counts);
        if (plays != nullptr) tracer.recordplays(*plays, written, stored, s);
        tracer.run();
    }
    return counts;
}

// The restart position is not followed: every list is played through once, and the song
// ends in the frame in which its last channel stops.
void getpatttemposandremapbyframe(SourceSong& played, Conversion& conv, Console& console) {
    for (int s = 0; s <= played.highestusedsong && s < maxsongs; ++s) {
        printsongstart(console, s);
        ChannelTraces chans{};
        while (!allstopped(chans)) playframe(played, conv, console, played.songorder[at(s)], chans);
    }
}

} // namespace kv2px2
