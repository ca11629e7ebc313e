#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console.h"
#include "convert/conversion.h"
#include "convert/patterns.h"
#include "target/targetsong.h"
#include "fatal.h"
#include "rowlists.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

// A source model, target model and conversion state for the pattern step alone: every
// reached row is filled in by hand as the tracing would leave it.
struct PatternFixture {
    std::unique_ptr<SourceSong> song = std::make_unique<SourceSong>();
    std::unique_ptr<TargetSong> px = std::make_unique<TargetSong>();
    std::unique_ptr<Conversion> conv = std::make_unique<Conversion>(sourcesettings);
    Console console;

    PatternFixture() {
        clearsong(*song);
    }

    // Pattern p's rows followed by the end row, each traced at tempo with the key state given.
    void setpattern(int p, const std::vector<PatternRow>& rows, int tempo = 6,
                    std::vector<int> keys = {}) {
        auto& patt = song->pattern.at(static_cast<std::size_t>(p));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            patt.at(r) = rows[r];
            conv->patttempo[static_cast<std::size_t>(p)][r] = static_cast<std::uint8_t>(tempo);
            conv->pattinstr[static_cast<std::size_t>(p)][r] = rows[r][rowinstrument];
            conv->pattkeyon[static_cast<std::size_t>(p)][r] =
                static_cast<std::uint8_t>(r < keys.size() ? keys[r] : 1);
        }
        patt.at(rows.size()) = row(endpatt);
    }

    // Instrument n as command c with these columns.
    void setinstrumentcommand(int n, int ad, int sr, int wave, int pulse, int filt) {
        const auto slot = px->pxcmdlen++;
        px->pxcmdad[slot] = static_cast<std::uint8_t>(ad);
        px->pxcmdsr[slot] = static_cast<std::uint8_t>(sr);
        px->pxcmdwavepos[slot] = static_cast<std::uint8_t>(wave);
        px->pxcmdpulsepos[slot] = static_cast<std::uint8_t>(pulse);
        px->pxcmdfiltpos[slot] = static_cast<std::uint8_t>(filt);
        conv->instrmap.at(static_cast<std::size_t>(n)) = static_cast<std::uint8_t>(slot + 1);
    }

    Entries rowpass(int p) {
        RowList rows;
        convertpatternrows(*song, *px, *conv, console, p, rows);
        return entriesof(rows);
    }

    std::string name(int cmd) const {
        const auto& n = px->pxcmdnames.at(static_cast<std::size_t>(cmd - 1));
        return std::string(reinterpret_cast<const char*>(n.data()));
    }
};

} // namespace

TEST(PatternRows, WorkedExampleThroughPacking) {
    PatternFixture f;
    f.setinstrumentcommand(1, 0x09, 0xa0, 1, 0, 0);
    f.setpattern(0, {row(132, 1), row(136, 1), row(rest), row(139, 1), row(keyoff), row(rest), row(rest)},
                 6, {1, 1, 1, 1, 0, 0, 0});
    EXPECT_EQ(f.rowpass(0), (Entries{{72, 1, 6}, {80, 0, 6}, {4, 0, 6}, {86, 0, 6}, {8, 0, 6},
                                     {8, 0, 6}, {8, 0, 6}}));

    f.song->highestusedpatt = 0;
    convertpatterns(*f.song, *f.px, *f.conv, f.console);
    EXPECT_EQ(f.console.text(), "Converting patterns\n");
    const std::uint8_t packed[] = {0x49, 0x01, 0xfc, 0x50, 0x06, 0x56, 0x0a, 0xf0, 0x00};
    EXPECT_EQ(f.px->pxpattlen[0], sizeof packed);
    EXPECT_TRUE(std::equal(std::begin(packed), std::end(packed), f.px->pxpatterns[0].begin()));
}

TEST(PatternRows, EventBytes) {
    PatternFixture f;
    // Lowest and highest playable notes, a key on, a key off and the rests that follow it.
    f.setpattern(0, {row(108), row(188), row(keyon), row(keyoff), row(rest)}, 6, {1, 1, 1, 0, 0});
    EXPECT_EQ(f.rowpass(0), (Entries{{24, 0, 6}, {184, 0, 6}, {4, 0, 6}, {8, 0, 6}, {8, 0, 6}}));
    // An untraced row lasts 6 frames; the tempo of a traced one is its duration.
    f.setpattern(1, {row(120), row(rest)}, 3);
    f.conv->patttempo[1][1] = 0;
    EXPECT_EQ(f.rowpass(1), (Entries{{48, 0, 3}, {4, 0, 6}}));
    // A pattern whose first row is its end.
    f.setpattern(2, {});
    EXPECT_EQ(f.rowpass(2), Entries{});
}

