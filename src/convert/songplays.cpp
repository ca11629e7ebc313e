/*
 * Plays each song frame by frame and records how every channel played its patterns. A PlayRecorder
 * is opened by begin, fed by addrow at each row start and turned into a PlayedPattern by close;
 * intern then stores that record once and returns its index, which add appends to the channel's
 * list. The recorder's sound outlives the single play, because the next pattern may begin with
 * notes that depend on it. Indexes stay valid since distinct plays are never removed.
 */
#include "convert/songplays.h"

#include <algorithm>
#include <cstddef>

#include "convert/conversion.h"
#include "convert/traceframe.h"

namespace kv2px2 {

namespace {

std::size_t at(int index) {
    return static_cast<std::size_t>(index);
}

// Covers the fields that operator== compares, so equal plays get equal hashes. Only the rows
// played are mixed in, since the slots behind them hold 0.
std::uint64_t hashof(const PlayedPattern& p) {
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(static_cast<std::uint64_t>(p.pattnum));
    mix(static_cast<std::uint64_t>(p.rows));
    for (std::size_t r = 0; r < at(p.rows); ++r) {
        // One value per row, a byte for each part: 6 frames, key state 1 and instrument 2 give 6 +
        // 256 + 131072.
        mix(std::uint64_t{p.rowframes[r]} | std::uint64_t{p.rowkeyon[r]} << 8 |
            std::uint64_t{p.rowinstr[r]} << 16);
    }
    const SoundInEffect& e = p.entrysound;
    mix(std::uint64_t{e.instrument} | std::uint64_t{e.set} << 8);
    for (const std::uint8_t d : e.data) mix(d);
    return h;
}

// Lets plays return a reference that outlives the call when there is no list to refer to.
const std::vector<int> noplays;

} // namespace

// Different plays can share a hash, so the full comparison decides within the bucket.
int SongPlays::intern(const PlayedPattern& played) {
    std::vector<int>& ids = byhash_[hashof(played)];
    for (const int known : ids) {
        if (distinct_[at(known)] == played) return known;
    }
    const int id = static_cast<int>(distinct_.size());
    distinct_.push_back(played);
    ids.push_back(id);
    return id;
}

// Growing to song s gives any song skipped on the way empty lists. It may also move the lists, so
// a reference obtained from plays must not be kept across this call.
void SongPlays::add(int s, int c, int id, int times) {
    if (s < 0 || c < 0 || c >= channels || times <= 0) return;
    if (songs_.size() <= at(s)) songs_.resize(at(s) + 1);
    songs_[at(s)][at(c)].insert(songs_[at(s)][at(c)].end(), at(times), id);
}

// Asking for more than the list holds empties it. The distinct plays stay, as other lists may use
// their indexes.
void SongPlays::drop(int s, int c, int n) {
    if (s < 0 || at(s) >= songs_.size() || c < 0 || c >= channels || n <= 0) return;
    std::vector<int>& list = songs_[at(s)][at(c)];
    list.resize(list.size() - std::min(list.size(), at(n)));
}

const std::vector<int>& SongPlays::plays(int s, int c) const {
    if (s < 0 || at(s) >= songs_.size() || c < 0 || c >= channels) return noplays;
    return songs_[at(s)][at(c)];
}

void PlayRecorder::begin(int pattern, std::int64_t frame) {
    open = true;
    pattnum = pattern;
    startframe = frame;
    rows = 0;
    // Copied before the first row is read, because addrow changes sound. The sound itself is not
    // reset here.
    entrysound = sound;
}

void PlayRecorder::addrow(int row, std::int64_t frame, std::uint8_t key, std::uint8_t instr,
                          const PatternRow& source) {
    // Comes before the check below, so a row that is not recorded still counts for the channel's
    // sound.
    sound = soundafterrow(sound, source);
    // Rows come in order from 0, at most the pattern's row slots.
    if (!open || row != rows || rows >= patternrows) return;
    const std::size_t r = at(rows++);
    rowstart[r] = frame;
    rowkeyon[r] = key;
    rowinstr[r] = instr;
}

// A row's length is the distance to the next row start, and for the last row to frame. Example:
// starts at 0, 6 and 12 with frame 18 give 6, 6 and 6.
PlayedPattern PlayRecorder::close(std::int64_t frame, int written, const Pattern& patt) {
    open = false;
    PlayedPattern p;
    p.pattnum = written;
    p.rows = rows;
    if (usesentrysound(patt, rows)) p.entrysound = entrysound;
    for (std::size_t r = 0; r < at(rows); ++r) {
        const std::int64_t end = r + 1 < at(rows) ? rowstart[r + 1] : frame;
        // A row lasts 1 to 127 frames: its tempo, or more where another channel raises the
        // tempo in its middle, never more than the highest tempo.
        p.rowframes[r] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(end - rowstart[r], 0, 255));
        p.rowkeyon[r] = rowkeyon[r];
        p.rowinstr[r] = rowinstr[r];
    }
    return p;
}

