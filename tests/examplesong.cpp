#include "examplesong.h"

#include <initializer_list>
#include <utility>

namespace kv2px2 {

// A short piece in A minor over the chords Am, F, C and G, one bar of 16 rows each. Patterns
// 0 to 8 make the title theme; the fast variation plays most of them again at tempo 4 and the
// closing jingle plays the drum fill at tempo 8, so the converter copies those patterns.
namespace {

constexpr int C = 0, D = 2, E = 4, F = 5, G = 7, A = 9, B = 11;

// Instruments, in the order they are added.
constexpr int lead = 1, bass = 2, arp = 3, kick = 4, snare = 5, hihat = 6;

// Speed table positions.
constexpr int leadvibrato = 1, portaspeed = 2, slidespeed = 3, deepvibrato = 4;

// Wave and filter table positions that the effect commands name.
constexpr int majorarp = 10, opensweep = 5;

// Tempo commands of 127 or less set all three channels.
constexpr int settempo = 15;

int note(int octave, int semitone) { return firstnote + 12 * octave + semitone; }

// A pattern of length rows, rests except for the rows given by number.
std::vector<PatternRow> rows(int length, std::initializer_list<std::pair<int, PatternRow>> set) {
    std::vector<PatternRow> out(static_cast<std::size_t>(length), row(rest));
    for (const auto& [at, r] : set) out.at(static_cast<std::size_t>(at)) = r;
    return out;
}

// An order list with its end marker and restart position.
Bytes order(Bytes entries, int restart) {
    entries.push_back(orderend);
    entries.push_back(static_cast<std::uint8_t>(restart));
    return entries;
}

void addtables(SongBuilder& b) {
    b.tables[wtbl] = {
        {0x41, 0x00}, {0xFF, 0x00},                                           // 1: lead
        {0x21, 0x0C}, {0x21, 0x00}, {0xFF, 0x00},                             // 3: bass
        {0x41, 0x00}, {0x41, 0x03}, {0x41, 0x07}, {0xFF, 0x06},               // 6: minor arpeggio
        {0x41, 0x00}, {0x41, 0x04}, {0x41, 0x07}, {0xFF, 0x0A},               // 10: major arpeggio
        {0x81, 0xBC}, {0x41, 0xA0}, {0x41, 0x9A}, {0x41, 0x94}, {0x40, 0x90}, // 14: kick
        {0xFF, 0x00},
        {0x81, 0xCC}, {0x41, 0xA8}, {0x81, 0xC8}, {0x81, 0xC4}, {0x80, 0xC0}, // 20: snare
        {0xFF, 0x00},
        {0x81, 0xDC}, {0x80, 0xDC}, {0xFF, 0x00}}; // 26: hi-hat
    // Modulation speeds are multiples of 16: the target keeps only their upper four bits.
    b.tables[ptbl] = {{0x84, 0x00}, {0x20, 0x40}, {0x20, 0xC0}, {0xFF, 0x02},  // 1: lead
                      {0x88, 0x00}, {0x40, 0xE0}, {0x40, 0x20}, {0xFF, 0x06},  // 5: arpeggio
                      {0x88, 0x00}, {0xFF, 0x00}};                             // 9: drums
    // Low-pass on the bass channel: closing in the instrument, opening for the effect.
    b.tables[ftbl] = {{0x90, 0xF2}, {0x00, 0x60}, {0x20, 0xFF}, {0xFF, 0x00},  // 1: closing
                      {0x90, 0xF2}, {0x00, 0x20}, {0x40, 0x02}, {0xFF, 0x00}}; // 5: opening
    b.tables[stbl] = {{0x03, 0x20}, {0x00, 0x60}, {0x00, 0xC0}, {0x04, 0x40}};
}

void addinstruments(SongBuilder& b) {
    b.addinstrument(makeinstrument(0x09, 0x9A, 1, 1, 0, leadvibrato, "Lead"));
    b.instruments.back().vibdelay = 8;
    b.addinstrument(makeinstrument(0x08, 0x6A, 3, 0, 1, 0, "Bass"));
    b.addinstrument(makeinstrument(0x00, 0xC8, 6, 5, 0, 0, "Arpeggio"));
    b.addinstrument(makeinstrument(0x00, 0xF8, 14, 9, 0, 0, "Kick"));
    b.addinstrument(makeinstrument(0x00, 0xF8, 20, 9, 0, 0, "Snare"));
    b.addinstrument(makeinstrument(0x00, 0x80, 26, 0, 0, 0, "Hihat"));
}

void adddrums(SongBuilder& b) {
    const PatternRow k = row(note(3, C), kick), s = row(note(3, C), snare),
                     h = row(note(3, C), hihat);
    // 0: the title's count-in, which sets its tempo.
    b.addpattern(rows(16, {{0, row(note(3, C), kick, settempo, 6)}, {4, k}, {8, k}, {12, k},
                           {14, s}, {15, s}}));
    // 1: the beat.
    b.addpattern(rows(16, {{0, k}, {2, h}, {4, s}, {6, h}, {8, k}, {10, k}, {12, s}, {14, h}}));
    // 2: the fill.
    b.addpattern(rows(16, {{0, k}, {2, h}, {4, s}, {6, h}, {8, s}, {10, s}, {11, s}, {12, s},
                           {13, k}, {14, s}, {15, s}}));
}

void addbass(SongBuilder& b) {
    const auto n = [](int octave, int semitone) { return row(note(octave, semitone), bass); };
    // 3: Am, F.
    b.addpattern(rows(32, {{0, n(2, A)}, {3, n(2, A)}, {6, n(3, A)}, {8, n(2, A)},
                           {10, n(2, G)}, {12, n(2, A)}, {14, n(2, E)}, {15, row(keyoff)},
                           {16, n(2, F)}, {19, n(2, F)}, {22, n(3, F)}, {24, n(2, F)},
                           {26, n(2, E)}, {28, n(2, F)}, {30, n(3, C)}, {31, row(keyoff)}}));
    // 4: C, G.
    b.addpattern(rows(32, {{0, n(3, C)}, {3, n(3, C)}, {6, n(4, C)}, {8, n(3, C)},
                           {10, n(2, B)}, {12, n(3, C)}, {14, n(2, G)}, {15, row(keyoff)},
                           {16, n(2, G)}, {19, n(2, G)}, {22, n(3, G)}, {24, n(2, G)},
                           {26, n(2, A)}, {28, n(2, B)}, {30, n(3, D)}, {31, row(keyoff)}}));
}

// Three stabs a bar; the major chords take the major arpeggio through a wave command.
std::vector<PatternRow> chords(int first, int second, bool firstmajor) {
    const auto stab = [](int root, bool major) {
        return major ? row(root, arp, 8, majorarp) : row(root, arp);
    };
    const PatternRow one = stab(first, firstmajor), two = stab(second, true);
    return rows(32, {{0, one}, {4, row(keyoff)}, {6, one}, {10, row(keyoff)}, {12, one},
                     {14, row(keyoff)}, {16, two}, {20, row(keyoff)}, {22, two},
                     {26, row(keyoff)}, {28, two}, {30, row(keyoff)}});
}

void addarpeggios(SongBuilder& b) {
    b.addpattern(chords(note(3, A), note(3, F), false)); // 5: Am, F
    b.addpattern(chords(note(3, C), note(3, G), true));  // 6: C, G
}

void addleads(SongBuilder& b) {
    const auto n = [](int octave, int semitone, int command = 0, int data = 0) {
        return row(note(octave, semitone), lead, command, data);
    };
    // 7: over Am and F; a portamento up a fourth, a held note for the vibrato, a fall.
    b.addpattern(rows(32, {{0, n(4, A)}, {3, n(5, C)}, {6, n(5, E)}, {8, n(5, D)},
                           {10, n(5, C)}, {12, n(4, E)}, {14, n(4, A, 3, portaspeed)},
                           {16, n(5, C)}, {24, n(4, B)}, {26, n(4, A)}, {28, n(4, G)},
                           {29, row(rest, 0, 2, slidespeed)}, {30, row(keyoff)}}));
    // 8: over C and G; a deeper vibrato and a slide up on the held D, a portamento to B.
    b.addpattern(rows(32, {{0, n(5, E)}, {3, n(5, D)}, {6, n(5, C)}, {8, n(5, D)},
                           {10, n(5, E)}, {12, n(5, G)}, {16, n(5, D)},
                           {20, row(rest, 0, 4, deepvibrato)},
                           {24, row(rest, 0, 1, slidespeed)}, {25, row(rest, 0, 1, slidespeed)},
                           {26, row(keyoff)}, {28, n(4, G)}, {30, n(4, B, 3, portaspeed)}}));
}

void addvariations(SongBuilder& b) {
    const PatternRow k = row(note(3, C), kick), s = row(note(3, C), snare),
                     h = row(note(3, C), hihat);
    // 9: the fast variation's count-in, at tempo 4.
    b.addpattern(rows(16, {{0, row(note(3, C), kick, settempo, 4)}, {2, h}, {4, h}, {6, h},
                           {8, k}, {10, h}, {12, s}, {14, s}}));
    // 10: the jingle's tune at tempo 8, its last note released slowly.
    b.addpattern(rows(32, {{0, row(note(5, E), lead, settempo, 8)}, {4, row(note(5, D), lead)},
                           {8, row(note(5, C), lead)}, {12, row(note(4, B), lead)},
                           {16, row(note(5, C), lead)}, {20, row(note(4, B), lead)},
                           {24, row(note(4, A), lead, 6, 0x9C)}, {28, row(keyoff)}}));
    // 11: the jingle's bass, opening the filter on the G.
    b.addpattern(rows(32, {{0, row(note(2, A), bass)}, {8, row(note(2, F), bass)},
                           {16, row(note(2, G), bass, 10, opensweep)},
                           {24, row(note(2, A), bass)}, {30, row(keyoff)}}));
}

} // namespace

SongBuilder examplebuilder() {
    SongBuilder b;
    b.version = '5';
    b.songname = "kv2px2 example";
    b.authorname = "the kv2px2 developers";
    b.copyrightname = "2026, free to use";
    addtables(b);
    addinstruments(b);
    adddrums(b);
    addbass(b);
    addarpeggios(b);
    addleads(b);
    addvariations(b);

    // 209 plays the next pattern twice, 210 three times.
    // Title at tempo 6: arpeggio intro, then the tune; each channel restarts where the tune
    // begins, which is a different entry in the drums' list.
    b.songs.push_back({order({5, 6, 7, 8, 7, 8}, 2), order({3, 4, 3, 4, 3, 4}, 2),
                       order({0, 1, 1, 2, 210, 1, 2, 210, 1, 2}, 4)});
    // Fast variation at tempo 4, from the intro.
    b.addsong({5, 6, 7, 8}, {3, 4, 3, 4}, {9, 209, 1, 2, 210, 1, 2});
    // Jingle at tempo 8.
    b.addsong({10}, {11}, {209, 2});
    return b;
}

Bytes examplesong() { return examplebuilder().bytes(); }

Bytes editedexamplesong() {
    SongBuilder b = examplebuilder();
    // Row 3 of the lead's pattern 7: its C-5 a tone higher.
    PatternRow& r = b.patterns.at(7).at(3);
    r[0] = static_cast<std::uint8_t>(r[0] + 2);
    return b.bytes();
}

} // namespace kv2px2
