/*
 * Holds a song and the file converted from it to each other: SongPlayer and FilePlayer step
 * through them a frame at a time, and the tests compare the register states they give and the
 * samples SoundChip makes of those states. Most songs are built in memory by onevoice, and
 * convertboth turns one into the pair that the two players take. Every nextframe call moves a
 * player on, so a test that wants samples after states starts a second player. The last group runs
 * the px2info command line on files in a temporary folder and checks the WAV files, their names
 * and the messages.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cli/outputnames.h"
#include "cli/px2infoprogram.h"
#include "convertsongfile.h"
#include "examplesong.h"
#include "format/readpxsong.h"
#include "inspect/playlength.h"
#include "inspect/px2info.h"
#include "playersongs.h"
#include "songbuilder.h"
#include "songgenerator.h"
#include "sound/fileplayer.h"
#include "sound/framecompare.h"
#include "sound/songplayer.h"
#include "sound/soundchip.h"
#include "sound/wavrender.h"

namespace kv2px2 {
namespace {

// A song file, its conversion read back, and the song as loaded.
struct Sides {
    std::unique_ptr<SourceSong> song;
    std::unique_ptr<TargetSong> px;
    int songs = 0;
    std::string log;
};

Sides convertboth(const Bytes& bytes) {
    Sides out;
    ConversionRequest request;
    request.song = bytes;
    const ConversionResult converted = convertsongfile(request);
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning Sides cannot do.
    EXPECT_EQ(converted.status, 0) << converted.log;
    out.log = converted.log;
    // The song side is loaded from the same input bytes, not from anything the conversion
    // returned, so an error in the conversion cannot show on both sides at once.
    out.song = loadbytes(bytes);
    std::optional<ReadPxSong> read = readpxsong(converted.output);
    // When the output cannot be read back, px stays null and songs stays 0, and expectalike's loop
    // then runs no turn.
    if (read && read->px) {
        out.px = std::move(read->px);
        out.songs = read->songs;
    }
    return out;
}

constexpr int c = 0, e = 4, g = 7, a = 9;
// What is added to firstnote is also the index that notefrequency takes: A-4 is 12 * 4 + 9 = 57.
int note(int octave, int semitone) { return firstnote + 12 * octave + semitone; }

// One song: voice 1 plays rows, the others rest; instrument 1 is a triangle held at full
// sustain, unless the test gives others.
SongBuilder onevoice(std::vector<PatternRow> rows, int tempo = 6) {
    SongBuilder b;
    // rows must not be empty. The tempo takes the first row's command column, over any command the
    // caller put there, so a test's own commands belong in later rows.
    rows.front()[rowcommand] = pattcmd::tempo;
    rows.front()[rowdata] = static_cast<std::uint8_t>(tempo);
    b.addpattern(rows);
    // Patterns are numbered in the order they are added: 0 is the tune, 1 the rests that the order
    // lists of voices 2 and 3 name.
    b.addpattern({row(rest), row(rest)});
    b.addsong({0}, {1}, {1});
    // Position 1 sets waveform 0x11 on the note itself; 0xFF with 0x00 ends the program there, so
    // the sound is held. Positions count from 1, which is the 1 given to the instrument.
    b.tables[wtbl] = {{0x11, 0x00}, {0xFF, 0x00}};
    b.addinstrument(makeinstrument(0x00, 0xF0, 1));
    return b;
}

// The samples of voice 1 alone, frames of them.
template <typename Player>
std::vector<std::int16_t> render(Player& player, int frames) {
    // A new chip for each call, so that two renders start from the same chip state and can be
    // compared sample by sample. The player is the caller's and is left frames further on.
    SoundChip chip;
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * samplesperframe);
    for (int f = 0; f < frames; ++f) {
        // Frame f fills its own window of the buffer, from f * samplesperframe on, so the index of
        // a sample tells its frame.
        chip.renderframe(player.nextframe(),
                         SoundChip::FrameSamples(out.data() + static_cast<std::size_t>(f) * samplesperframe,
                                                 samplesperframe));
    }
    return out;
}

// Rising crossings of the samples' mean per second, from frame first on.
double measuredfrequency(const std::vector<std::int16_t>& s, int first) {
    // first must be less than the number of frames in s; otherwise no samples are left to average
    // and the divisions below have no meaning.
    const std::size_t from = static_cast<std::size_t>(first) * samplesperframe;
    double mean = 0;
    for (std::size_t i = from; i < s.size(); ++i) mean += s[i];
    mean /= static_cast<double>(s.size() - from);
    int crossings = 0;
    for (std::size_t i = from + 1; i < s.size(); ++i) {
        // Below the mean and then at or above it: a sample that equals the mean counts once, so
        // -1, 0, 1 around a mean of 0 is one crossing.
        if (s[i - 1] < mean && s[i] >= mean) ++crossings;
    }
    // Crossings per sample times samples per second. For 100 frames less the first 4, which is
    // 1.92 seconds, one crossing is worth about 0.52 Hz.
    return crossings * static_cast<double>(chipsamplerate) / static_cast<double>(s.size() - from);
}

TEST(Players, HeldNotesSoundAtTheirFrequencyOnBothSides) {
    struct Case {
        int octave, semitone;
    };
    for (const Case n : {Case{1, c}, Case{3, g}, Case{4, a}, Case{6, e}}) {
        const Sides sides = convertboth(onevoice({row(note(n.octave, n.semitone), 1), row(rest)}).bytes());
        // Equal temperament from A-4, index 57, at 440 Hz. G-3 is index 43, so 440 * 2^(-14/12),
        // about 196 Hz.
        const double expected = 440.0 * std::pow(2.0, (12 * n.octave + n.semitone - 57) / 12.0);
        SongPlayer song(*sides.song, 0);
        FilePlayer file(*sides.px, 0, true);
        // Two seconds, less the attack's first frames.
        EXPECT_NEAR(measuredfrequency(render(song, 100), 4), expected, expected * 0.01) << n.octave;
        EXPECT_NEAR(measuredfrequency(render(file, 100), 4), expected, expected * 0.01) << n.octave;
    }
}

// The gate bit of voice 1 in each frame, as a string of 1 and 0.
template <typename Player>
std::string gates(Player& player, int frames) {
    std::string out;
    // One nextframe for each character, so a position in the string is a frame number.
    for (int f = 0; f < frames; ++f) out += (player.nextframe().voices[0].control & controlbit::gate) ? '1' : '0';
    return out;
}

TEST(Players, GateAndKeyOffTakeEffectAtTheirRowsFrame) {
    // Tempo 3: a note, a rest, a key-off, a rest, a key-on, a note.
    const Sides sides = convertboth(
        onevoice({row(note(4, c), 1), row(rest), row(keyoff), row(rest), row(keyon), row(note(4, e), 1)}, 3)
            .bytes());
    // Six rows of 3 frames: the key-off of row 2 clears the gate from frame 6, the key-on of row 4
    // sets it again from frame 12. The note of row 5, at frame 15, finds the gate open and leaves
    // it so.
    const std::string expected = "111111000000111111";
    SongPlayer song(*sides.song, 0);
    FilePlayer file(*sides.px, 0, true);
    EXPECT_EQ(gates(song, 18), expected);
    EXPECT_EQ(gates(file, 18), expected);
}

TEST(Players, WaveProgramStepsAndPulseSweepOnBothSides) {
    SongBuilder b = onevoice({row(note(4, a), 1), row(rest), row(rest), row(rest)});
    // Sawtooth on the note, then pulse an octave up held for a delay, then pulse on the note;
    // the pulse program sets half width and widens by 0x70 a frame for 8 frames.
    b.tables[wtbl] = {{0x21, 0x00}, {0x41, 0x0C}, {0x02, 0x00}, {0x41, 0x00}, {0xFF, 0x00}};
    b.tables[ptbl] = {{0x88, 0x00}, {0x08, 0x70}, {0xFF, 0x00}};
    // Replaces the instrument that onevoice added, to start pulse program 1 along with wave
    // program 1. The tables are changed before convertboth, as both sides come from the bytes made
    // there.
    b.instruments[0] = makeinstrument(0x00, 0xF0, 1, 1);
    const Sides sides = convertboth(b.bytes());
    struct Frame {
        std::uint8_t control;
        std::uint16_t frequency;
        std::uint16_t pulsewidth;
    };
    // 69 is 57 plus the 0x0C semitones of the second wave step.
    const std::uint16_t a4 = notefrequency(57), a5 = notefrequency(69);
    // The delay holds its step for 2 + 1 frames (frames 2 to 4); the note comes back at 5.
    const std::vector<Frame> expected = {{0x21, a4, 0x800}, {0x41, a5, 0x870}, {0x41, a5, 0x8E0},
                                         {0x41, a5, 0x950}, {0x41, a5, 0x9C0}, {0x41, a4, 0xA30},
                                         {0x41, a4, 0xAA0}, {0x41, a4, 0xB10}, {0x41, a4, 0xB80},
                                         {0x41, a4, 0xB80}};
    SongPlayer song(*sides.song, 0);
    FilePlayer file(*sides.px, 0, true);
    for (std::size_t f = 0; f < expected.size(); ++f) {
        // The table above lists bare waveforms; the gate bit is added here because the note is
        // held through all ten frames, well inside its pattern of 4 * 6 = 24.
        const Frame want{static_cast<std::uint8_t>(expected[f].control | controlbit::gate),
                         expected[f].frequency, expected[f].pulsewidth};
        // The braced list holds a copy of each side's state, and building it moves both players on
        // by one frame, so they stay in step even after a failed EXPECT.
        for (const FrameState& got : {song.nextframe(), file.nextframe()}) {
            EXPECT_EQ(got.voices[0].control, want.control) << f;
            EXPECT_EQ(got.voices[0].frequency, want.frequency) << f;
            EXPECT_EQ(got.voices[0].pulsewidth, want.pulsewidth) << f;
        }
    }
    // The sweep is in the samples: the share of high samples grows with the width.
    SongPlayer again(*sides.song, 0);
    const std::vector<std::int16_t> s = render(again, 10);
    // Of each frame's samples, those nearer its highest than its lowest.
    const auto highshare = [&](int frame) {
        const auto first = s.begin() + frame * samplesperframe;
        const auto [low, high] = std::minmax_element(first, first + samplesperframe);
        int n = 0;
        // Twice the sample against low + high is the comparison with the midpoint without a
        // rounded half. The sums are made in int, so two 16-bit extremes cannot overflow.
        for (auto i = first; i != first + samplesperframe; ++i) n += 2 * *i > *low + *high;
        return n;
    };
    // 0x950 and 0xB80 of 0x1000: 58% and 72% of the samples.
    EXPECT_NEAR(highshare(3), 0.58 * samplesperframe, 20);
    // The 20 samples leave room for the broken periods at a frame's ends: A-4 has 440 / 50 = 8.8
    // periods in a frame.
    EXPECT_NEAR(highshare(9), 0.72 * samplesperframe, 20);
}

TEST(Players, FilterProgramSweepsTheCutoff) {
    SongBuilder b = onevoice({row(note(7, c), 1), row(rest), row(rest), row(rest)});
    // Low pass for voice 1 at cutoff 0x10, then 0x08 more in each of 20 frames.
    b.tables[ftbl] = {{0x90, 0x01}, {0x00, 0x10}, {0x14, 0x08}, {0xFF, 0x00}};
    b.tables[wtbl] = {{0x21, 0x00}, {0xFF, 0x00}};
    b.instruments[0] = makeinstrument(0x00, 0xF0, 1, 0, 1);
    const Sides sides = convertboth(b.bytes());
    SongPlayer song(*sides.song, 0);
    FilePlayer file(*sides.px, 0, true);
    for (int f = 0; f < 22; ++f) {
        // The program's first two entries act in frame 0 and the sweep from frame 1: 0x10 << 3 =
        // 128 at first, (0x10 + 160) << 3 = 1408 from frame 20 on. Frame 21 shows that the sweep
        // has stopped.
        const int cutoff = (0x10 + 8 * std::min(f, 20)) << 3;
        for (const FrameState& got : {song.nextframe(), file.nextframe()}) {
            EXPECT_EQ(got.filter.cutoff, cutoff) << f;
            EXPECT_EQ(got.filter.mode, filtermode::lowpass);
            EXPECT_EQ(got.filter.routing, 1);
        }
    }
    // The sweep opens the filter: the signal grows louder frame by frame.
    SongPlayer again(*sides.song, 0);
    const std::vector<std::int16_t> s = render(again, 22);
    const auto energy = [&](int frame) {
        double sum = 0;
        for (int i = 0; i < samplesperframe; ++i) {
            const double v = s[static_cast<std::size_t>(frame * samplesperframe + i)];
            sum += v * v;
        }
        return sum;
    };
    // Frames 0 and 1 are left out, as the note is only starting there; the last pair is 19 and 20,
    // since the cutoff rises no further after that.
    for (int f = 2; f < 20; ++f) EXPECT_LT(energy(f), energy(f + 1)) << f;
    EXPECT_LT(energy(2) * 4, energy(20));
}

// Every frame of every song: gate, frequency, waveform and envelope alike; the number of
// voice frames whose pulse width or filter differ.
void expectalike(const std::string& name, const Sides& sides) {
    for (int s = 0; s < sides.songs; ++s) {
        SongPlayer song(*sides.song, s);
        FilePlayer file(*sides.px, s, true);
        const int frames = sourceplayframes(*sides.song, s);
        // The loop below steps both players by one count, so the lengths must agree first.
        ASSERT_EQ(frames, fileplayframes(*sides.px, s, true));
        // One bit for each kind of difference that fails the test. Pulse width and filter are left
        // out: effectsong, for one, sets a filter resonance, which the file does not have.
        constexpr unsigned held = 1u << static_cast<unsigned>(FrameDifference::gate) |
                                  1u << static_cast<unsigned>(FrameDifference::frequency) |
                                  1u << static_cast<unsigned>(FrameDifference::waveform) |
                                  1u << static_cast<unsigned>(FrameDifference::envelope);
        for (int f = 0; f < frames; ++f) {
            const FrameState x = song.nextframe();
            const FrameState& y = file.nextframe();
            for (int v = 0; v < chipvoices; ++v) {
                // ASSERT leaves this function at the first difference, which is where the two
                // sides part; later ones would mostly follow from it. The caller goes on with its
                // next song.
                ASSERT_EQ(framedifferencesof(x, y, v) & held, 0u)
                    << name << " song " << s + 1 << " voice " << v + 1 << " frame " << f;
            }
        }
    }
}

TEST(Players, SongsReportedAlikeWithoutWarningsPlayAlike) {
    expectalike("example", convertboth(examplesong()));
    {
        const Bytes bytes = effectsong();
        const Sides sides = convertboth(bytes);
        // The two checks before expectalike, no warning from the conversion and status 0 from
        // px2info, are the condition under which the sides are expected to play alike. For this
        // song a miss is a failure.
        ASSERT_EQ(sides.log.find("Warning:"), std::string::npos) << sides.log;
        ConversionRequest request;
        request.song = bytes;
        Px2InfoRequest info;
        const std::vector<std::uint8_t> file = convertsongfile(request).output;
        info.file = file;
        info.hassource = true;
        info.source = bytes;
        const Px2InfoResult report = runpx2info(info);
        ASSERT_EQ(report.status, 0) << report.out;
        expectalike("effects", sides);
    }
    int checked = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const GeneratedSong gen = generatedsong(seed, SongProfile::plain, '5');
        ConversionRequest request;
        request.song = gen.bytes;
        const ConversionResult converted = convertsongfile(request);
        // A generated song may fail to convert, give a warning or be reported as different; it is
        // then passed over, not failed, since the claim is only about songs that pass both checks.
        if (converted.status != 0 || converted.log.find("Warning:") != std::string::npos) continue;
        Px2InfoRequest info;
        info.file = converted.output;
        info.hassource = true;
        info.source = gen.bytes;
        if (runpx2info(info).status != 0) continue;
        expectalike(gen.name, convertboth(gen.bytes));
        ++checked;
    }
    // How many of the 40 seeds were compared goes into the test results as a property; it is not
    // asserted.
    RecordProperty("generated songs alike", checked);
}

TEST(Players, AnOctaveZeroNoteKeepsWhatSoundedBeforeInTheFile) {
    // Row 2 of tempo 6 (frame 12) is C-0: the song plays it, the file cannot.
    const Sides sides = convertboth(
        onevoice({row(note(4, c), 1), row(rest), row(note(0, c), 1), row(rest), row(rest)}).bytes());
    ASSERT_NE(sides.log.find("Warning: octave 0 note can not be played"), std::string::npos);
    SongPlayer song(*sides.song, 0);
    FilePlayer file(*sides.px, 0, true);
    for (int f = 0; f < 30; ++f) {
        const FrameState x = song.nextframe();
        const FrameState& y = file.nextframe();
        const bool same = x.voices[0].frequency == y.voices[0].frequency;
        // Both directions are checked: equal in frames 0 to 11, different in every frame from 12
        // to 29, the end of the five rows.
        EXPECT_EQ(same, f < 12) << f;
        if (f >= 12) {
            // Index 48 is C-4, the note of row 0, still sounding in the file.
            EXPECT_EQ(y.voices[0].frequency, notefrequency(48)) << f;
        }
    }
    // And in the samples: the same up to the note's frame, different in each frame after.
    SongPlayer songagain(*sides.song, 0);
    FilePlayer fileagain(*sides.px, 0, true);
    const std::vector<std::int16_t> played = render(songagain, 30), kept = render(fileagain, 30);
    for (int f = 0; f < 30; ++f) {
        const auto first = static_cast<std::ptrdiff_t>(f) * samplesperframe;
        EXPECT_EQ(std::equal(played.begin() + first, played.begin() + first + samplesperframe,
                             kept.begin() + first),
                  f < 12)
            << f;
    }
}

// ---- px2info --wav ----

int runpx2info(std::vector<std::string> args, std::string& err) {
    // args is a copy, so the program name can go in front. It must go in before the pointers are
    // taken, because an insertion moves the strings they point to.
    args.insert(args.begin(), "px2info");
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    ProgramOutput output;
    const int status = runpx2infoprogram(static_cast<int>(argv.size()), argv.data(), output);
    // Assigned and not appended, so a test can use one err for several runs and sees the last
    // run's messages.
    err = output.err;
    return status;
}

class Px2InfoWav : public ::testing::Test {
protected:
    void SetUp() override {
        writefile(song, examplesong());
        ConversionRequest request;
        const Bytes bytes = examplesong();
        request.song = bytes;
        writefile(file, convertsongfile(request).output);
    }
    // dir must stay declared before song and file: members are initialised in the order of
    // declaration, and both paths are made from it.
    TempDir dir;
    const std::string song = dir.path("example.kvs");
    const std::string file = dir.path("example.px2");
};

TEST_F(Px2InfoWav, WritesEachSongOfBothSidesAsLongAsTheReportCountsIt) {
    std::string err;
    EXPECT_EQ(runpx2info({"--source", song, "--wav", dir.path("out.wav"), file}, err), 0) << err;
    EXPECT_EQ(err, "");
    const auto px = readpxsong(readfile(file));
    const auto source = loadbytes(examplesong());
    for (int s = 1; s <= 3; ++s) {
        for (const RenderSide side : {RenderSide::song, RenderSide::file}) {
            const Bytes wav = readfile(wavname(dir.path("out.wav"), s, 3, side));
            const int frames = side == RenderSide::song ? sourceplayframes(*source, s - 1)
                                                     : fileplayframes(*px->px, s - 1, true);
            // Two bytes for each 16-bit sample. ASSERT, because the comparison below reads a
            // header's length from wav and needs those bytes to be there.
            ASSERT_EQ(wav.size(), wavheadersize + static_cast<std::size_t>(frames) * samplesperframe * 2);
            const WavHeader header = wavheader(static_cast<std::uint32_t>(frames * samplesperframe));
            EXPECT_TRUE(std::equal(header.begin(), header.end(), wav.begin()));
        }
    }
    // The file's render alone, and the names of a file of one song.
    EXPECT_EQ(wavname("a/b.c/out.wav", 1, 1, RenderSide::song), "a/b.c/out-song.wav");
    // With one song the name has no number, and with several it has. The dot in the folder b.c is
    // not taken for an extension, and a name without an extension gets none.
    EXPECT_EQ(wavname("out", 2, 3, RenderSide::file), "out-2-file");
    // Without --source there is no song side to render. The option may also follow FILE.
    EXPECT_EQ(runpx2info({file, "--wav", dir.path("alone.wav")}, err), 0) << err;
    EXPECT_TRUE(fileexists(dir.path("alone-1-file.wav")));
    EXPECT_FALSE(fileexists(dir.path("alone-1-song.wav")));
}

TEST_F(Px2InfoWav, ARenderIsCutAtTenMinutesSayingSo) {
    // Four plays of a pattern of 128 rows at tempo 60: 30,720 frames, past the 30,000 of 10
    // minutes.
    std::vector<PatternRow> rows(128, row(rest));
    rows.front() = row(note(4, c), 1);
    SongBuilder b = onevoice(rows, 60);
    // onevoice has already added a song that plays the pattern once. It is removed so that the
    // long one is the only song, which is why the WAV names below carry no number.
    b.songs.clear();
    b.addsong({0, 0, 0, 0}, {1}, {1});
    const std::string longsong = dir.path("long.kvs"), longfile = dir.path("long.px2");
    writefile(longsong, b.bytes());
    ConversionRequest request;
    const Bytes bytes = b.bytes();
    request.song = bytes;
    writefile(longfile, convertsongfile(request).output);
    std::string err;
    // Cutting a render is told on the error output but is no failure: the status stays 0.
    EXPECT_EQ(runpx2info({"--source", longsong, "--wav", dir.path("long.wav"), longfile}, err), 0);
    EXPECT_EQ(err, "px2info: " + dir.path("long-song.wav") +
                       " holds the first 10 minutes of the 30720 frames the song plays\n"
                       "px2info: " + dir.path("long-file.wav") +
                       " holds the first 10 minutes of the 30720 frames the song plays\n");
    for (const char* name : {"long-song.wav", "long-file.wav"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.path(name).c_str(), &st), 0);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), wavheadersize + std::size_t{30000} * samplesperframe * 2);
    }
}

TEST_F(Px2InfoWav, FatalPathsSayWhyAndWriteNothing) {
    // The link makes the WAV name of song 2 lead to the source song itself. The case below expects
    // even song 1's WAV to be absent, so the names must all be checked before the first one is
    // written.
    ASSERT_EQ(::symlink(song.c_str(), dir.path("x-2-song.wav").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.path("ro").c_str(), 0555), 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
        std::string unwritten;
    };
    const std::vector<Case> cases = {
        {{"--source", song, "--wav", dir.path("x.wav"), file},
         "px2info: the WAV of song 2, " + dir.path("x-2-song.wav") + ", would overwrite " + song + "\n",
         dir.path("x-1-song.wav")},
        {{"--source", song, "--wav", dir.path("y.wav")},
         "px2info: --wav renders FILE as it plays, beside SONG; it needs FILE\n", dir.path("y-song.wav")},
        {{"--source", song, "--wav=", file}, "px2info: --wav needs a file name (px2info --help)\n", ""},
    };
    std::string err;
    for (const Case& k : cases) {
        EXPECT_EQ(runpx2info(k.args, err), px2infotrouble);
        EXPECT_EQ(err, k.err);
        if (!k.unwritten.empty()) {
            EXPECT_FALSE(fileexists(k.unwritten)) << k.unwritten;
        }
    }
    // A name that cannot be a file, with the system's reason.
    EXPECT_EQ(runpx2info({"--source", song, "--wav", file + "/w.wav", file}, err), px2infotrouble);
    // A regular file stands where a folder is needed, so the first open fails, and the message
    // names song 1's WAV.
    EXPECT_EQ(err, "px2info: Could not open destination file " + file + "/w-1-song.wav: Not a directory\n");
    // A folder that takes no file; as root every folder takes one.
    if (::geteuid() != 0) {
        EXPECT_EQ(runpx2info({"--source", song, "--wav", dir.path("ro/z.wav"), file}, err), px2infotrouble);
        EXPECT_EQ(err, "px2info: Could not open destination file " + dir.path("ro/z-1-song.wav") +
                           ": Permission denied\n");
        EXPECT_FALSE(fileexists(dir.path("ro/z-1-song.wav")));
    }
}

} // namespace
} // namespace kv2px2
