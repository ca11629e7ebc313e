/*
 * Builds pseudo-random songs from a seed and returns them as file bytes. One random engine feeds
 * all the choices, so the result depends on the order of the draws as much as on the seed. A song
 * grows in the order its parts refer to each other: instruments, with the tables they point into,
 * then pattern rows that name those instruments, and last the order lists that pick among the
 * finished patterns. The functions at the end mix the seed, make a fresh generator for each song
 * and choose between two builders, one for version '!' and one for the others.
 */
#include "songgenerator.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

#include "song/loadv1.h"
#include "song/v1import.h"
#include "v1builder.h"

namespace kv2px2 {

namespace {

constexpr int slideupcmd = 1;
constexpr int slidedowncmd = 2;
constexpr int tonepcmd = 3;
constexpr int vibratocmd = 4;
constexpr int adcmd = 5;
constexpr int srcmd = 6;
constexpr int wavecmd = 8;
constexpr int pulsecmd = 9;
constexpr int filtercmd = 10;
constexpr int tempocmd = 15;
// Added to a tempo, this makes the command change only the channel it stands on: 0x85 is tempo 5
// for that channel, 5 alone is tempo 5 for all three.
constexpr int owntempo = 0x80;

// Makes one song per object: tables() appends to the lists of program starts, so a second song
// from the same object would still pick the first song's starts.
class Generator {
public:
    Generator(unsigned seed, SongProfile profile) : rng_(seed), profile_(profile) {}

    // Both ends are included, and lo must not exceed hi. Each call advances the engine, so adding,
    // removing or moving one changes what is drawn after it.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // The draw is 0 to 99, so chance(30) holds for 0 to 29. Callers test is() first, and a profile
    // that fails that test makes no draw here.
    bool chance(int percent) { return pick(0, 99) < percent; }
    // The profile everything answers yes to whichever profile is asked for. Code that must leave
    // it out compares profile_ directly, as v1row does.
    bool is(SongProfile p) const { return profile_ == p || profile_ == SongProfile::everything; }

    SongBuilder song(char version) {
        SongBuilder b;
        b.version = version;
        b.songname = "generated";
        // Must come before the instruments and patterns, which index the start lists filled here.
        tables(b);
        const int instruments = pick(2, 8);
        for (int i = 0; i < instruments; ++i) b.addinstrument(instrument(b));
        // patternrow draws instrument numbers up to this count, so it is set before the first
        // pattern is made.
        instruments_ = instruments;
        const int patterns = pick(4, is(SongProfile::structure) ? 30 : 20);
        tempo_ = pick(3, 8);
        for (int p = 0; p < patterns; ++p) pattern(b, p);
        const int songs = pick(1, is(SongProfile::structure) ? 4 : 3);
        for (int s = 0; s < songs; ++s) b.songs.push_back(songlists(patterns, s));
        return b;
    }

    // A game's tunes and jingles: start patterns that set a tempo, a shared pool of patterns
    // without tempo commands, and 8 to 16 songs whose channels begin with a start pattern and
    // go on in the pool.
    SongBuilder manysongs(char version) {
        SongBuilder b;
        b.version = version;
        b.songname = "generated";
        tables(b);
        const int instruments = pick(2, 8);
        for (int i = 0; i < instruments; ++i) b.addinstrument(instrument(b));
        instruments_ = instruments;
        const Pool pool = tempopool();
        // The start patterns are added first, so they get the numbers 0 to starts - 1 and the
        // shared ones follow. poollists relies on this numbering.
        for (const int data : pool.starts) {
            std::vector<PatternRow> rows;
            const int length = pick(1, 4);
            for (int r = 0; r < length; ++r) rows.push_back(patternrow(r));
            // Keeps the drawn note and instrument and puts the tempo in the command columns. There
            // is at least one row, so rows[0] exists.
            rows[0] = row(rows[0][rownote], rows[0][rowinstrument], tempocmd, data);
            b.addpattern(rows);
        }
        for (int p = 0; p < pool.shared; ++p) {
            std::vector<PatternRow> rows;
            const int length = pick(8, p % 4 == 0 ? 64 : 32);
            // In this profile patternrow draws neither effects nor tempos, which keeps the shared
            // patterns free of tempo commands.
            for (int r = 0; r < length; ++r) rows.push_back(patternrow(r));
            b.addpattern(rows);
        }
        const int songs = pick(8, 16);
        for (int s = 0; s < songs; ++s) b.songs.push_back(poollists(pool));
        return b;
    }

