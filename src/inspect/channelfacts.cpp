/*
 * Lines up one channel's rows in the song with the frames where the file should start them, and
 * collects the facts of a row from both sides for the cause table. The constructor works out the
 * pattern of each play and the expected start and duration of each row, which the other methods
 * read. A row is named by its index in the source timeline. rowquery adds a row's facts to those
 * query gives for the channel, and for a timing difference timingplaces adds where the slip may
 * come from.
 */
#include "inspect/channelfacts.h"

#include <algorithm>

#include "convert/conversion.h"
#include "convert/rowlist.h"

namespace kv2px2::channelcomparison {

// One entry for each play, not for each order-list step, so that a play's number is its index: a
// step that plays pattern 5 three times adds 5, 5, 5.
std::vector<int> playcopies(const ComparisonInput& in, int s, int c) {
    std::vector<int> out;
    const OrderList& list = in.converted.played->songorder[at(s)][at(c)];
    for (int pos = 0; pos < orderlistlen;) {
        const OrderStep step = readorderstep(list, pos);
        if (step.ended) break;
        for (int n = 0; n < step.plays; ++n) out.push_back(list[at(step.patternpos)]);
        pos = step.patternpos + 1;
    }
    return out;
}

// A row outside the converted pattern gets 0 frames, so the expected position stands still over
// it.
int convertedframes(const ComparisonInput& in, int copy, int row) {
    if (copy < 0 || at(copy) >= in.rowlistends.size() || row >= in.rowlistends[at(copy)]) return 0;
    return in.converted.conv->rowlists[at(copy)].rowdur[at(row)];
}

// With an entry, one play is compared, from the frame predicted for it; without one, the whole
// channel from frame 0.
ChannelFacts::ChannelFacts(const ComparisonInput& in_, int s_, int c_, const ChannelTimeline& src_,
                           const ChannelTimeline& file_, const PlayEntry* entry_,
                           const std::vector<TempoCommand>* tempos_)
    : in(in_), s(s_), c(c_), src(src_), file(file_), entry(entry_), tempos(tempos_) {
    if (entry != nullptr) {
        playpatterns_.assign(1, entry->copy);
    } else {
        playpatterns_ = playcopies(in, s, c);
    }
    // Where the file should start every row: at its play's start in the file, and then after
    // the durations the conversion gave the rows before it.
    const std::size_t n = src.rows.size();
    expected_.assign(n, 0);
    duration_.assign(n, 0);
    int x = entry != nullptr ? entry->predicted : 0;
    int play = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const RowPlay& r = src.rows[i];
        if (r.play != play) {
            play = r.play;
            const int predicted = x;
            // Each play starts again from where the file has it, so a slip in one play does not
            // carry into the next. If the rows so far end at frame 64 and the file starts the play
            // at 66, the row is noted with +2 and the count goes on from 66.
            if (at(play) < file.plays.size()) x = file.plays[at(play)].frame;
            if (x != predicted) misaligned_.emplace_back(static_cast<int>(i), x - predicted);
        }
        expected_[i] = x;
        duration_[i] = convertedframes(in, copyof(static_cast<int>(i)), r.row);
        x += duration_[i];
    }
    expectedend_ = n == 0 ? file.frames : x;
}

const PatternRow& ChannelFacts::srcrow(int i) const {
    const RowPlay& r = src.rows[at(i)];
    return in.song.pattern[at(r.pattern)][at(r.row)];
}

// A play beyond the known ones falls back on the row's own pattern number.
int ChannelFacts::copyof(int i) const {
    const RowPlay& r = src.rows[at(i)];
    return at(r.play) < playpatterns_.size() ? playpatterns_[at(r.play)] : r.pattern;
}

bool ChannelFacts::heldotherwise(int i) const {
    const RowPlay& r = src.rows[at(i)];
    const int copy = copyof(i);
    // A row past the pattern's end has no data of its own: it differs where the pattern does.
    if (r.row >= rowsof(copy)) {
        return copy >= 0 && at(copy) < in.patternsdiffer.size() && in.patternsdiffer[at(copy)];
    }
    return in.rowdiffers(copy, r.row);
}

bool ChannelFacts::holdsarowotherwise(std::size_t before) const {
    if (in.rowsfrom.empty() && in.patternsdiffer.empty()) return false;
    for (std::size_t i = 0; i < src.rows.size() && i < before; ++i) {
        if (heldotherwise(static_cast<int>(i))) return true;
    }
    return false;
}