TEST(PatternRows, WarningsInRowOrder) {
    PatternFixture f;
    f.setpattern(0, {row(100), row(120, 0, 12, 1), row(rest, 0, 7, 1), row(120, 0, 4, 1),
                     row(101, 0, 14, 0), row(rest, 0, 11, 1), row(rest, 0, 15, 4)});
    const Entries entries = f.rowpass(0);
    EXPECT_EQ(f.console.text(), "Warning: octave 0 note can not be played\n"
                                "Warning: pattern command C is unsupported\n"
                                "Warning: pattern command 7 is unsupported\n"
                                "Warning: new note + vibrato on same row is unsupported\n"
                                "Warning: octave 0 note can not be played\n"
                                "Warning: pattern command E is unsupported\n");
    // The octave-0 note is a row without a new note; dropped commands leave no command.
    EXPECT_EQ(entries[0], (Entry{4, 0, 6}));
    EXPECT_EQ(entries[3], (Entry{48, 0, 6}));
    EXPECT_EQ(f.px->pxcmdlen, 0);
}

TEST(PatternRows, SlidesShareOneWaveEntryAndCommand) {
    PatternFixture f;
    f.px->wavelen() = 3; // the instruments' programs
    f.song->ltable[stbl][0] = 0x01; // position 1: speed 256
    f.song->rtable[stbl][0] = 0x00;
    f.song->ltable[stbl][1] = 0x20; // position 2: 0x2000, above the cap
    f.song->rtable[stbl][1] = 0x00;
    // A slide up over three rows while the key is on, then a slide down while it is off.
    f.setpattern(0, {row(120), row(rest, 0, 1, 1), row(rest, 0, 1, 1), row(rest, 0, 1, 1),
                     row(rest, 0, 2, 1), row(rest, 0, 2, 1)},
                 6, {1, 1, 1, 1, 0, 0});
    EXPECT_EQ(f.rowpass(0),
              (Entries{{48, 0, 6}, {190, 129, 6}, {4, 0, 6}, {4, 0, 6}, {24, 129, 6}, {8, 0, 6}}));
    EXPECT_EQ(f.px->pxwavetbl[3], 0xe1);
    EXPECT_EQ(f.px->pxnotetbl[3], 0x00);
    EXPECT_EQ(f.px->pxcmdwavepos[0], 4);
    EXPECT_EQ(f.name(1), "slide01");

    // Toneportamento in another pattern: with the same data it shares the entry and the
    // command; without data it takes the default speed; a capped speed.
    f.setpattern(1, {row(120, 0, 3, 1), row(122, 0, 3, 0), row(124, 0, 3, 2)});
    EXPECT_EQ(f.rowpass(1), (Entries{{48, 129, 6}, {52, 130, 6}, {56, 131, 6}}));
    EXPECT_EQ(f.px->wavelen(), 6);
    EXPECT_EQ(f.px->pxwavetbl[4], 0xfe); // 7935, the default
    EXPECT_EQ(f.px->pxnotetbl[4], 0xff);
    EXPECT_EQ(f.conv->slidewavepos[0], 4);
    EXPECT_EQ(f.px->pxwavetbl[5], 0xfe); // 0x2000 capped to 7935
    EXPECT_EQ(f.px->pxnotetbl[5], 0xff);
    EXPECT_EQ(f.px->pxcmdlen, 3);
}

TEST(PatternRows, EffectCommandsAreNumberedBeforeSlides) {
    PatternFixture f;
    f.setinstrumentcommand(1, 0x11, 0x22, 5, 6, 7);
    f.conv->wavetblmap[3] = 9;
    f.conv->filttblmap[2] = 4;
    f.px->pulselen() = 6;
    f.setpattern(0, {row(120, 1, 3, 0), row(rest, 1, 5, 0x40)});
    f.setpattern(1, {row(120, 1, 8, 3), row(rest, 1, 9, 2), row(rest, 1, 10, 2), row(122, 1, 6, 0x33)});
    f.song->highestusedpatt = 1;
    convertpatterns(*f.song, *f.px, *f.conv, f.console);
    // Instrument command, then the pre-pass in pattern and row order, then the slide.
    ASSERT_EQ(f.px->pxcmdlen, 7);
    const struct {
        const char* name;
        int ad, sr, wave, pulse, filt;
    } expected[] = {
        {"", 0x11, 0x22, 5, 6, 7},          {"ad40", 0x40, 0x22, 0, 0, 0},
        {"wave03", 0x11, 0x22, 9, 6, 7},     {"pulse02", 0, 0, 0, 2, 0},
        {"filt02", 0, 0, 0, 0, 4},           {"sr33", 0x11, 0x33, 5, 6, 7},
        {"slide00", 0, 0, 1, 0, 0},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        if (*e.name) {
            EXPECT_EQ(f.name(static_cast<int>(i + 1)), e.name);
        }
        EXPECT_EQ(f.px->pxcmdad[i], e.ad) << i;
        EXPECT_EQ(f.px->pxcmdsr[i], e.sr) << i;
        EXPECT_EQ(f.px->pxcmdwavepos[i], e.wave) << i;
        EXPECT_EQ(f.px->pxcmdpulsepos[i], e.pulse) << i;
        EXPECT_EQ(f.px->pxcmdfiltpos[i], e.filt) << i;
    }
}

