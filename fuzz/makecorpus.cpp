// Writes the fuzzer's seed corpus into the directory given: songs of every file version that
// convert, and songs that end the run with each fatal message, all made by the song builder.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "songbuilder.h"
#include "v1builder.h"

using namespace kv2px2;

namespace {

constexpr int tempocmd = 15;
constexpr int adcmd = 5;
constexpr int vibratocmd = 4;
constexpr int slideupcmd = 1;

struct Seed {
    std::string name;
    Bytes bytes;
};

Instrument withvibrato(Instrument ins, int delay, int speed) {
    ins.vibdelay = static_cast<std::uint8_t>(delay);
    ins.speedptr() = static_cast<std::uint8_t>(speed);
    return ins;
}

// Instruments, all four tables, several songs, effects and tempo changes: most of each step.
SongBuilder richsong(char version) {
    SongBuilder b;
    b.version = version;
    b.tables[0] = {{0x41, 0x00}, {0x21, 0x80}, {0xff, 0x02}, {0x81, 0x30}, {0x41, 0x00},
                   {0xff, 0x00}};
    b.tables[1] = {{0x88, 0x00}, {0x20, 0x40}, {0xff, 0x02}};
    b.tables[2] = {{0x90, 0xf1}, {0x00, 0x40}, {0x10, 0x08}, {0xff, 0x00}};
    b.tables[3] = {{0x02, 0x30}, {0x00, 0x80}, {0x05, 0x10}};
    b.addinstrument(makeinstrument(0x09, 0x00, 1, 1, 1, 0, "lead"));
    b.addinstrument(withvibrato(makeinstrument(0x22, 0xa8, 4, 0, 0, 1, "vib"), 4, 1));
    b.addinstrument(makeinstrument(0x00, 0xf9, 4, 1, 0, 0, "bass"));
    b.addpattern({row(120, 1), row(189), row(122, 0, slideupcmd, 2), row(190), row(191),
                  row(124, 2, vibratocmd, 3), row(189, 0, adcmd, 0x33), row(126, 3, 3, 1)});
    b.addpattern({row(100, 3, tempocmd, 3), row(101), row(102, 0, 8, 2), row(103, 0, 9, 1),
                  row(104, 0, 10, 1), row(105, 0, 6, 0x8a), row(188), row(96)});
    b.addpattern({row(130, 2, tempocmd, 0x84), row(131), row(132, 1, 2, 3), row(133)});
    b.addsong({0x00, 0xd2, 0x01, 0xe3, 0x02}, {0x01, 0x02}, {0xe8, 0x02, 0x00});
    b.addsong({0x02}, {0x00, 0x00}, {0x01}, 1);
    return b;
}

// Tempo commands for all channels and for one, changes in the middle of another channel's
// row and patterns met at several tempos: the tracer's paths. No tempo goes below slowest:
// tempos 0 and 1 make rows of one frame, which neither program can store, and 2 rows that
// only kv2px2 can.
SongBuilder temposong(int slowest) {
    const auto all = [slowest](int tempo) { return std::max(tempo, slowest); };
    SongBuilder b;
    b.addinstrument(makeinstrument(0x09, 0x00, 0));
    b.addpattern({row(120, 1, tempocmd, 4), row(122), row(124, 0, tempocmd, 0x83), row(126)});
    b.addpattern({row(120, 0, tempocmd, all(0)), row(121), row(122, 0, tempocmd, 7), row(123)});
    b.addpattern({row(130), row(131, 1, tempocmd, 0x80 + all(1)), row(132),
                  row(133, 0, tempocmd, all(1))});
    b.addpattern({row(140, 0, tempocmd, 0x85), row(189), row(190), row(191)});
    b.addsong({0x00, 0x01, 0xd1, 0x00, 0x03}, {0x03, 0x02, 0x00}, {0x02, 0xe4, 0x03, 0x00});
    b.addsong({0x01, 0x03}, {0x00, 0x02}, {0x03, 0x03, 0x01}, 1);
    return b;
}

SongBuilder plainsong(char version) {
    SongBuilder b;
    b.version = version;
    b.tables[0] = {{0x41, 0x00}, {0xff, 0x00}};
    b.addinstrument(makeinstrument(0x09, 0x00, 1));
    b.addpattern({row(120, 1), row(124), row(189), row(127)});
    b.addsong({0x00}, {0x00}, {0x00});
    return b;
}

V1Builder v1song() {
    V1Builder b;
    V1Instrument& lead = b.instrument(1);
    lead.ad = 0x09;
    lead.s = 0x81;
    lead.v = 0x20;
    lead.lo = 0x08;
    lead.filter = 1;
    lead.name = "old lead";
    lead.wave = {{0x41, 0x00}, {0x21, 0x0c}, {0xff, 0x00}};
    b.instrument(2).wave = waveentries(3, 0x81, 0x10);
    // Old notes count from 0; 94 is key off and 95 a rest.
    b.addpattern({v1row(24, 1), v1row(26, 0, 1, 0x20), v1row(28, 2, 3, 4), v1row(30, 1, 0, 0x37),
                  v1row(94)});
    b.addpattern({v1row(4, 2), v1row(95), v1row(5, 1, 5, 1), v1row(6, 0, 7, 0), v1row(7, 0, 7, 0xf3),
                  v1row(8, 0, 4, 0x22), v1row(9, 0, 6, 0x10), v1row(10, 0, 2, 0x05)});
    b.addpattern({v1row(34)});
    b.filter[1] = {0x10, 0x20, 0x30, 0x40};
    return b;
}

// More different arpeggios than there are free instruments to clone: clones take the
// numbers above the highest instrument used.
V1Builder v1arpeggios() {
    V1Builder b;
    b.instrument(31).ad = 0x09;
    std::vector<Bytes> rows;
    for (int d = 1; d <= 40; ++d) rows.push_back(v1row(24, 31, 0, d));
    b.addpattern(rows);
    return b;
}

// count patterns of one note each, all played by song 0.
SongBuilder manypatterns(int count) {
    SongBuilder b = plainsong('5');
    b.patterns.clear();
    Bytes order;
    for (int p = 0; p < count; ++p) {
        b.addpattern({row(120)});
        order.push_back(static_cast<std::uint8_t>(p % 200));
    }
    b.songs.clear();
    b.addsong(order, {0x00}, {0x00});
    return b;
}

SongBuilder manysongs(int count) {
    SongBuilder b = plainsong('5');
    b.songs.clear();
    for (int s = 0; s < count; ++s) b.addsong({0x00}, {0x00}, {0x00});
    return b;
}

// The last free pattern number goes to the first copy; the second one finds none.
SongBuilder noroomforcopies() {
    SongBuilder b = manypatterns(127);
    b.patterns[1] = {row(120, 0, tempocmd, 3), row(255)};
    b.patterns[2] = {row(120, 0, tempocmd, 4), row(255)};
    b.songs.clear();
    b.addsong({0x01, 0x00, 0x02, 0x00}, {0x00}, {0x00});
    return b;
}

// 15 × 16 repeated entries and 9 more: 259 bytes of track data in one song.
SongBuilder longtrackdata() {
    SongBuilder b = plainsong('5');
    Bytes list;
    for (int i = 0; i < 15; ++i) list.insert(list.end(), {0xdf, 0x00});
    list.insert(list.end(), {0xd8, 0x00});
    b.songs.clear();
    b.addsong(list, {0x00}, {0x00});
    return b;
}

// Every instrument's vibrato takes wave table entries of its own.
SongBuilder fullwavetable() {
    SongBuilder b = plainsong('5');
    b.tables[0] = waveentries(250, 0x41);
    b.tables[0].push_back({0xff, 0x00});
    for (int s = 1; s <= 20; ++s) b.tables[3].push_back({0x04, static_cast<std::uint8_t>(s)});
    b.instruments.clear();
    for (int n = 1; n <= 20; ++n) b.addinstrument(withvibrato(makeinstrument(0, 0, 1), 3, n));
    b.patterns[0].insert(b.patterns[0].begin(), row(120, 20)); // instruments are counted from rows
    return b;
}

// 63 instruments and 70 different attack/decay settings make more than 127 commands.
SongBuilder manycommands() {
    SongBuilder b = plainsong('5');
    b.instruments.clear();
    for (int n = 1; n <= 63; ++n) b.addinstrument(makeinstrument(n, n, 1));
    std::vector<PatternRow> rows{row(120, 63)}; // instruments are counted from rows
    for (int i = 0; i < 70; ++i) rows.push_back(row(120, 0, adcmd, 0x80 + i));
    b.patterns.clear();
    b.addpattern(rows);
    return b;
}

// Tempo 1 makes one-frame rows, shorter than either program can store.
SongBuilder shortduration() {
    SongBuilder b = plainsong('5');
    b.patterns.clear();
    b.addpattern({row(120, 1, tempocmd, 1), row(122), row(124)});
    return b;
}

// 128 rows of changing notes and effects pack into more than 192 bytes.
SongBuilder overfullpattern() {
    SongBuilder b = plainsong('5');
    std::vector<PatternRow> rows;
    for (int r = 0; r < 128; ++r) rows.push_back(row(100 + r % 60, 1 + r % 2, adcmd, r % 8));
    b.patterns.clear();
    b.addpattern(rows);
    return b;
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The count byte just after the three names.
Bytes withsongcount(int count) {
    Bytes bytes = plainsong('5').bytes();
    bytes[4 + 96] = static_cast<std::uint8_t>(count);
    return bytes;
}

std::vector<Seed> seeds() {
    std::vector<Seed> out;
    out.push_back({"v1", v1song().bytes()});
    out.push_back({"v1-arpeggios", v1arpeggios().bytes()});
    for (const char version : {'2', '3', '4', '5'}) {
        out.push_back({std::string("v") + version + "-plain", plainsong(version).bytes()});
        out.push_back({std::string("v") + version + "-rich", richsong(version).bytes()});
    }
    out.push_back({"v5-tempos", temposong(3).bytes()});
    // Appended bytes select the other maxdur values.
    for (int extra = 1; extra <= 3; ++extra) {
        Bytes bytes = richsong('5').bytes();
        bytes.insert(bytes.end(), static_cast<std::size_t>(extra), 0);
        out.push_back({"v5-rich-tail" + std::to_string(extra), bytes});
    }

    Bytes unknown = plainsong('5').bytes();
    unknown[3] = '6';
    out.push_back({"fatal-unknown-format", unknown});
    out.push_back({"fatal-truncated", cut(richsong('5').bytes(), 300)});
    out.push_back({"fatal-truncated-v1", cut(v1song().bytes(), 200)});
    out.push_back({"fatal-damaged-songs", withsongcount(33)});
    SongBuilder instruments = plainsong('5');
    instruments.instruments.assign(64, makeinstrument(0, 0, 1));
    out.push_back({"fatal-damaged-instruments", instruments.bytes()});
    SongBuilder nopatterns = plainsong('5');
    nopatterns.patterns.clear();
    Bytes patterns = nopatterns.bytes();
    patterns.back() = 209; // the pattern count is the last byte
    out.push_back({"fatal-damaged-patterns", patterns});
    SongBuilder rows = plainsong('5');
    rows.patterns[0].assign(130, row(120));
    out.push_back({"fatal-damaged-rows", rows.bytes()});
    out.push_back({"fatal-songs", manysongs(17).bytes()});
    out.push_back({"fatal-patterns", manypatterns(128).bytes()});
    out.push_back({"fatal-remapping", noroomforcopies().bytes()});
    out.push_back({"fatal-trackdata", longtrackdata().bytes()});
    out.push_back({"fatal-wavetable", fullwavetable().bytes()});
    out.push_back({"fatal-commands", manycommands().bytes()});
    out.push_back({"fatal-duration", shortduration().bytes()});
    out.push_back({"fatal-duration-tempos", temposong(0).bytes()});
    out.push_back({"fatal-pattern-size", overfullpattern().bytes()});
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: makecorpus <directory>\n");
        return 1;
    }
    std::filesystem::create_directories(argv[1]);
    for (const auto& seed : seeds()) writefile(std::string(argv[1]) + "/" + seed.name, seed.bytes);
    return 0;
}
