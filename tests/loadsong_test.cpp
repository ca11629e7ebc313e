/*
 * Checks how song files of versions 2 to 5 become a SourceSong, using files that SongBuilder
 * assembles or that a test then cuts or patches at a known offset. Failure tests go through
 * loaderror, which turns the thrown message into a string to compare whole; the others load the
 * bytes with loadbytes and read the fields of the song. Many expected values come from the cleared
 * song that lies under the file's data, since what a file does not supply keeps its cleared value.
 * The last tests use real files, where readsongfile fetches the bytes before loadsong parses them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "fatal.h"
#include "cli/songfile.h"
#include "convertsongfile.h"
#include "song/loadsong.h"
#include "song/sourcesong.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

// The tests hand over bytes directly, so this path matters for the text of the messages, which
// quote it.
const std::string songpath = "songs/in.kvs";

// The message loadsong ends with, or "" when the file loads.
std::string loaderror(const Bytes& bytes) {
    auto song = std::make_unique<SourceSong>();
    try {
        loadsong(*song, bytes, songpath);
    } catch (const FatalError& error) {
        // Only FatalError is turned into a message. Another exception type would escape and fail
        // the calling test, so it cannot pass for an expected load error.
        return error.what();
    }
    return "";
}

const std::string truncated = "Input song songs/in.kvs is truncated\n";
const std::string unknown = "Unknown song file format in songs/in.kvs\n";

// i counts from 0, while instrument pointers and pattern data count positions from 1 and use 0 for
// none. Position 1 is therefore entry 0 here.
TableEntry entry(const SourceSong& song, int t, int i) {
    return {song.ltable[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)],
            song.rtable[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)]};
}

// The bytes after the given ones are zero, so a comparison covers the whole list and also catches
// stray bytes behind the expected end. The copy has no bounds check; the list passed must fit an
// OrderList.
OrderList orderlist(std::initializer_list<std::uint8_t> bytes) {
    OrderList list{};
    std::copy(bytes.begin(), bytes.end(), list.begin());
    return list;
}

// ---- Magic and version dispatch ----

TEST(LoadSong, UnknownMagicOrShortFile) {
    // The rest of the file stays valid, so the four magic bytes are the sole reason for these
    // files to be refused.
    const Bytes body = SongBuilder{}.bytes();
    std::vector<Bytes> files = {{}, {'K'}, {'K', 'V', 'S'}};
    // KVS1 and KVS6 lie just outside the accepted digits, and the quote is the character after the
    // exclamation mark, which a test below expects to be recognised. The others vary the case or
    // one letter.
    for (const char* magic : {"KVS1", "KVS6", "KVS0", "KVS\"", "kvs5", "XVS5", "KVT5", "KVS "}) {
        Bytes file = body;
        std::copy(magic, magic + 4, file.begin());
        files.push_back(file);
    }
    for (const auto& file : files) EXPECT_EQ(loaderror(file), unknown) << file.size();
}

TEST(LoadSong, EveryKnownVersionLoads) {
    for (const char version : {'2', '3', '4', '5'}) {
        SongBuilder b;
        b.version = version;
        b.addsong({0}, {0}, {0}).addpattern({row(100)});
        EXPECT_EQ(loaderror(b.bytes()), "") << version;
    }
}

// ---- Truncation ----

struct Section {
    std::string name;
    std::size_t length;
};

// A song with every section present, and its layout worked out from the format by hand.
struct TruncationCase {
    Bytes file;
    std::vector<Section> sections;
};

// The sections must be listed in file order and with exact lengths, because the caller adds the
// lengths up to find where each one starts. Changing the song built here means changing the list
// as well.
TruncationCase fullsong(char version) {
    SongBuilder b;
    b.version = version;
    b.addsong({0}, {1}, {2});
    // The sixth value is a vibrato parameter in version 2 and a speed table position later, hence
    // 0x25 for one and 1 for the others.
    b.addinstrument(makeinstrument(0x11, 0x22, 1, 1, 1, version == '2' ? 0x25 : 1, "one"));
    b.addinstrument(makeinstrument(0x33, 0x44, 2));
    b.tables[wtbl] = {{0x41, 0}, {0xFF, 1}};
    b.tables[ptbl] = {{0x10, 0x20}};
    b.tables[ftbl] = {{0x90, 0x05}};
    b.tables[stbl] = {{0x01, 0x00}};
    b.addpattern({row(100, 1, 1, 0x40), row(189)});
    b.addpattern({row(101, 2)});

    std::vector<Section> s = {
        {"song name", 32}, {"author name", 32}, {"copyright", 32}, {"song count", 1}};
    for (const char* channel : {"0", "1", "2"}) {
        s.push_back({std::string("order list length of channel ") + channel, 1});
        // Three bytes for a list of one pattern: the pattern, the end marker 255 and the restart
        // position.
        s.push_back({std::string("order list of channel ") + channel, 3});
    }
    s.push_back({"instrument count", 1});
    // An instrument takes 25 bytes: nine single-byte fields and a name of 16.
    s.push_back({"instrument 1", 25});
    s.push_back({"instrument 2", 25});
    const std::vector<std::pair<std::string, std::size_t>> tablelens = {
        {"wave", 2}, {"pulse", 1}, {"filter", 1}, {"speed", 1}};
    // Version 2 files hold no speed table, not even a length byte for it, so the list stops after
    // the filter table.
    for (std::size_t t = 0; t < (version == '2' ? 3u : 4u); ++t) {
        s.push_back({tablelens[t].first + " table length", 1});
        // A table is stored as its whole left column followed by its whole right column, not as
        // pairs.
        s.push_back({tablelens[t].first + " table left column", tablelens[t].second});
        s.push_back({tablelens[t].first + " table right column", tablelens[t].second});
    }
    s.push_back({"pattern count", 1});
    s.push_back({"pattern 0 row count", 1});
    // A row takes 4 bytes and the builder appends an end row: two rows plus the end make 12 bytes,
    // and one row plus the end makes 8 below.
    s.push_back({"pattern 0 rows", 12});
    s.push_back({"pattern 1 row count", 1});
    s.push_back({"pattern 1 rows", 8});
    return {b.bytes(), s};
}

void expecttruncatedinsideeverysection(char version) {
    const auto c = fullsong(version);
    // The uncut file has to load first; otherwise a truncation message would say nothing about the
    // cut.
    ASSERT_EQ(loaderror(c.file), "");
    std::size_t start = 4; // after the magic
    for (const auto& section : c.sections) {
        // cut is the length that remains, so it runs from none of the section's bytes to all but
        // one. For the song name, which starts at 4, that is 4 to 35. The full length is the first
        // cut of the next section.
        for (std::size_t cut = start; cut < start + section.length; ++cut) {
            const Bytes part(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_EQ(loaderror(part), truncated)
                << "version " << version << ", cut at " << cut << " in " << section.name;
        }
        start += section.length;
    }
    // Without this check, a section missing from the end of the list would simply go untested. For
    // version 5 the lengths and the magic add up to 201 bytes, for version 2 to 198.
    EXPECT_EQ(start, c.file.size()) << "the layout covers the whole file";
}

TEST(LoadSong, TruncatedInsideEverySectionVersion5) {
    expecttruncatedinsideeverysection('5');
}
TEST(LoadSong, TruncatedInsideEverySectionVersion3) {
    expecttruncatedinsideeverysection('3');
}
TEST(LoadSong, TruncatedInsideEverySectionVersion2) {
    expecttruncatedinsideeverysection('2');
}

// Four bytes are enough to recognise the format, so the complaint is about the missing body. With
// three bytes or fewer the format itself is unknown, as tested above.
TEST(LoadSong, OnlyTheMagicIsTruncatedNotUnknown) {
    for (const char* magic : {"KVS2", "KVS3", "KVS4", "KVS5", "KVS!"}) {
        EXPECT_EQ(loaderror(Bytes(magic, magic + 4)), truncated) << magic;
    }
}

TEST(LoadSong, TruncatedInsideALongOrderListAndARowOfTheLastPattern) {
    SongBuilder b;
    b.addsong(Bytes(200, 5), {1}, {2});
    b.addpattern({row(100)});
    const Bytes file = b.bytes();
    ASSERT_EQ(loaderror(file), "");
    // Song count at 100, channel 0's length at 101, its 202 bytes from 102 on.
    EXPECT_EQ(loaderror(Bytes(file.begin(), file.begin() + 200)), truncated);
    // The last byte belongs to the end row of the only pattern, so this also shows that the end
    // row must be complete.
    EXPECT_EQ(loaderror(Bytes(file.begin(), file.end() - 1)), truncated);
}

// ---- Damaged counts ----

struct DamagedCase {
    // Names the case in a failure; message holds just the part of the error text that differs
    // between cases.
    std::string what;
    SongBuilder builder;
    std::string message;
};

// The cases go one past each limit, and for songs and rows also to 255, the largest value a count
// byte can hold. The songs are complete, so that nothing but the count can be at fault.
std::vector<DamagedCase> damagedcases(char version) {
    std::vector<DamagedCase> cases;
    const auto base = [version] {
        SongBuilder b;
        b.version = version;
        return b;
    };
    {
        auto b = base();
        for (int s = 0; s < 33; ++s) b.addsong({0}, {1}, {2});
        cases.push_back({"33 songs", b, "33 songs, at most 32 are possible"});
    }
    {
        auto b = base();
        for (int s = 0; s < 255; ++s) b.addsong({0}, {1}, {2});
        cases.push_back({"255 songs", b, "255 songs, at most 32 are possible"});
    }
    {
        auto b = base().addsong({0}, {1}, {2});
        // The limit is 63 because instrument 0 is not stored in the file; the stored ones are
        // numbered from 1.
        for (int n = 0; n < 64; ++n) b.addinstrument(makeinstrument(0, 0, 0));
        cases.push_back({"64 instruments", b, "64 instruments, at most 63 are possible"});
    }
    {
        auto b = base().addsong({0}, {1}, {2});
        // A pattern without rows still gets its end row, so these patterns are valid and their
        // number alone is refused.
        for (int p = 0; p < 209; ++p) b.addpattern({});
        cases.push_back({"209 patterns", b, "209 patterns, at most 208 are possible"});
    }
    {
        auto b = base().addsong({0}, {1}, {2});
        b.addpattern({row(100)});
        // The end row counts as well: 129 rows plus the end make 130. The good pattern before it
        // shows that the message numbers patterns from 0.
        b.addpattern(std::vector<PatternRow>(129, row(189)));
        cases.push_back({"130 rows", b, "pattern 1 has 130 rows, at most 129 are possible"});
    }
    {
        auto b = base().addsong({0}, {1}, {2});
        b.addpattern(std::vector<PatternRow>(254, row(189)));
        cases.push_back({"255 rows", b, "pattern 0 has 255 rows, at most 129 are possible"});
    }
    return cases;
}

TEST(LoadSong, CountsBeyondTheModelAreDamaged) {
    for (const char version : {'2', '3', '5'}) {
        for (const auto& c : damagedcases(version)) {
            EXPECT_EQ(loaderror(c.builder.bytes()),
                      "Input song songs/in.kvs is damaged: " + c.message + "\n")
                << "version " << version << ", " << c.what;
        }
    }
}

TEST(LoadSong, DamagedCountIsReportedBeforeTheMissingRest) {
    Bytes file = SongBuilder{}.bytes();
    // Keeps the magic, the three names and the song count at offset 100, and nothing after them.
    // The count has to be checked before any order list is read, or the message would be about
    // truncation.
    file.resize(101);
    file[100] = 40;
    EXPECT_EQ(loaderror(file),
              "Input song songs/in.kvs is damaged: 40 songs, at most 32 are possible\n");
}

void expectloadsatcapacity(char version) {
    SongBuilder b;
    b.version = version;
    for (int s = 0; s < 32; ++s) {
        // The fourth argument is the restart position, different for each song, so a list that
        // lands in the wrong song shows up. The pattern numbers run from 0 to 95.
        b.addsong({static_cast<std::uint8_t>(s)}, {static_cast<std::uint8_t>(s + 32)},
                  {static_cast<std::uint8_t>(s + 64)}, s);
    }
    for (int n = 1; n <= 63; ++n) {
        b.addinstrument(makeinstrument(n, 0xF0, n, 0, 0, 0, "ins" + std::to_string(n)));
    }
    // Notes run from 96 to 188, staying below the rest value 189 that fills cleared rows. Pattern
    // 207 gets note 117 and instrument 15.
    for (int p = 0; p < 208; ++p) b.addpattern({row(96 + p % 93, p % 64)});
    // Pattern 5 fills all 129 row slots, its end marker in the last one.
    std::vector<PatternRow> full;
    for (int r = 0; r < 128; ++r) full.push_back(row(100, 0, 0, r));
    // Set directly because addpattern would append a plain end row, and this end row carries its
    // own instrument, command and data to prove that the last slot is read in full.
    b.patterns[5] = full;
    b.patterns[5].push_back(row(255, 1, 7, 3));

    auto song = loadbytes(b.bytes(), songpath);
    EXPECT_EQ(song->highestusedsong, 31);
    EXPECT_EQ(song->songorder[31][0], orderlist({31, 255, 31}));
    EXPECT_EQ(song->songorder[31][2], orderlist({95, 255, 31}));
    EXPECT_EQ(song->instr[63].ad, 63);
    EXPECT_EQ(song->instr[63].waveptr(), 63);
    EXPECT_EQ(song->instr[63].name[4], '3');
    EXPECT_EQ(song->pattern[207][0], row(96 + 207 % 93, 207 % 64));
    EXPECT_EQ(song->pattern[207][1], row(255));
    EXPECT_EQ(song->pattern[5][127], row(100, 0, 0, 127));
    EXPECT_EQ(song->pattern[5][128], row(255, 1, 7, 3));
    // The order lists reach no further than pattern 95, so the unplayed but filled patterns are
    // what raises this to 207.
    EXPECT_EQ(song->highestusedpatt, 207);
    EXPECT_EQ(song->highestusedinstr, 63);
}

TEST(LoadSong, CountsAtCapacityLoadVersion5) {
    expectloadsatcapacity('5');
}
// The same expectations hold although version 2 converts speed data: the rows use commands 0 and
// 7, which are not converted, and the instruments have a vibrato parameter of 0.
TEST(LoadSong, CountsAtCapacityLoadVersion2) {
    expectloadsatcapacity('2');
}

// ---- Common start ----

TEST(LoadSong, NamesAreCarriedAsRawBytes) {
    SongBuilder b;
    // Fills the whole field and leaves no room for a terminating zero, so the name must be copied
    // by length.
    b.songname = std::string(32, 'N');
    b.authorname = "au";
    b.copyrightname = std::string("c\xff", 2);
    const auto song = loadbytes(b.bytes());
    std::array<std::uint8_t, 32> allN{};
    allN.fill('N');
    EXPECT_EQ(song->songname, allN);
    EXPECT_EQ(song->authorname[0], 'a');
    EXPECT_EQ(song->authorname[1], 'u');
    EXPECT_EQ(song->authorname[2], 0);
    EXPECT_EQ(song->copyrightname[1], 0xFF);
}

TEST(LoadSong, OneSongLeavesTheOthersEmpty) {
    SongBuilder b;
    b.addsong({0}, {1}, {2});
    const auto song = loadbytes(b.bytes());
    EXPECT_EQ(song->highestusedsong, 0);
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(song->songorder[0][c], orderlist({static_cast<std::uint8_t>(c), 255, 0}));
    }
    // Cleared songs after the first hold the end marker at once, unlike song 0, whose cleared
    // lists play patterns 0, 1 and 2.
    for (std::size_t s = 1; s < 32; ++s) {
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(song->songorder[s][c], orderlist({255}));
    }
}

TEST(LoadSong, NoSongsKeepsTheClearedFirstSong) {
    SongBuilder b;
    b.addinstrument(makeinstrument(0x12, 0x34, 1));
    b.addpattern({row(100, 1)});
    const auto song = loadbytes(b.bytes());
    // -1 stands for no song in the file, even though song 0 still holds its cleared order lists.
    EXPECT_EQ(song->highestusedsong, -1);
    EXPECT_EQ(song->songorder[0][0], orderlist({0, 255, 0}));
    EXPECT_EQ(song->songorder[0][1], orderlist({1, 255, 0}));
    EXPECT_EQ(song->songorder[0][2], orderlist({2, 255, 0}));
    // The body after the empty order lists is read from the right place.
    EXPECT_EQ(song->instr[1].ad, 0x12);
    EXPECT_EQ(song->pattern[0][0], row(100, 1));
    // Only pattern 0 is stored; the 2 comes from the cleared order list of the third channel.
    // Patterns named in an order list count as used.
    EXPECT_EQ(song->highestusedpatt, 2);
}

TEST(LoadSong, OrderListBytesTheFileDoesNotSupplyKeepTheirClearedValues) {
    SongBuilder b;
    // Written to songs directly, since addsong would append the end marker and restart byte that
    // some of these lists leave out. The third list has 256 bytes, with its end marker at 254 and
    // its restart at 255.
    std::array<Bytes, 3> first = {Bytes{7}, Bytes{1, 255, 0}, Bytes(256, 3)};
    first[2][254] = 255;
    first[2][255] = 9;
    std::array<Bytes, 3> second = {Bytes{4}, Bytes{5, 255}, Bytes{6, 255, 0, 77}};
    b.songs = {first, second};
    const auto song = loadbytes(b.bytes());
    EXPECT_EQ(song->songorder[0][0], orderlist({7, 255, 0})); // byte 1 kept the cleared end
    EXPECT_EQ(song->songorder[0][1], orderlist({1, 255, 0}));
    EXPECT_EQ(song->songorder[0][2][253], 3);
    EXPECT_EQ(song->songorder[0][2][254], 255);
    EXPECT_EQ(song->songorder[0][2][255], 9);
    EXPECT_EQ(song->songorder[1][0], orderlist({4})); // over the cleared end marker
    EXPECT_EQ(song->songorder[1][1], orderlist({5, 255}));
    EXPECT_EQ(song->songorder[1][2], orderlist({6, 255, 0, 77}));
    EXPECT_EQ(song->songorder[2][0], orderlist({255}));
}

// ---- Instruments ----

// A file with no songs and one instrument whose 25 bytes are 1 to 25; the instrument count
// is at offset 101.
Bytes numberedinstrument(char version) {
    SongBuilder b;
    b.version = version;
    b.addinstrument(makeinstrument(0, 0, 0));
    Bytes file = b.bytes();
    // Guards the offsets below: with no songs, the instrument count follows the song count at 100,
    // and the 25 instrument bytes fill 102 to 126.
    EXPECT_EQ(file[101], 1);
    std::iota(file.begin() + 102, file.begin() + 127, std::uint8_t{1});
    return file;
}

TEST(LoadSong, InstrumentFieldOrderVersions3To5) {
    // The flag upgrade of versions 3 and 4 does not show here, because a firstwave of 9 has bit 7
    // clear and is not zero.
    for (const char version : {'3', '4', '5'}) {
        const auto song = loadbytes(numberedinstrument(version));
        const auto& ins = song->instr[1];
        EXPECT_EQ(ins.ad, 1);
        EXPECT_EQ(ins.sr, 2);
        EXPECT_EQ(ins.ptr, (std::array<std::uint8_t, 4>{3, 4, 5, 6}));
        EXPECT_EQ(ins.vibdelay, 7);
        EXPECT_EQ(ins.gatetimer, 8);
        EXPECT_EQ(ins.firstwave, 9);
        EXPECT_EQ(ins.name[0], 10);
        EXPECT_EQ(ins.name[15], 25);
    }
}

TEST(LoadSong, InstrumentFieldOrderVersion2) {
    const auto song = loadbytes(numberedinstrument('2'));
    const auto& ins = song->instr[1];
    EXPECT_EQ(ins.ad, 1);
    EXPECT_EQ(ins.sr, 2);
    EXPECT_EQ(ins.waveptr(), 3);
    EXPECT_EQ(ins.pulseptr(), 4);
    EXPECT_EQ(ins.filtptr(), 5);
    // In version 2 the delay comes before the vibrato parameter, while later versions store the
    // speed pointer first. Reading one order for both would swap 6 and 7.
    EXPECT_EQ(ins.vibdelay, 6);
    // The vibrato parameter 7 becomes the speed table entry (0, 0x70) at position 1.
    EXPECT_EQ(ins.speedptr(), 1);
    EXPECT_EQ(entry(*song, stbl, 0), (TableEntry{0x00, 0x70}));
    EXPECT_EQ(ins.gatetimer, 8);
    EXPECT_EQ(ins.firstwave, 9);
    EXPECT_EQ(ins.name[0], 10);
    EXPECT_EQ(ins.name[15], 25);
}

TEST(LoadSong, InstrumentsNotStoredKeepTheirClearedValues) {
    for (const char version : {'2', '4', '5'}) {
        SongBuilder b;
        b.version = version;
        b.addinstrument(makeinstrument(1, 2, 3)).addinstrument(makeinstrument(4, 5, 6));
        const auto song = loadbytes(b.bytes());
        EXPECT_EQ(song->instr[2].ad, 4);
        for (std::size_t n = 3; n < maxinstr; ++n) {
            EXPECT_EQ(song->instr[n].ad, 0);
            EXPECT_EQ(song->instr[n].gatetimer, 2) << version << " instrument " << n;
            EXPECT_EQ(song->instr[n].firstwave, 9) << version << " instrument " << n;
        }
        // The flag upgrade must pass over instrument 0: its firstwave of 0 would otherwise set bit
        // 6 of the gate timer in versions 2 and 4.
        EXPECT_EQ(song->instr[0].gatetimer, 0);
        EXPECT_EQ(song->instr[0].firstwave, 0);
    }
}

// ---- Tables ----

TEST(LoadSong, TablesWithEmptyAndFullLengths) {
    SongBuilder b;
    b.version = '4'; // reads like version 5, and pulse entries are kept
    for (int i = 0; i < 255; ++i) {
        // The two columns run in opposite directions, so swapped or shifted columns are noticed.
        // The last entry is (254, 0).
        b.tables[ptbl].push_back(
            {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(254 - i)});
    }
    b.tables[ftbl] = {{0x80, 0x01}, {0x00, 0x02}};
    b.tables[stbl] = {{0x01, 0x00}};
    b.addpattern({row(100, 3)});
    const auto song = loadbytes(b.bytes());
    EXPECT_EQ(song->tbllen, (std::array<int, 4>{0, 255, 2, 1}));
    EXPECT_EQ(entry(*song, wtbl, 0), (TableEntry{0, 0}));
    EXPECT_EQ(entry(*song, ptbl, 0), (TableEntry{0, 254}));
    EXPECT_EQ(entry(*song, ptbl, 254), (TableEntry{254, 0}));
    EXPECT_EQ(entry(*song, ftbl, 0), (TableEntry{0x80, 0x01}));
    EXPECT_EQ(entry(*song, ftbl, 1), (TableEntry{0x00, 0x02}));
    EXPECT_EQ(entry(*song, ftbl, 2), (TableEntry{0, 0}));
    EXPECT_EQ(entry(*song, stbl, 0), (TableEntry{0x01, 0x00}));
    // The pattern follows the tables in the file, so it reads correctly only if every table took
    // up its exact length.
    EXPECT_EQ(song->pattern[0][0], row(100, 3));
}

TEST(LoadSong, Version2HasThreeTablesAndNoSpeedTableLength) {
    SongBuilder b;
    b.version = '2';
    b.tables[wtbl] = {{0x41, 0x00}};
    b.tables[ftbl] = {{0x90, 0x10}, {0xFF, 0x00}, {0x00, 0x05}};
    b.tables[stbl] = {{0x55, 0x66}}; // not written for version 2
    b.addpattern({row(100, 2)});
    const auto song = loadbytes(b.bytes());
    EXPECT_EQ(song->tbllen, (std::array<int, 4>{1, 0, 3, 0}));
    EXPECT_EQ(entry(*song, wtbl, 0), (TableEntry{0x41, 0x00}));
    EXPECT_EQ(entry(*song, ftbl, 2), (TableEntry{0x00, 0x05}));
    EXPECT_EQ(entry(*song, stbl, 0), (TableEntry{0, 0}));
    // A loader that expected a fourth table length here would take the pattern count for it and
    // misread this row.
    EXPECT_EQ(song->pattern[0][0], row(100, 2));
}

// ---- Patterns ----

TEST(LoadSong, PatternRowsTheFileDoesNotSupplyStayCleared) {
    SongBuilder b;
    b.addpattern({row(100, 1), row(189, 0, 1, 2)}); // R = 3
    b.patterns.push_back({row(255)});               // R = 1: no rows at all
    b.patterns.push_back({});                       // R = 0: the cleared pattern
    b.patterns.push_back({row(110), row(111)});     // R = 2 without an end row
    // A cleared pattern has rests (189) in rows 0 to 63 and the end marker in row 64. Stored rows
    // overwrite it from the top, so in a short pattern the old end marker is still found at row
    // 64.
    const auto song = loadbytes(b.bytes());
    EXPECT_EQ(song->pattern[0][1], row(189, 0, 1, 2));
    EXPECT_EQ(song->pattern[0][2], row(255));
    EXPECT_EQ(song->pattern[0][3], row(189));
    EXPECT_EQ(song->pattern[0][64], row(255));
    EXPECT_EQ(song->pattern[1][0], row(255));
    EXPECT_EQ(song->pattern[1][1], row(189));
    EXPECT_EQ(song->pattern[2][0], row(189));
    EXPECT_EQ(song->pattern[2][64], row(255));
    EXPECT_EQ(song->pattern[3][1], row(111));
    EXPECT_EQ(song->pattern[3][2], row(189));
    EXPECT_EQ(song->pattern[3][64], row(255));
    EXPECT_EQ(song->pattern[207][0], row(189));
    // Pattern 3 counts because it holds notes, although the cleared song plays only 0 to 2.
    // Cleared patterns such as 207 do not count.
    EXPECT_EQ(song->highestusedpatt, 3);
}

TEST(LoadSong, EmptyPatternsDoNotCountAsUsed) {
    SongBuilder b;
    b.addsong({0}, {0}, {0});
    b.addpattern({row(100)});
    // The end row carries instrument 9, which must not raise the highest used instrument either.
    for (int p = 1; p < 10; ++p) b.patterns.push_back({row(255, 9, 9, 9)});
    const auto song = loadbytes(b.bytes());
    EXPECT_EQ(song->highestusedpatt, 0);
    EXPECT_EQ(song->highestusedinstr, 0);
}

// ---- Version 2 speed parameters ----

TEST(LoadSong, Version2SpeedParametersBecomeSharedSpeedTableEntries) {
    SongBuilder b;
    b.version = '2';
    // Instruments are converted before patterns, so they take the first positions. 0x25 becomes
    // (2, 0x50) and is shared, and 0 gets no entry. In 0x9A bit 7 moves to bit 3 of the right
    // byte: bits 4 to 6 give 1, and 0xA0 plus 8 gives 0xA8.
    for (const int vib : {0x25, 0, 0x25, 0x9A}) b.addinstrument(makeinstrument(0, 0, 0, 0, 0, vib));
    b.addpattern({
        row(100, 1, 1, 0x40),  // slide: (1, 0x00)
        row(189, 0, 4, 0x25),  // vibrato: shares the instruments' (2, 0x50)
        row(189, 0, 4, 0x40),  // vibrato: (4, 0x00)
        row(189, 0, 14, 0x9A), // (9, 0x0A)
        row(189, 0, 5, 0x40),  // not a speed command
        row(189, 0, 4, 0),     // none
        row(189, 0, 2, 0x40),  // shares (1, 0x00)
        row(189, 0, 0, 0x40),  // no command
        row(189, 0, 13, 0x25), // not a speed command
    });
    // The stored row after the end marker is converted as well.
    b.patterns.push_back({row(189, 0, 3, 0xFF), row(255), row(189, 0, 1, 0x80)});
    b.addpattern({row(189, 0, 14, 0x25)}); // (2, 0x05), not the vibrato pair
    const auto song = loadbytes(b.bytes());

    // Entries stand in order of first use. A slide speed is multiplied by four and split into high
    // and low byte: 0x40 gives 0x0100, thus (1, 0x00), and 0xFF gives 0x03FC.
    const std::vector<TableEntry> expected = {{0x02, 0x50}, {0x01, 0xA8}, {0x01, 0x00},
                                              {0x04, 0x00}, {0x09, 0x0A}, {0x03, 0xFC},
                                              {0x02, 0x00}, {0x02, 0x05}, {0x00, 0x00}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entry(*song, stbl, static_cast<int>(i)), expected[i]) << "entry " << i;
    }
    // The table length stays 0 although eight entries are filled, so for version 2 it does not
    // tell how many entries are in use.
    EXPECT_EQ(song->tbllen[stbl], 0);

    EXPECT_EQ(song->instr[1].speedptr(), 1);
    EXPECT_EQ(song->instr[2].speedptr(), 0);
    EXPECT_EQ(song->instr[3].speedptr(), 1);
    EXPECT_EQ(song->instr[4].speedptr(), 2);

    // The data byte of a speed command becomes the position of its entry. Rows 4, 7 and 8 hold
    // other commands and keep their bytes, and a speed of 0 stays 0.
    const std::vector<int> data = {3, 1, 4, 5, 0x40, 0, 3, 0x40, 0x25};
    for (std::size_t r = 0; r < data.size(); ++r) {
        EXPECT_EQ(song->pattern[0][r][rowdata], data[r]) << "row " << r;
        EXPECT_EQ(song->pattern[0][r][rowcommand], b.patterns[0][r][rowcommand]);
    }
    EXPECT_EQ(song->pattern[1][0][rowdata], 6);
    EXPECT_EQ(song->pattern[1][2][rowdata], 7);
    EXPECT_EQ(song->pattern[2][0][rowdata], 8);
}

TEST(LoadSong, Version3To5KeepSpeedDataAsStored) {
    SongBuilder b;
    b.version = '3';
    b.addinstrument(makeinstrument(0, 0, 0, 0, 0, 0x25));
    b.addpattern({row(100, 1, 1, 0x40), row(189, 0, 4, 0x25)});
    const auto song = loadbytes(b.bytes());
    EXPECT_EQ(song->instr[1].speedptr(), 0x25);
    EXPECT_EQ(song->pattern[0][0][rowdata], 0x40);
    EXPECT_EQ(song->pattern[0][1][rowdata], 0x25);
    // The speed table stays empty: 0x25 and 0x40 are already positions in these versions and are
    // not turned into entries.
    EXPECT_EQ(entry(*song, stbl, 0), (TableEntry{0, 0}));
}

TEST(LoadSong, Version2FullSpeedTableStoresNone) {
    SongBuilder b;
    b.version = '2';
    // Slide speeds 1 to 255 fill all 255 entries with distinct pairs.
    std::vector<PatternRow> first;
    // Speed v ends up at position v, since four times v differs for each. They are split over two
    // patterns because a pattern has room for 128 rows and its end.
    for (int v = 1; v <= 128; ++v) first.push_back(row(189, 0, 1, v));
    std::vector<PatternRow> second;
    for (int v = 129; v <= 255; ++v) second.push_back(row(189, 0, 1, v));
    b.addpattern(first).addpattern(second);
    // (4, 0x50) lies beyond every slide speed, so it finds no room; (2, 0) is there.
    b.addpattern({row(189, 0, 4, 0x45), row(189, 0, 3, 0x80)});
    const auto song = loadbytes(b.bytes());
    EXPECT_EQ(song->pattern[0][0][rowdata], 1);
    EXPECT_EQ(song->pattern[0][127][rowdata], 128);
    EXPECT_EQ(song->pattern[1][126][rowdata], 255); // entry 254, the last one
    EXPECT_EQ(entry(*song, stbl, 254), (TableEntry{0x03, 0xFC}));
    EXPECT_EQ(song->pattern[2][0][rowdata], 0);
    // An existing pair is looked up before room is sought, so 0x80, which is 0x0200 when
    // multiplied, still finds position 128 in the full table.
    EXPECT_EQ(song->pattern[2][1][rowdata], 128);
}

// ---- Upgrades after reading ----

struct PulseCase {
    // An entry with a left byte of 0x80 or more keeps its right byte: (0x90, 0x30) stays as it is,
    // while (0x10, 0x30) becomes (0x10, 0x60).
    TableEntry stored;
    // The right byte after the upgrade. 0xF0 is -16 and doubles to -32, or 0xE0; 0x50 is 80 and
    // would give 160, so it stops at 127, or 0x7F.
    std::uint8_t doubled;
};

// Right bytes read as signed speeds, doubled and limited to -128 to 127.
const PulseCase pulsecases[] = {
    {{0x10, 0x30}, 0x60}, {{0x10, 0x50}, 0x7F}, {{0x10, 0xF0}, 0xE0}, {{0x10, 0xC0}, 0x80},
    {{0x10, 0xA0}, 0x80}, {{0x90, 0x30}, 0x30}, {{0x10, 0x00}, 0x00}, {{0x7F, 0x01}, 0x02},
    {{0x80, 0x01}, 0x01}, {{0x00, 0x3F}, 0x7E}, {{0x00, 0x40}, 0x7F}, {{0x00, 0xBF}, 0x80},
    {{0x00, 0xFF}, 0xFE}, {{0xFF, 0xFF}, 0xFF}, {{0x00, 0x7F}, 0x7F}, {{0x00, 0x80}, 0x80},
};

struct FlagCase {
    // The upgrade moves bit 7 of firstwave to bit 7 of the gate timer and sets bit 6 there if the
    // remaining firstwave is zero. Thus 0x89 with 0x02 becomes 0x09 with 0x82, and 0x80 with 0x02
    // becomes 0x00 with 0xC2.
    std::uint8_t firstwave;
    std::uint8_t gatetimer;
    std::uint8_t upgradedfirstwave;
    std::uint8_t upgradedgatetimer;
};

const FlagCase flagcases[] = {
    {0x89, 0x02, 0x09, 0x82}, {0x80, 0x02, 0x00, 0xC2}, {0x00, 0x02, 0x00, 0x42},
    {0x09, 0x02, 0x09, 0x02}, {0x00, 0xC0, 0x00, 0xC0}, {0xFF, 0x3F, 0x7F, 0xBF},
};

std::unique_ptr<SourceSong> upgradefixture(char version) {
    SongBuilder b;
    b.version = version;
    // Stored in case order, so pulse entry i belongs to case i, and flag case i to instrument i +
    // 1. The checks rely on both.
    for (const auto& c : pulsecases) b.tables[ptbl].push_back(c.stored);
    const auto flagged = [](const FlagCase& c) {
        auto ins = makeinstrument(0, 0, 0);
        ins.firstwave = c.firstwave;
        ins.gatetimer = c.gatetimer;
        return ins;
    };
    for (const auto& c : flagcases) b.addinstrument(flagged(c));
    // Instrument 63, the last one, gets the upgrade too.
    while (b.instruments.size() < 62) b.addinstrument(makeinstrument(0, 0, 0));
    b.addinstrument(flagged(flagcases[1]));
    return loadbytes(b.bytes());
}

TEST(LoadSong, UpgradesByVersion) {
    struct {
        char version;
        bool doubling;
        bool flags;
    } const versions[] = {
        {'2', true, true}, {'3', true, true}, {'4', false, true}, {'5', false, false}};
    for (const auto& v : versions) {
        SCOPED_TRACE(std::string("version ") + v.version);
        const auto song = upgradefixture(v.version);
        for (std::size_t i = 0; i < std::size(pulsecases); ++i) {
            const auto& c = pulsecases[i];
            // Only the right byte may change; the left one is expected as stored in every version.
            const TableEntry expected{c.stored.left, v.doubling ? c.doubled : c.stored.right};
            EXPECT_EQ(entry(*song, ptbl, static_cast<int>(i)), expected) << "pulse entry " << i;
        }
        for (std::size_t i = 0; i < std::size(flagcases); ++i) {
            const auto& c = flagcases[i];
            const auto& ins = song->instr[i + 1];
            EXPECT_EQ(ins.firstwave, v.flags ? c.upgradedfirstwave : c.firstwave)
                << "instr " << i + 1;
            EXPECT_EQ(ins.gatetimer, v.flags ? c.upgradedgatetimer : c.gatetimer)
                << "instr " << i + 1;
        }
        // The first padding instrument after the six flag cases. Its firstwave of 9 needs no
        // upgrade, so it is the same in all versions.
        EXPECT_EQ(song->instr[7].firstwave, 9);
        EXPECT_EQ(song->instr[7].gatetimer, 2);
        EXPECT_EQ(song->instr[63].firstwave, v.flags ? 0x00 : 0x80);
        EXPECT_EQ(song->instr[63].gatetimer, v.flags ? 0xC2 : 0x02);
        EXPECT_EQ(song->instr[0].gatetimer, 0);
        EXPECT_EQ(song->instr[0].firstwave, 0);
    }
}

// ---- Opening the file ----

TEST(LoadSongFile, ReadsTheFileAtThePath) {
    TempDir dir;
    SongBuilder b;
    b.addsong({4}, {5}, {6}).addpattern({row(100)});
    writefile(dir.path("song.kvs"), b.bytes());
    auto song = std::make_unique<SourceSong>();
    // Reading and parsing are separate steps: the result is empty if the file cannot be read, so
    // it has to be tested before it is dereferenced.
    const auto bytes = readsongfile(dir.path("song.kvs"));
    ASSERT_TRUE(bytes);
    loadsong(*song, *bytes, dir.path("song.kvs"));
    EXPECT_EQ(song->songorder[0][0], orderlist({4, 255, 0}));
    // Pattern 6 is not stored in the file but is named by the third channel's order list.
    EXPECT_EQ(song->highestusedpatt, 6);
}

TEST(LoadSongFile, MissingFileOrADirectoryCannotBeOpened) {
    TempDir dir;
    // The empty name gives the path of the directory itself, which exists but must not be read as
    // a song.
    for (const auto& path : {dir.path("none.kvs"), dir.path("")}) {
        EXPECT_FALSE(readsongfile(path)) << path;
        ConversionRequest request;
        // The caller passes the failed read on through this flag, and convertsongfile then words
        // the message with the path.
        request.songunreadable = true;
        request.songpath = path;
        EXPECT_EQ(convertsongfile(request).log, "Could not open input song " + path + "\n");
    }
}

TEST(LoadSongFile, TruncatedFileNamesThePathAsGiven) {
    TempDir dir;
    Bytes file = SongBuilder{}.addsong({0}, {1}, {2}).bytes();
    // With no instruments, table entries or patterns, the file ends in one-byte counts, so this
    // drops the last three of them.
    file.resize(file.size() - 3);
    writefile(dir.path("short.kvs"), file);
    auto song = std::make_unique<SourceSong>();
    try {
        const auto bytes = readsongfile(dir.path("short.kvs"));
        ASSERT_TRUE(bytes);
        loadsong(*song, *bytes, dir.path("short.kvs"));
        // Reached only if loadsong returns normally; without it, a file that wrongly loads would
        // let the test pass.
        ADD_FAILURE() << "loaded";
    } catch (const FatalError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Input song " + dir.path("short.kvs") + " is truncated\n");
    }
}

} // namespace

} // namespace kv2px2