    // The same kind of song in the first version's coding.
    V1Builder v1song() {
        V1Builder b;
        // Empties the builder's song list, so the file holds only the songs pushed below.
        b.start.songs.clear();
        const int instruments = v1instruments(b);
        const int patterns = pick(4, 16);
        tempo_ = pick(3, 8);
        for (int p = 0; p < patterns; ++p) {
            std::vector<Bytes> rows;
            const int length = pick(4, 32);
            for (int r = 0; r < length; ++r) rows.push_back(v1row(instruments));
            b.addpattern(rows);
        }
        const int songs = pick(1, 3);
        for (int s = 0; s < songs; ++s) b.start.songs.push_back(songlists(patterns, s));
        return b;
    }

    // The game's songs in the first version's coding.
    V1Builder v1manysongs() {
        V1Builder b;
        b.start.songs.clear();
        const int instruments = v1instruments(b);
        const Pool pool = tempopool();
        for (const int data : pool.starts) {
            std::vector<Bytes> rows;
            const int length = pick(1, 4);
            for (int r = 0; r < length; ++r) rows.push_back(v1row(instruments));
            // The command shares its byte with other bits of the row, so only the command bits are
            // replaced and the rest of the drawn row stays.
            rows[0][1] = std::uint8_t((rows[0][1] & ~v1code::commandbits) | v1code::tempocommand);
            rows[0][2] = std::uint8_t(data);
            b.addpattern(rows);
        }
        for (int p = 0; p < pool.shared; ++p) {
            std::vector<Bytes> rows;
            const int length = pick(8, p % 4 == 0 ? 64 : 32);
            for (int r = 0; r < length; ++r) rows.push_back(v1row(instruments));
            b.addpattern(rows);
        }
        const int songs = pick(8, 16);
        for (int s = 0; s < songs; ++s) b.start.songs.push_back(poollists(pool));
        return b;
    }

private:
    // The start patterns' tempo command data, each a tempo of a few for all channels or for
    // the channel's own, and the size of the shared pool: small enough that a copy of every
    // shared pattern at every tempo fits in the target's patterns.
    struct Pool {
        // The index of an entry is also the number of its pattern.
        std::vector<int> starts;
        int shared = 0;
    };

    Pool tempopool() {
        std::array<int, 8> tempos{2, 3, 4, 5, 6, 7, 8, 9};
        // Shuffles the eight tempos, so the first count of them are a random choice without
        // duplicates.
        for (int i = 7; i > 0; --i) {
            std::swap(tempos[std::size_t(i)], tempos[std::size_t(pick(0, i))]);
        }
        const int count = pick(3, 5);
        Pool pool;
        // With up to two more start patterns than tempos, the modulo below wraps round: count 3
        // and starts 5 use tempos 0, 1, 2, 0, 1. Each chosen tempo gets at least one start
        // pattern.
        const int starts = pick(count, count + 2);
        for (int k = 0; k < starts; ++k) {
            const int tempo = tempos[std::size_t(k % count)];
            pool.starts.push_back(chance(30) ? owntempo + tempo : tempo);
        }
        // Leaves room for count copies of each shared pattern beside the start patterns. With
        // count 5 and starts 7 the limit is (126 - 7) / 5 = 23, and 23 * 5 + 7 = 122. That is the
        // tightest case, so the upper end stays above 16.
        pool.shared = pick(16, std::min(40, (126 - starts) / count));
        return pool;
    }