SoundInEffect soundafterplay(SoundInEffect sound, const Pattern& patt, int rows) {
    for (int r = 0; r < rows && r < static_cast<int>(patt.size()); ++r) {
        sound = soundafterrow(sound, patt[at(r)]);
    }
    return sound;
}

// Gives the result of replaying the rows without needing them. Example: instrument 5 with set = 1,
// followed by a play that sets only bit 3, keeps instrument 5 and data[0], takes data[3] from the
// play and ends with set = 9.
SoundInEffect soundafterplay(SoundInEffect sound, const SoundInEffect& fromnone) {
    if (fromnone.instrument != 0) return fromnone;
    for (std::size_t k = 0; k < sound.data.size(); ++k) {
        if ((fromnone.set >> k & 1u) != 0) sound.data[k] = fromnone.data[k];
    }
    sound.set = static_cast<std::uint8_t>(sound.set | fromnone.set);
    return sound;
}

int WrittenPatterns::of(const Conversion& conv, int p) {
    if (p < 0 || at(p) >= known_.size()) return p;
    std::int16_t& known = known_[at(p)];
    // A negative entry means not looked up yet.
    if (known < 0) known = static_cast<std::int16_t>(writtenpattern(conv, p));
    return known;
}

SongPlays songplaysbyframe(const SourceSong& song) {
    SongPlays out;
    for (int s = 0; s <= song.highestusedsong && s < maxsongs; ++s) {
        const auto& lists = song.songorder[at(s)];
        ChannelTraces chans{};
        // New recorders for each song, so no sound carries over from one song to the next.
        std::array<PlayRecorder, channels> recorders{};
        for (std::int64_t frame = 0; !allstopped(chans); ++frame) {
            // Row starts are handled for all channels before any of them advances, so a shared
            // tempo set by a later channel also reaches the earlier ones in this same frame.
            for (int c = 0; c < channels; ++c) {
                ChannelTrace& ch = chans[at(c)];
                if (ch.stopped || ch.tick != 0) continue;
                const RowStart start = startrow(song, lists[at(c)], ch);
                PlayRecorder& rec = recorders[at(c)];
                // Closed before the stop check, so that a channel stopping here still hands in its
                // last play. The recorder's own pattern number is used because startrow may
                // already have moved the channel on. This frame is both the end of the old play
                // and the start of the next.
                if (start.newpattern && rec.open) {
                    const Pattern& patt = song.pattern[at(rec.pattnum)];
                    out.add(s, c, out.intern(rec.close(frame, rec.pattnum, patt)), 1);
                }
                if (ch.stopped) continue;
                if (start.newpattern) rec.begin(ch.pattnum, frame);
                if (start.sharedtempo >= 0) {
                    for (auto& other : chans) other.tempo = start.sharedtempo;
                }
            }
            for (int c = 0; c < channels; ++c) {
                ChannelTrace& ch = chans[at(c)];
                if (ch.stopped) continue;
                // Recorded before advance, while tick 0 still marks the start of the row.
                if (ch.tick == 0) {
                    recorders[at(c)].addrow(ch.pattrow, frame, ch.keyon, ch.rowinstr,
                                            song.pattern[at(ch.pattnum)][at(ch.pattrow)]);
                }
                advance(ch, 1);
            }
        }
    }
    return out;
}

} // namespace kv2px2