const RowList* ChannelFacts::rowlist(int copy) const {
    const auto& lists = cv().rowlists;
    return copy >= 0 && at(copy) < lists.size() ? &lists[at(copy)] : nullptr;
}

// An unknown pattern has 0 rows, so each of its rows counts as past the end; rowquery relies on
// this before it uses the row list.
int ChannelFacts::rowsof(int copy) const {
    return copy >= 0 && at(copy) < in.rowlistends.size() ? in.rowlistends[at(copy)] : 0;
}

int ChannelFacts::legatoat(int copy, int row) const {
    // Row 0 has no row before it in the pattern to slide from, and the bounds keep both row reads
    // inside the pattern.
    if (row <= 0 || row >= rowsof(copy)) return 0;
    const Pattern& p = conv().played->pattern[at(copy)];
    return legatoframes(cv(), copy, p[at(row)], &p[at(row - 1)],
                        convertedrowduration(cv(), copy, row),
                        convertedrowduration(cv(), copy, row - 1));
}

// The last row expected to start at or before the frame, -1 before the first. With starts 0, 6, 6,
// 12, frame 7 gives row 2: of rows that start together, the last is taken.
int ChannelFacts::sourcerowat(int frame) const {
    const auto it = std::upper_bound(expected_.begin(), expected_.end(), frame);
    return static_cast<int>(it - expected_.begin()) - 1;
}

CauseQuery ChannelFacts::query(DiffKind kind, EventKind event) const {
    CauseQuery q;
    q.kind = kind;
    q.event = event;
    q.song = s + 1;
    q.channel = c + 1;
    q.trackdiffers = at(s) < in.tracksdiffer.size() && in.tracksdiffer[at(s)];
    q.sourcesongs = in.sourcesongs;
    q.filesongs = in.filesongs;
    faithfulfacts(q, cv(), s);
    return q;
}

// The facts of row i for the cause table.
CauseQuery ChannelFacts::rowquery(int i, DiffKind kind, EventKind event) const {
    CauseQuery q = query(kind, event);
    // Without a valid row the query keeps the channel's facts alone, and hasrow stays false.
    if (i < 0 || at(i) >= src.rows.size()) return q;
    const RowPlay& r = src.rows[at(i)];
    q.hasrow = true;
    q.pattern = r.pattern;
    q.row = r.row;
    q.bytes = srcrow(i);
    const Pattern& written = in.song.pattern[at(r.pattern)];
    if (r.row > 0) {
        q.hasprevious = true;
        q.previous = written[at(r.row - 1)];
    }
    if (at(r.row + 1) < written.size() && written[at(r.row + 1)][rownote] != endpatt) {
        q.hasnext = true;
        q.next = written[at(r.row + 1)];
    }
    if (q.bytes[rowcommand] == pattcmd::toneporta) {
        // Searches backwards within the pattern and stops at the nearest: with a slide at row 2
        // and a toneportamento at row 5, a toneportamento at row 9 gets row 5.
        for (int k = r.row - 1; k >= 0; --k) {
            const std::uint8_t cmd = written[at(k)][rowcommand];
            if (cmd == pattcmd::slideup || cmd == pattcmd::slidedown || cmd == pattcmd::toneporta) {
                q.earlierrow = k;
                q.earliercommand = cmd;
                break;
            }
        }
    }
    q.tempo = r.tempo;
    q.sourceduration = r.duration;
    q.keyon = r.keyon != 0;
    const int copy = copyof(i);
    q.copy = copy;
    const RowList* list = rowlist(copy);
    q.copyrows = rowsof(copy);
    q.pastend = r.row >= q.copyrows;
    q.filepatterndiffers = heldotherwise(i);
    if (q.filepatterndiffers && !q.pastend) q.changedrow = in.changedfrom(copy, r.row);
    if (!q.pastend) {
        q.fileevent = list->rowevent[at(r.row)];
        if (r.row > 0) q.previousfileevent = list->rowevent[at(r.row - 1)];
        q.filecommandbyte = list->rowcmd[at(r.row)];
        q.fileduration = list->rowdur[at(r.row)];
        q.recordedtempo = cv().patttempo[at(copy)][at(r.row)];
        q.untraced = q.recordedtempo == 0;
        q.recordedkeyon = cv().pattkeyon[at(copy)][at(r.row)] != 0;
        q.legato = legatoat(copy, r.row);
        q.legatorow = r.row;
        // The row may be the slid note before a toneportamento, so the next row is tried; past the
        // pattern's end legatoat gives 0.
        if (q.legato == 0) {
            q.legato = legatoat(copy, r.row + 1);
            q.legatorow = r.row + 1;
        }
    } else {
        // There is no recorded key state for such a row, so the song's own is used and the two
        // agree.
        q.recordedkeyon = q.keyon;
    }
    if (kind == DiffKind::timing) timingplaces(i, q);
    return q;
}