    // Each channel begins with the song's start pattern (or now and then another one), plays
    // shared patterns and loops back past the start; one channel of some songs plays another
    // start pattern in mid-song.
    std::array<Bytes, 3> poollists(const Pool& pool) {
        const int starts = int(pool.starts.size());
        const int main = pick(0, starts - 1);
        const int changing = chance(50) ? pick(0, 2) : -1;
        std::array<Bytes, 3> lists;
        for (int c = 0; c < 3; ++c) {
            Bytes& list = lists[std::size_t(c)];
            // The start pattern is the very first entry, with no repeat or transpose before it, so
            // the tempo is set from the first row.
            list.push_back(std::uint8_t(chance(75) ? main : pick(0, starts - 1)));
            const int steps = pick(1, 16);
            // The change falls before step 1 at the earliest, so a shared pattern has played by
            // then. A single step leaves no such place, hence the test on steps.
            const int change = c == changing && steps > 1 ? pick(1, steps - 1) : -1;
            for (int i = 0; i < steps; ++i) {
                if (i == change) list.push_back(std::uint8_t(pick(0, starts - 1)));
                if (chance(15)) list.push_back(std::uint8_t(firstrepeat + pick(1, 3)));
                if (chance(5)) list.push_back(std::uint8_t(ordertransposezero + pick(-5, 7)));
                // Skips the numbers of the start patterns: with 5 of them, the shared patterns
                // begin at 5.
                list.push_back(std::uint8_t(starts + pick(0, pool.shared - 1)));
            }
            list.push_back(orderend);
            // The restart position is entry 1, just after the start pattern, so looping does not
            // run its tempo command again. At least one step was added, so that entry exists.
            list.push_back(1);
        }
        return lists;
    }

    // Instruments and the old filter table; the number of instruments.
    int v1instruments(V1Builder& b) {
        const int instruments = pick(2, 8);
        for (int i = 1; i <= instruments; ++i) {
            V1Instrument& ins = b.instrument(i);
            ins.ad = pick(0, 255);
            ins.sr = pick(0, 255);
            ins.s = chance(60) ? pick(1, 127) * 2 : 0;
            ins.v = pick(0, 40);
            ins.lo = pick(1, 60);
            // Drawn from lo upward, so hi is never below lo.
            ins.hi = pick(ins.lo, 120);
            // The pointer is 0 or one of the four filter entries filled in below; the two ranges
            // must change together.
            ins.filter = chance(30) ? pick(1, 4) : 0;
            ins.name = "ins" + std::to_string(i);
            ins.wave = {{std::uint8_t(waveform()), std::uint8_t(chance(50) ? 0 : pick(0, 24))}};
            if (chance(30)) ins.wave.push_back({std::uint8_t(waveform()), std::uint8_t(pick(0, 12))});
            ins.wave.push_back({0xff, 0});
        }
        // Fills the entries the instruments may point to. The last byte is either 0 or the entry's
        // own number, so no entry leads to a different one.
        for (int e = 1; e <= 4; ++e) {
            b.filter[std::size_t(e)] = {std::uint8_t(pick(0, 1) * pick(1, 255)),
                                        std::uint8_t(pick(0, 0x70)), std::uint8_t(pick(0, 255)),
                                        std::uint8_t(chance(50) ? 0 : e)};
        }
        return instruments;
    }

    int waveform() {
        // The index range below is written out as 0 to 5 and must follow the size of this list.
        static constexpr std::array<int, 6> forms{0x11, 0x21, 0x41, 0x81, 0x15, 0x40};
        return forms[std::size_t(pick(0, 5))];
    }

