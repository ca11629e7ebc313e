/*
 * Checks the two replays that turn a song into timelines of rows and events for each channel,
 * along with the pattern decoder and the transpose and note name helpers. Source songs are built
 * with a SongBuilder, written out as bytes, loaded and replayed; the target side starts from raw
 * pattern and track bytes placed in a TargetSong. Both sides give the same timeline type, so one
 * helper flattens either for comparison. In the source songs a row lasts 6 frames until a tempo
 * command changes that, which is where the expected frame numbers come from.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "target/targetsong.h"
#include "inspect/pxdecode.h"
#include "inspect/replay.h"
#include "px2infotest.h"

namespace kv2px2 {

namespace {

// The number of the row command that sets a tempo, not a tempo in frames.
constexpr int tempo = 15;

using EventRow = std::tuple<int, EventKind, int>; // frame, kind, pitch (0 where none)

// Flattens a channel so that one expectation covers its whole event list; speed, instrument,
// transpose and slide direction are left out and have to be checked on the single events.
std::vector<EventRow> events(const ChannelTimeline& tl) {
    std::vector<EventRow> out;
    for (const auto& e : tl.events) {
        // Other kinds get pitch 0, so whatever pitch such an event holds cannot decide a
        // comparison.
        const bool pitched = e.kind == EventKind::note ||
                             (e.kind == EventKind::slide && e.slide == SlideKind::tonote);
        out.emplace_back(e.frame, e.kind, pitched ? e.pitch : 0);
    }
    return out;
}

std::vector<SongTimeline> playsource(const SongBuilder& b) { return replaysource(*loadbytes(b.bytes())); }

// Channel 2 sets its own tempo to 3, then in frame 3 every channel's to 4: channel 1's first
// row, begun at 6, has then run 4 frames and ends.
TEST(SourceReplay, TempoForOneAndForAllChannels) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(122, 1), row(124, 1)});
    // 0x83 is tempo 3 with the top bit set, which limits it to this channel; the plain 4 reaches
    // all channels.
    b.addpattern({row(rest, 0, tempo, 0x83), row(rest, 0, tempo, 4), row(rest)});
    b.addsong({0}, {1}, {});
    const auto songs = playsource(b);
    ASSERT_EQ(songs.size(), 1u);
    const ChannelTimeline& ch1 = songs[0].bychannel[0];
    const ChannelTimeline& ch2 = songs[0].bychannel[1];
    // Pitch is the note byte less 96: 120 gives 24.
    EXPECT_EQ(events(ch1), (std::vector<EventRow>{{0, EventKind::note, 24},
                                                  {4, EventKind::note, 26},
                                                  {8, EventKind::note, 28}}));
    ASSERT_EQ(ch1.rows.size(), 3u);
    EXPECT_EQ(ch1.rows[0].tempo, 6);
    EXPECT_EQ(ch1.rows[0].duration, 4);
    EXPECT_EQ(ch1.rows[1].tempo, 4);
    // Three rows of 4 frames. Channel 2 has 3 + 4 + 4 = 11, its own tempo having lasted for one
    // row.
    EXPECT_EQ(ch1.frames, 12);
    ASSERT_EQ(ch2.rows.size(), 3u);
    EXPECT_EQ(ch2.rows[0].duration, 3);
    EXPECT_EQ(ch2.rows[1].frame, 3);
    EXPECT_EQ(ch2.frames, 11);
    EXPECT_EQ(songs[0].bychannel[2].frames, 0);
    EXPECT_EQ(songs[0].starttempo, 6);
}

// 0xF3 transposes by +2 and 0xD1 plays the pattern twice; 0xE0 then transposes by -17.
TEST(SourceReplay, RepeatsTransposesAndKeys) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(keyoff)});
    b.addpattern({row(120, 1), row(keyoff), row(keyon), row(keyon)});
    b.addsong({0xf3, 0xd1, 0, 0xe0, 0}, {1}, {});
    const auto songs = playsource(b);
    const ChannelTimeline& ch1 = songs[0].bychannel[0];
    // A play is two rows, 12 frames. The pitches are 24 + 2 = 26 twice, then 24 - 17 = 7: the
    // second transpose replaces the first and does not add to it.
    EXPECT_EQ(events(ch1), (std::vector<EventRow>{{0, EventKind::note, 26},
                                                  {6, EventKind::gateoff, 0},
                                                  {12, EventKind::note, 26},
                                                  {18, EventKind::gateoff, 0},
                                                  {24, EventKind::note, 7},
                                                  {30, EventKind::gateoff, 0}}));
    // Plays count from 0 and a repeat counts as a play of its own, so row 4 opens play 2.
    EXPECT_EQ(ch1.rows[4].play, 2);
    EXPECT_EQ(ch1.events[4].transpose, -17);
    // The second key-on, at frame 18, finds the key already on and gives no event.
    EXPECT_EQ(events(songs[0].bychannel[1]), (std::vector<EventRow>{{0, EventKind::note, 24},
                                                                   {6, EventKind::gateoff, 0},
                                                                   {12, EventKind::gateon, 0}}));
}

// A slide goes on over the rows that repeat it; speeds come from the speed table, a
// toneportamento without a position slides at the default.
TEST(SourceReplay, Slides) {
    SongBuilder b = plainbuilder();
    // The entry's bytes are the high and low half of the speed, 0x0100 = 256; rows refer to it as
    // position 1.
    b.tables[stbl] = {{0x01, 0x00}};
    b.addpattern({row(120, 1), row(124, 0, 3, 1), row(rest, 0, 1, 1), row(rest, 0, 1, 1),
                  row(rest, 0, 2, 1), row(126, 0, 3, 0)});
    b.addsong({0}, {}, {});
    const auto songs = playsource(b);
    const ChannelTimeline& ch1 = songs[0].bychannel[0];
    // The row at frame 18 repeats the slide up begun at 12, so it adds no event; the change of
    // direction at 24 does.
    EXPECT_EQ(events(ch1), (std::vector<EventRow>{{0, EventKind::note, 24},
                                                  {6, EventKind::slide, 28},
                                                  {12, EventKind::slide, 0},
                                                  {24, EventKind::slide, 0},
                                                  {30, EventKind::slide, 30}}));
    EXPECT_EQ(ch1.events[1].speed, 256);
    EXPECT_EQ(ch1.events[2].slide, SlideKind::up);
    EXPECT_EQ(ch1.events[3].slide, SlideKind::down);
    EXPECT_EQ(ch1.events[4].speed, defaultslidespeed);
}

TEST(PxDecode, PatternStream) {
    // The packing's worked example: (72, 1, 6), (80, 0, 0), (4, 0, 0), (86, 0, 0), (8, 0, 18).
    const std::vector<std::uint8_t> binary{0x49, 0x01, 0xfb, 0x50, 0x06, 0x56, 0x0a, 0xef, 0x00};
    const std::vector<std::uint8_t> text{0x49, 0x01, 0xfc, 0x50, 0x06, 0x56, 0x0a, 0xf0, 0x00};
    // A duration byte stores 256 less the duration, plus the constant: for 6 frames 0xfb with
    // constant 1 and 0xfc with 2, for 18 frames 0xef and 0xf0.
    for (const auto& [bytes, constant] : {std::pair{binary, 1}, std::pair{text, 2}}) {
        const PxPatternStream s = decodepattern(bytes, constant);
        EXPECT_TRUE(s.ended);
        EXPECT_EQ(s.bytes, 9);
        // A group without a duration byte keeps the last one, so the first four last 6 frames
        // each: 4 x 6 + 18 = 42. The byte count above includes the closing 0.
        EXPECT_EQ(s.frames, 42);
        ASSERT_EQ(s.groups.size(), 5u);
        // 0x49 is 2 x 36 + 1; the odd bit says that a command byte follows.
        EXPECT_EQ(s.groups[0].note, 36);
        EXPECT_EQ(s.groups[0].command, 1);
        EXPECT_EQ(s.groups[1].kind, GroupEvent::note);
        EXPECT_EQ(s.groups[2].kind, GroupEvent::held);
        EXPECT_EQ(s.groups[3].frame, 18);
        EXPECT_EQ(s.groups[4].kind, GroupEvent::released);
        EXPECT_EQ(s.groups[4].duration, 18);
        // The offset is that of the group's event byte, here 0x0a.
        EXPECT_EQ(s.groups[4].offset, 6);
    }
    // A byte that is no event ends the decoding.
    const PxPatternStream bad = decodepattern(std::vector<std::uint8_t>{0x49, 0x01, 0xfb, 0x02}, 1);
    // The group completed before the bad byte is kept.
    EXPECT_FALSE(bad.ended);
    EXPECT_EQ(bad.problem, "a byte that is no event at offset 3");
    EXPECT_EQ(bad.groups.size(), 1u);
}

// Transpose bytes from 0x80 up count from 0, while high ones such as 0xef read as signed bytes,
// 0xef - 0x100 = -17.
TEST(PxDecode, TransposesAndNoteNames) {
    EXPECT_EQ(tracktranspose(0x80), 0);
    EXPECT_EQ(tracktranspose(0x82), 2);
    EXPECT_EQ(tracktranspose(0x8d), 13);
    EXPECT_EQ(tracktranspose(0xef), -17);
    EXPECT_EQ(tracktranspose(0xff), -1);
    EXPECT_EQ(notename(0), "C-0");
    EXPECT_EQ(notename(13), "C#1");
    EXPECT_EQ(notename(95), "B-7");
    EXPECT_EQ(notename(119), "B-9");
    // Transposed out of the octaves that have a digit.
    EXPECT_EQ(notename(-1), "B in octave -1");
    // Octaves round down, so a negative pitch still has a semitone from 0 to 11: -11 is octave -1,
    // semitone 1.
    EXPECT_EQ(notename(-11), "C# in octave -1");
    EXPECT_EQ(notename(-12), "C in octave -1");
    EXPECT_EQ(notename(-13), "B in octave -2");
    EXPECT_EQ(notename(120), "C in octave 10");
    EXPECT_EQ(notename(127), "G in octave 10");
}

// The file side: a transpose, then the worked example's pattern; then the second worked
// example, a slide up at speed 256, a key-off with a command, a key-on row.
TEST(FileReplay, TrackDataAndPatterns) {
    TargetSong px;
    const std::vector<std::uint8_t> first{0x49, 0x01, 0xfb, 0x50, 0x06, 0x56, 0x0a, 0xef, 0x00};
    const std::vector<std::uint8_t> second{0xbf, 0x83, 0xf5, 0x08, 0x05, 0x06, 0xfe, 0x00};
    std::copy(first.begin(), first.end(), px.pxpatterns[0].begin());
    std::copy(second.begin(), second.end(), px.pxpatterns[1].begin());
    px.pxcmdlen = 5;
    px.pxcmdwavepos[2] = 1;
    px.pxwavetbl[0] = 0xe1;
    px.wavelen() = 1;
    // The lengths 4, 3 and 2 set below split these nine bytes by channel: 82 01 00 00, then 02 00
    // 04, then 00 07. Patterns are numbered from 1 here, and each channel's last byte equals the
    // offset at which its own data starts: 0, 4 and 7.
    const std::vector<std::uint8_t> tracks{0x82, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x07};
    std::copy(tracks.begin(), tracks.end(), px.pxtracks[0].begin());
    px.pxsonglen[0] = {4, 3, 2};
    const auto songs = replayfile(px, 1, true);
    ASSERT_EQ(songs.size(), 1u);
    const ChannelTimeline& ch1 = songs[0].bychannel[0];
    // The pattern's notes 36, 40 and 43, each raised by 2. The held group at frame 12 gives no
    // event.
    EXPECT_EQ(events(ch1), (std::vector<EventRow>{{0, EventKind::note, 38},
                                                  {6, EventKind::note, 42},
                                                  {18, EventKind::note, 45},
                                                  {24, EventKind::gateoff, 0}}));
    // The second note has no command of its own and keeps the instrument of the first.
    EXPECT_EQ(ch1.events[1].instrument, 1);
    EXPECT_EQ(ch1.frames, 42);
    const ChannelTimeline& ch2 = songs[0].bychannel[1];
    // The key-off at frame 12 leaves no event, as no note came before it.
    EXPECT_EQ(events(ch2), (std::vector<EventRow>{{0, EventKind::slide, 0},
                                                  {24, EventKind::gateon, 0}}));
    EXPECT_EQ(ch2.events[0].slide, SlideKind::up);
    EXPECT_EQ(ch2.events[0].speed, 256);
    // 0xf5 gives 12 frames, which the key-off group keeps, and 0xfe gives 3: 12 + 12 + 3 = 27.
    EXPECT_EQ(ch2.frames, 27);
    EXPECT_EQ(songs[0].bychannel[2].frames, 0);
    EXPECT_EQ(songs[0].starttempo, 6);
}

} // namespace

} // namespace kv2px2
