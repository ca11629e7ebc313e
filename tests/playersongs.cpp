/*
 * Builds songs as bytes in memory for comparing the song player with the file player. effectsong
 * puts many effects into one song that should come through conversion alike, while differencesongs
 * gives small songs that each bring out one known difference. Those start from onevoice and then
 * replace only the tables, or the instrument, that the difference needs. Table positions and
 * instrument numbers count from 1 in the song data, but b.instruments is indexed from 0.
 */
#include "playersongs.h"

namespace kv2px2 {

namespace {

int note(int octave, int semitone) { return firstnote + 12 * octave + semitone; }
constexpr int c = 0, e = 4, g = 7, a = 9;

// Voice 1 plays rows with instrument 1, a pulse held at full sustain; the others rest.
SongBuilder onevoice(std::vector<PatternRow> rows) {
    SongBuilder b;
    b.addpattern(std::move(rows));
    b.addpattern({row(rest), row(rest)});
    b.addsong({0}, {1}, {1});
    b.tables[wtbl] = {{0x41, 0x00}, {0xFF, 0x00}};
    b.tables[ptbl] = {{0x88, 0x00}, {0xFF, 0x00}};
    b.addinstrument(makeinstrument(0x08, 0xA9, 1, 1));
    return b;
}

} // namespace

// The effects keep clear of the cases in differencesongs: the attack/decay command names its
// instrument, no sustain/release command follows it within its pattern, and the vibrato command
// meets a wave program that ends and does not loop.
Bytes effectsong() {
    SongBuilder b;
    b.tables[wtbl] = {{0x41, 0x00}, {0xFF, 0x00}, {0x21, 0x00}, {0x21, 0x0C}, {0xFF, 0x00},
                      {0x11, 0x00}, {0x11, 0x07}, {0xFF, 0x00}};
    b.tables[ptbl] = {{0x84, 0x00}, {0x10, 0x30}, {0xFF, 0x02}, {0x8C, 0x00}, {0xFF, 0x00}};
    b.tables[ftbl] = {{0xA0, 0xF1}, {0x00, 0x40}, {0x10, 0x04}, {0xFF, 0x00}};
    b.tables[stbl] = {{0x04, 0x30}};
    b.addinstrument(makeinstrument(0x08, 0xA9, 1, 1));
    // Starts at wave position 3, pulse position 4 and filter position 1, so the two instruments
    // share no program.
    b.addinstrument(makeinstrument(0x22, 0x6B, 3, 4, 1));
    b.addpattern({row(note(4, c), 1), row(rest), row(keyoff), row(keyon), row(note(4, g), 1),
                  row(rest, 1, pattcmd::ad, 0x44), row(rest), row(keyoff)});
    // Voice 3 begins with this pattern, so tempo 4 holds from the song's first row. Wave 6 and
    // pulse 4 are table positions, as in the instruments.
    b.addpattern({row(note(2, a), 2, pattcmd::tempo, 4), row(rest), row(note(3, c), 2),
                  row(rest, 0, pattcmd::wave, 6), row(rest, 0, pattcmd::pulse, 4),
                  row(rest, 0, pattcmd::filter, 1), row(note(2, e), 2),
                  row(rest, 0, pattcmd::vibrato, 1)});
    b.addpattern({row(note(5, c), 1), row(rest, 1, pattcmd::sr, 0x5A), row(rest), row(rest),
                  row(note(5, e), 1), row(rest), row(rest), row(keyoff)});
    // The lists differ in length: voice 2 plays pattern 2 for 1 + 3 + 1 = 5 times, 40 rows, as 210
    // means three plays, and voice 3 ends after 16.
    b.addsong({0, 243, 209, 0, firsttranspose + 17, 1}, {2, 210, 2, 2}, {1, 1});
    return b.bytes();
}

std::vector<DifferenceSong> differencesongs() {
    std::vector<DifferenceSong> out;
    {
        // The song keeps the instrument's sustain/release 0xA9 here, where the file has 0x00.
        SongBuilder b = onevoice({row(note(4, c), 1), row(rest, 0, pattcmd::ad, 0x44), row(rest)});
        out.push_back({"ad-on-a-row-without-instrument",
                       "envelope: an attack/decay command on a row that names no instrument sets "
                       "sustain/release 0 in the file",
                       b.bytes()});
    }
    {
        SongBuilder b = onevoice({row(note(4, c), 1), row(rest, 1, pattcmd::ad, 0x44),
                                  row(rest, 1, pattcmd::sr, 0x5A), row(rest)});
        out.push_back({"sr-after-ad",
                       "envelope: a sustain/release command after an attack/decay command gives "
                       "the instrument's attack/decay back in the file",
                       b.bytes()});
    }
    {
        SongBuilder b = onevoice({row(note(4, c), 1), row(rest), row(rest, 0, pattcmd::vibrato, 1),
                                  row(rest), row(rest)});
        // 0xFF with 0x01 jumps back to position 1, so the note and its octave alternate until
        // something ends the program.
        b.tables[wtbl] = {{0x41, 0x00}, {0x41, 0x0C}, {0xFF, 0x01}};
        b.tables[stbl] = {{0x04, 0x30}};
        out.push_back({"vibrato-over-an-arpeggio",
                       "frequency: a vibrato command on a row without a note ends a looping wave "
                       "program in the file; the song goes on with it",
                       b.bytes()});
    }
    {
        SongBuilder b = onevoice({row(note(4, c), 1), row(rest), row(rest), row(rest)});
        b.tables[wtbl] = {{0x41, 0x00}, {0x41, 0x0C}, {0x41, 0x00}, {0xFF, 0x00}};
        b.tables[stbl] = {{0x04, 0x30}};
        b.instruments[0] = makeinstrument(0x08, 0xA9, 1, 1, 0, 1);
        // The delay of 4 frames is counted from different starts, so the three wave steps before
        // the end make the file's vibrato begin later.
        b.instruments[0].vibdelay = 4;
        out.push_back({"vibrato-after-a-longer-program",
                       "frequency: an instrument's vibrato starts its delay after the note in the "
                       "song, after the wave program's end in the file",
                       b.bytes()});
    }
    {
        SongBuilder b = onevoice({row(note(3, c), 1), row(rest), row(rest)});
        // In 0xF1 the high digit is the resonance and the low one routes voice 1 through the
        // filter.
        b.tables[ftbl] = {{0x90, 0xF1}, {0x00, 0x40}, {0xFF, 0x00}};
        b.instruments[0] = makeinstrument(0x08, 0xA9, 1, 1, 1);
        out.push_back({"filter-resonance", "resonance: the file has none; the song's filter setting does",
                       b.bytes()});
    }
    return out;
}

} // namespace kv2px2