    void tables(SongBuilder& b) {
        auto& wave = b.tables[0];
        // Programs of one to four entries, some looping back as arpeggios.
        for (int n = 0; n < 10; ++n) {
            // Table positions count from 1, as 0 in an instrument means no program. If the first
            // program has three entries, it takes positions 1 to 3 and its end entry 4, so the
            // next one starts at 5.
            programstarts_.push_back(int(wave.size()) + 1);
            const int start = int(wave.size()) + 1;
            const int entries = pick(1, 4);
            const bool arpeggio = chance(20);
            for (int e = 0; e < entries; ++e) {
                int right = arpeggio ? pick(0, 12) : (chance(70) ? 0 : pick(0x81, 0xdf));
                if (is(SongProfile::effects) && chance(3)) right = pick(0, 0x7f);
                wave.push_back({std::uint8_t(waveform()), std::uint8_t(right)});
            }
            // The end entry's right side is the position to go on from: an arpeggio jumps back to
            // its own start, while 0 ends the program.
            wave.push_back({0xff, std::uint8_t(arpeggio ? start : 0)});
        }
        auto& pulse = b.tables[1];
        for (int n = 0; n < 4; ++n) {
            pulsestarts_.push_back(int(pulse.size()) + 1);
            pulse.push_back({std::uint8_t(0x80 + pick(0, 15)), std::uint8_t(pick(0, 255))});
            if (chance(60)) pulse.push_back({std::uint8_t(pick(1, 60)), std::uint8_t(pick(0, 255))});
            pulse.push_back({0xff, 0});
        }
        auto& filter = b.tables[2];
        for (int n = 0; n < 3; ++n) {
            filterstarts_.push_back(int(filter.size()) + 1);
            filter.push_back({std::uint8_t(0x90 + 0x10 * pick(0, 5)), std::uint8_t(pick(0, 15))});
            filter.push_back({0x00, std::uint8_t(pick(0, 255))});
            if (chance(50)) filter.push_back({std::uint8_t(pick(1, 40)), std::uint8_t(pick(0, 255))});
            filter.push_back({0xff, 0});
        }
        auto& speed = b.tables[3];
        // Positions 1 to 6 hold slide speeds and 7 to 12 vibrato pairs. effect() and instrument()
        // draw their pointers from these two ranges, so the split must stay in step with them.
        for (int n = 0; n < 12; ++n) {
            // Slide speeds, some past the target's fastest, and vibrato pairs.
            speed.push_back(n < 6 ? TableEntry{std::uint8_t(chance(10) ? pick(0x1f, 0x30) : pick(0, 3)),
                                               std::uint8_t(pick(1, 255))}
                                  : TableEntry{std::uint8_t(pick(1, 0x3f)), std::uint8_t(pick(1, 8))});
        }
    }

    Instrument instrument(const SongBuilder& b) {
        // The upper index matches the ten wave programs made by tables(); the pulse and filter
        // picks below likewise match its four and three.
        const int wave = chance(5) ? 0 : programstarts_[std::size_t(pick(0, 9))];
        const int pulse = chance(50) ? pulsestarts_[std::size_t(pick(0, 3))] : 0;
        const int filter = chance(25) ? filterstarts_[std::size_t(pick(0, 2))] : 0;
        Instrument ins = makeinstrument(pick(0, 255), pick(0, 255), wave, pulse, filter, 0,
                                        "ins" + std::to_string(b.instruments.size() + 1));
        // The speed pointer stays 0 without a vibrato; otherwise it takes one of the vibrato pairs
        // at 7 to 12.
        if (chance(30)) {
            ins.speedptr() = std::uint8_t(pick(7, 12));
            ins.vibdelay = std::uint8_t(chance(20) ? pick(48, 80) : pick(0, 30));
        }
        return ins;
    }

    int note() {
        if (is(SongProfile::effects) && chance(3)) return pick(firstnote, 107); // octave 0
        return pick(120, 170);
    }

    // A row of a pattern: mostly notes and rests, some key changes, effects by profile.
    PatternRow patternrow(int r) {
        int n = rest;
        // One draw decides the row: 40 in 100 are notes, 8 key off, 4 key on, and the remaining 48
        // stay rests.
        const int kind = pick(0, 99);
        if (kind < 40) {
            n = note();
        } else if (kind < 48) {
            n = keyoff;
        } else if (kind < 52) {
            n = keyon;
        }
        const bool isnote = n >= firstnote && n <= lastnote;
        int ins = isnote && chance(60) ? pick(1, instruments_) : 0;
        // Now and then a note names an instrument number above the last one defined, up to 63.
        if (isnote && chance(2)) ins = pick(instruments_ + 1, 63);
        int cmd = 0, data = 0;
        if (is(SongProfile::effects) && chance(25)) effect(isnote, cmd, data);
        // Runs after the effect, so where both are drawn the tempo command replaces it. The first
        // row gets one far more often than later rows.
        if (is(SongProfile::tempo) && chance(r == 0 ? 30 : 6)) {
            cmd = tempocmd;
            data = chance(50) ? pick(2, 9) : owntempo + pick(2, 9);
        }
        return row(n, ins, cmd, data);
    }

