#include "examplesong.h"

namespace {

// Note value of a semitone in an octave.
int note(int octave, int semitone) { return firstnote + 12 * octave + semitone; }

constexpr int C = 0, D = 2, E = 4, F = 5, G = 7, A = 9;

} // namespace

Bytes examplesong() {
    SongBuilder b;
    b.version = '5';
    b.songname = "kv2px2 example";
    b.authorname = "the kv2px2 developers";
    b.copyrightname = "2026, free to use";

    // Wave: a pulse lead, an octave-bounce bass, a noise-to-pulse drum.
    b.tables[wtbl] = {{0x41, 0x00}, {0xFF, 0x00},
                      {0x41, 0x00}, {0x41, 0x0C}, {0xFF, 0x03},
                      {0x81, 0x00}, {0x41, 0x00}, {0x40, 0x00}, {0xFF, 0x00}};
    // Pulse: a width, then a sweep up and down that loops.
    b.tables[ptbl] = {{0x88, 0x00}, {0x20, 0x20}, {0x20, 0xE0}, {0xFF, 0x02}};
    // Filter: a low-pass setting with its cutoff, then a slow sweep.
    b.tables[ftbl] = {{0x90, 0xF1}, {0x00, 0x40}, {0x10, 0x02}, {0xFF, 0x00}};
    // Speed: the lead's vibrato.
    b.tables[stbl] = {{0x02, 0x30}};

    b.addinstrument(makeinstrument(0x09, 0xA9, 1, 1, 0, 1, "Lead"));
    b.instruments.back().vibdelay = 4;
    b.addinstrument(makeinstrument(0x08, 0x88, 3, 0, 1, 0, "Bass"));
    b.addinstrument(makeinstrument(0x02, 0x80, 6, 0, 0, 0, "Drum"));

    // Pattern 0: the lead tune, setting the tempo for all channels.
    b.addpattern({row(note(4, C), 1, 15, 6), row(rest), row(note(4, E), 1), row(rest),
                  row(note(4, G), 1), row(rest), row(note(4, E), 1), row(rest),
                  row(note(4, F), 1), row(rest), row(note(4, A), 1), row(rest),
                  row(note(4, G), 1), row(rest), row(keyoff), row(rest)});
    // Pattern 1: bass.
    b.addpattern({row(note(2, C), 2), row(rest), row(rest), row(rest),
                  row(note(2, G), 2), row(rest), row(rest), row(rest),
                  row(note(2, F), 2), row(rest), row(rest), row(rest),
                  row(note(2, G), 2), row(rest), row(note(2, D), 2), row(rest)});
    // Pattern 2: drums.
    std::vector<PatternRow> drums;
    for (int i = 0; i < 16; ++i) drums.push_back(i % 4 == 0 ? row(note(3, C), 3) : row(rest));
    b.addpattern(drums);
    // Pattern 3: the answer to the tune, ending on a held note.
    b.addpattern({row(note(4, A), 1), row(rest), row(note(4, G), 1), row(rest),
                  row(note(4, E), 1), row(rest), row(note(4, D), 1), row(rest),
                  row(note(4, C), 1), row(rest), row(rest), row(rest),
                  row(rest), row(rest), row(keyoff), row(rest)});

    // Song 0: tune and answer over a repeated bass line and drums; song 1: drums and bass.
    b.addsong({0, 3}, {209, 1}, {209, 2});
    b.addsong({2}, {1}, {2});
    return b.bytes();
}