TEST(PatternRows, NoteCommandsAreStoredOnlyWhenTheyChange) {
    PatternFixture f;
    f.setinstrumentcommand(1, 0x11, 0x22, 1, 0, 0);
    f.setinstrumentcommand(2, 0x33, 0x44, 2, 0, 0);
    // Same instrument twice, a rest with an ad command between, then the instrument again,
    // and a note with no instrument (command 0, which differs from the last one).
    f.setpattern(0, {row(120, 1), row(122, 1), row(rest, 0, 5, 0x50), row(124, 1), row(126, 2),
                     row(128, 0)});
    const Entries e = f.rowpass(0);
    EXPECT_EQ(e, (Entries{{48, 1, 6}, {52, 0, 6}, {4, 3, 6}, {56, 1, 6}, {60, 2, 6}, {64, 0, 6}}));
    // The ad command on a row without instrument takes sustain/release 0.
    EXPECT_EQ(f.px->pxcmdad[2], 0x50);
    EXPECT_EQ(f.px->pxcmdsr[2], 0);
}

TEST(PatternRows, VibratoAndContinuingEffects) {
    PatternFixture f;
    f.px->wavelen() = 2;
    f.song->ltable[stbl][0] = 0x02;
    f.song->rtable[stbl][0] = 0x30;
    // A vibrato that goes on for a row makes one command; after another command it starts again.
    f.setpattern(0, {row(120), row(rest, 0, 4, 1), row(rest, 0, 4, 1), row(rest),
                     row(rest, 0, 4, 1), row(rest, 0, 4, 0)});
    const Entries e = f.rowpass(0);
    ASSERT_EQ(f.px->pxcmdlen, 1);
    EXPECT_EQ(f.name(1), "vib01");
    EXPECT_EQ(e, (Entries{{48, 0, 6}, {4, 129, 6}, {4, 0, 6}, {4, 0, 6}, {4, 129, 6}, {4, 0, 6}}));
    EXPECT_EQ(f.px->pxcmdwavepos[0], 3); // the vibrato starts after the two program entries
}

TEST(PatternRows, LegatoMovesFramesFromTheSlideIntoTheNote) {
    PatternFixture f;
    f.px->wavelen() = 1;
    f.song->ltable[stbl][0] = 0x01;
    f.setpattern(0, {row(120, 0, 1, 1), row(124, 0, 3, 1), row(126, 0, 3, 1)}, 6);
    const Entries e = f.rowpass(0);
    // Row 1 follows a note with a slide: 3 frames move over. Row 2 follows a toneportamento,
    // not a slide, so it keeps its own duration.
    EXPECT_EQ(e[0].dur, 3);
    EXPECT_EQ(e[1].dur, 9);
    EXPECT_EQ(e[2].dur, 6);
    // The fixed limit of 65: a tempo of 40 would make 77 frames, so nothing moves.
    f.setpattern(1, {row(120, 0, 1, 1), row(124, 0, 3, 1)}, 40);
    const Entries slow = f.rowpass(1);
    EXPECT_EQ(slow[0].dur, 40);
    EXPECT_EQ(slow[1].dur, 40);
}

TEST(PatternRows, PatternWithoutEndMarkerConvertsAllRows) {
    PatternFixture f;
    auto& patt = f.song->pattern[0];
    for (std::size_t r = 0; r < patt.size(); ++r) {
        patt[r] = row(120 + static_cast<int>(r % 2) * 2);
        f.conv->patttempo[0][r] = 6;
    }
    RowList rows;
    convertpatternrows(*f.song, *f.px, *f.conv, f.console, 0, rows);
    EXPECT_EQ(rowlistend(rows), 129u);
    EXPECT_EQ(rows.rowevent[128], 48);
}

TEST(PatternRows, SlideIntoAFullWaveTableEndsTheRun) {
    PatternFixture f;
    f.px->wavelen() = 255;
    f.setpattern(0, {row(120, 0, 3, 0)});
    try {
        f.rowpass(0);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "Wavetable does not fit in 255 entries\n");
    }
}

TEST(PatternRows, PulseCommandPastThePulseTableNamesNone) {
    PatternFixture f;
    f.px->pulselen() = 2;
    f.setpattern(0, {row(120, 0, 9, 2), row(rest, 0, 9, 3)});
    f.rowpass(0);
    ASSERT_EQ(f.px->pxcmdlen, 2);
    EXPECT_EQ(f.px->pxcmdpulsepos[0], 2);
    EXPECT_EQ(f.px->pxcmdpulsepos[1], 0);
}

TEST(PatternRows, InstrumentBytesAbove63NameNoInstrument) {
    PatternFixture f;
    f.setinstrumentcommand(1, 0x11, 0x22, 1, 0, 0);
    f.setpattern(0, {row(120, 1), row(122, 200, 5, 0x40)});
    f.conv->pattinstr[0][1] = 200;
    const Entries e = f.rowpass(0);
    EXPECT_EQ(e[1], (Entry{52, 2, 6}));
    EXPECT_EQ(f.px->pxcmdsr[1], 0); // no instrument to take sustain/release from
}

} // namespace kv2px2