    // Together the cases reach commands 1 to 14; 15 is left to patternrow. Draws 12 and 13 both
    // land in the default, which sets an attack and decay on a note row and a slide on others.
    void effect(bool isnote, int& cmd, int& data) {
        switch (pick(0, 13)) {
        case 0: cmd = slideupcmd; data = pick(1, 6); break;
        case 1: cmd = slidedowncmd; data = pick(1, 6); break;
        case 2: cmd = tonepcmd; data = pick(0, 6); break;
        case 3: cmd = vibratocmd; data = pick(7, 12); break;
        case 4: cmd = adcmd; data = pick(0, 255); break;
        case 5: cmd = srcmd; data = pick(0, 255); break;
        case 6: cmd = wavecmd; data = programstarts_[std::size_t(pick(0, 9))]; break;
        case 7: cmd = pulsecmd; data = pulsestarts_[std::size_t(pick(0, 3))]; break;
        case 8: cmd = filtercmd; data = filterstarts_[std::size_t(pick(0, 2))]; break;
        case 9: cmd = pick(0, 1) == 0 ? 7 : 12; data = pick(0, 255); break;
        case 10: cmd = 11; data = pick(0, 255); break;
        case 11: cmd = pick(13, 14); data = pick(1, 12); break;
        default: cmd = isnote ? adcmd : slideupcmd; data = pick(1, 6); break;
        }
    }

    void pattern(SongBuilder& b, int p) {
        // A single draw is split into ranges, used only by the structure and everything profiles:
        // below 8 an empty pattern, 8 to 11 just an end row, 12 to 15 no end row, and from 16 an
        // ordinary pattern.
        const int kind = pick(0, 99);
        if (is(SongProfile::structure) && kind < 8) {
            // Pushed directly, because addpattern would add an end row.
            b.patterns.push_back({}); // the cleared rests and nothing else: an empty pattern
            return;
        }
        if (is(SongProfile::structure) && kind < 12) {
            b.addpattern({}); // its first row is its end marker
            return;
        }
        std::vector<PatternRow> rows;
        const int length = pick(4, p % 5 == 0 ? 64 : 32);
        for (int r = 0; r < length; ++r) rows.push_back(patternrow(r));
        if (is(SongProfile::tempo) && chance(40)) {
            rows[0] = row(rows[0][rownote], rows[0][rowinstrument], tempocmd,
                          chance(60) ? pick(2, 9) : owntempo + pick(2, 9));
        }
        if (is(SongProfile::structure) && kind < 16) {
            // No end marker in any row slot.
            rows.resize(patternrows, row(rest));
            // Also bypasses addpattern. Short patterns were padded with rests above, so the full
            // length is stored without an end row.
            b.patterns.push_back(rows);
            return;
        }
        b.addpattern(rows);
    }

    std::array<Bytes, 3> songlists(int patterns, int s) {
        std::array<Bytes, 3> lists;
        for (auto& list : lists) {
            if (s == 0 && is(SongProfile::tempo)) {
                list.push_back(0); // pattern 0 is the first on every channel
            }
            const int steps = pick(2, 12);
            for (int i = 0; i < steps; ++i) {
                // A repeat and a transpose, when drawn, go before the pattern number they
                // accompany, in that order.
                if (chance(15)) list.push_back(std::uint8_t(firstrepeat + pick(1, 3)));
                if (chance(is(SongProfile::structure) ? 20 : 5)) {
                    list.push_back(std::uint8_t(ordertransposezero + pick(-5, 7)));
                }
                list.push_back(std::uint8_t(pick(0, patterns - 1)));
            }
            list.push_back(orderend);
            list.push_back(std::uint8_t(pick(0, 2)));
        }
        return lists;
    }