// Where a timing slip of row i comes from: the tempo command that another channel plays while
// the row lasts, and a play of the channel that gives the row the frames the file gives it.
void ChannelFacts::timingplaces(int i, CauseQuery& q) const {
    const RowPlay& r = src.rows[at(i)];
    // A row that lasts just its tempo shows no change in its middle; tempo 0 counts as one frame.
    if (tempos != nullptr && r.duration != std::max(r.tempo, 1)) {
        for (const TempoCommand& t : *tempos) {
            if (t.channel == c + 1 || !t.allchannels) continue;
            // Only a change after the row's first frame and before its end counts. For a row at
            // frame 48 that lasts 9 frames, that is 49 to 56.
            const auto f = std::upper_bound(t.frames.begin(), t.frames.end(), r.frame);
            if (f != t.frames.end() && *f < r.frame + r.duration) {
                q.tempochannel = t.channel;
                q.tempopattern = t.pattern;
                q.temporow = t.row;
                break;
            }
        }
    }
    // Sharing explains the slip only where the file plays the recorded tempo and the song does
    // not: recorded 6, file 6 and song 8 go on, while file 7 stops here.
    if (q.recordedtempo == 0 || q.fileduration != q.recordedtempo ||
        q.recordedtempo == q.sourceduration) {
        return;
    }
    // The plays that share the file's pattern, by the order lists as the conversion left them:
    // one of them plays the row at the frames the file gives it.
    const SourceSong& played = *conv().played;
    const int songs = std::min(played.highestusedsong + 1, maxsongs);
    for (int song = 0; song < songs; ++song) {
        for (int ch = 0; ch < channels; ++ch) {
            const OrderList& list = played.songorder[at(song)][at(ch)];
            for (int pos = 0; pos < orderlistlen;) {
                const OrderStep step = readorderstep(list, pos);
                if (step.ended || at(step.patternpos) >= list.size()) break;
                if (list[at(step.patternpos)] == q.copy) {
                    // A repeated entry is one sharer with its number of plays; the row's own
                    // channel is searched like the others.
                    q.sharers.push_back({song + 1, ch + 1, step.patternpos, step.plays});
                }
                pos = step.patternpos + 1;
            }
        }
    }
}

Place ChannelFacts::sourceplace(int i) const {
    if (i < 0 || at(i) >= src.rows.size()) return {};
    return {true, src.rows[at(i)].pattern, src.rows[at(i)].row};
}

// FILE's row group where the file should start row i, in the row's play.
Place ChannelFacts::fileplace(int i) const {
    if (i < 0 || at(i) >= src.rows.size()) return {};
    const int j = file.rowat(expected_[at(i)]);
    // A row group of another play is not this row's, even if it sounds at the expected frame.
    if (j < 0 || at(j) >= file.rows.size() || file.rows[at(j)].play != src.rows[at(i)].play) return {};
    return {true, file.rows[at(j)].pattern, file.rows[at(j)].row};
}

// A row outside the timeline, such as -1, gives a difference of the channel alone, without places
// or frames.
Difference ChannelFacts::make(DiffKind kind, EventKind event, int row) const {
    Difference d;
    d.kind = kind;
    d.event = event;
    d.song = s + 1;
    d.channel = c + 1;
    d.source = sourceplace(row);
    d.file = fileplace(row);
    if (row >= 0 && at(row) < src.rows.size()) {
        d.frame = src.rows[at(row)].frame;
        d.fileframe = expected_[at(row)];
        d.shift = shiftat(row);
    }
    return d;
}

} // namespace kv2px2::channelcomparison