    // Draws commands whatever the profile, so in this version even a plain song has effects and
    // tempo changes. Only manysongs alters the rows.
    Bytes v1row(int instruments) {
        const int kind = pick(0, 99);
        int n = 95; // rest
        if (kind < 40) n = pick(12, 70);
        else if (kind < 48) n = 94; // key off
        const int ins = kind < 40 && chance(60) ? pick(1, instruments) : 0;
        int cmd = 0, data = 0;
        if (chance(20)) {
            switch (pick(0, 5)) {
            case 0: cmd = 1; data = pick(1, 40); break;
            case 1: cmd = 2; data = pick(1, 40); break;
            case 2: cmd = 3; data = pick(0, 40); break;
            case 3: cmd = 4; data = pick(0x11, 0x44); break;
            case 4: cmd = 6; data = pick(0, 255); break;
            default: cmd = 7; data = chance(30) ? pick(0xf0, 0xff) : pick(2, 9); break;
            }
            // The shared patterns of many songs leave the tempo to the start patterns.
            if (profile_ == SongProfile::manysongs && cmd == 7 && data < v1code::firstresonance) {
                // The row goes out without a command instead of being drawn again. Command 7 with
                // data from firstresonance up is kept, as it does not set the tempo.
                cmd = data = 0;
            }
        }
        // The qualified name is needed: inside the class, plain v1row finds this member, which
        // takes one argument, and hides the free function.
        return kv2px2::v1row(n, ins, cmd, data);
    }

    std::mt19937 rng_;
    SongProfile profile_;
    int instruments_ = 1;
    int tempo_ = 6;
    std::vector<int> programstarts_;
    std::vector<int> pulsestarts_;
    std::vector<int> filterstarts_;
};

} // namespace

const char* profilename(SongProfile profile) {
    switch (profile) {
    case SongProfile::plain: return "plain";
    case SongProfile::effects: return "effects";
    case SongProfile::tempo: return "tempo";
    case SongProfile::structure: return "structure";
    // Leaves the switch for the return at the end, which also answers for a value outside the
    // enum.
    case SongProfile::everything: break;
    case SongProfile::manysongs: return "manysongs";
    }
    return "everything";
}

Bytes generatesong(unsigned seed, SongProfile profile, char version) {
    // Gives nearby seeds, profiles and versions different engine seeds. Seed 1, effects (1) and
    // '5' (53) make 7919 + 31 + 53 = 8003. Profile and version add at most 5 * 31 + 53 = 208, well
    // below one step of the seed. The profile's enum value counts, so reordering SongProfile
    // changes the songs.
    Generator g(seed * 7919u + static_cast<unsigned>(profile) * 31u + static_cast<unsigned>(version), profile);
    if (profile == SongProfile::manysongs) {
        return version == '!' ? g.v1manysongs().bytes() : g.manysongs(version).bytes();
    }
    if (version == '!') return g.v1song().bytes();
    return g.song(version).bytes();
}

GeneratedSong generatedsong(unsigned seed, SongProfile profile, char version) {
    // Version '!' is shown as 1, so seed 3 of the plain profile is named plain-v1-3.
    const std::string v = version == '!' ? "1" : std::string(1, version);
    return {std::string(profilename(profile)) + "-v" + v + "-" + std::to_string(seed),
            generatesong(seed, profile, version)};
}

// Ordered by profile, then version, then seed. Six profiles and five versions make 30 songs per
// seed, so 10 gives 300; zero or less gives an empty list.
std::vector<GeneratedSong> generatedsongs(int perprofile) {
    std::vector<GeneratedSong> out;
    for (const SongProfile profile : songprofiles) {
        for (const char version : songversions) {
            for (int seed = 1; seed <= perprofile; ++seed) {
                out.push_back(generatedsong(static_cast<unsigned>(seed), profile, version));
            }
        }
    }
    return out;
}

} // namespace kv2px2
