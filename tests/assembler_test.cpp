// The assembler text built into a program by a real assembler, Debian's dasm, with the wrapper
// the README shows: every block lies at its label with the bytes the text gives it, the
// address tables hold the addresses of the blocks they name, and the blocks, read as the player
// reads them with the text's own coding, are the song of kv2px2's binary file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "convertsongfile.h"
#include "format/pxtext.h"
#include "format/readpxsong.h"
#include "inspect/pxdecode.h"
#include "programrun.h"
#include "songbuilder.h"
#include "songfiles.h"
#include "songgenerator.h"

namespace kv2px2 {

namespace {

constexpr int origin = 0x1000; // the wrapper's org

// The path of a program on PATH, or empty.
std::string onpath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// One value of a dc.b or dc.w line, as the text writes it: a number, or a label's address,
// its low byte (<label) or its high byte (>label).
struct TextValue {
    enum class Kind { number, address, low, high } kind = Kind::number;
    int number = 0;
    std::string label;
};

struct TextBlock {
    std::string label;
    std::vector<std::pair<int, TextValue>> values; // each with its size, 1 or 2 bytes
};

// The text's blocks in their order, read here on their own: labels, then dc.b and dc.w lines.
std::vector<TextBlock> textblocks(const Bytes& text) {
    std::vector<TextBlock> blocks;
    std::istringstream lines(std::string(text.begin(), text.end()));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line.back() == ':') {
            blocks.push_back({line.substr(0, line.size() - 1), {}});
            continue;
        }
        const bool word = line.rfind("  dc.w ", 0) == 0;
        EXPECT_TRUE(word || line.rfind("  dc.b ", 0) == 0) << line;
        EXPECT_FALSE(blocks.empty()) << line;
        if (blocks.empty()) return blocks;
        std::istringstream items(line.substr(7));
        for (std::string item; std::getline(items, item, ',');) {
            TextValue v;
            if (item[0] == '$') {
                v.number = std::stoi(item.substr(1), nullptr, 16);
            } else if (std::isdigit(static_cast<unsigned char>(item[0]))) {
                v.number = std::stoi(item);
            } else if (item[0] == '<' || item[0] == '>') {
                v.kind = item[0] == '<' ? TextValue::Kind::low : TextValue::Kind::high;
                v.label = item.substr(1);
            } else {
                v.kind = TextValue::Kind::address;
                v.label = item;
            }
            blocks.back().values.push_back({word ? 2 : 1, v});
        }
    }
    return blocks;
}

struct Assembled {
    Bytes image;                        // from origin on
    std::map<std::string, int> symbols; // from the symbol list
    bool ok = false;
};

// dasm's symbol list: a heading line, then each symbol's name and hex value.
std::map<std::string, int> symbollist(const Bytes& list) {
    std::map<std::string, int> symbols;
    std::istringstream lines(std::string(list.begin(), list.end()));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("---", 0) == 0) continue;
        std::istringstream fields(line);
        std::string name, value;
        if (fields >> name >> value) symbols[name] = std::stoi(value, nullptr, 16);
    }
    return symbols;
}

// The text included by the README's three-line wrapper, assembled into a flat binary with its
// symbol list. The assembler is started with its arguments as they are, through no shell.
Assembled assemble(const std::string& dasm, const Bytes& text) {
    TempDir dir;
    writefile(dir.path("song.s"), text);
    const std::string wrapper = "  processor 6502\n  org $1000\n  include \"" + dir.path("song.s") +
                                "\"\n";
    writefile(dir.path("wrap.s"), Bytes(wrapper.begin(), wrapper.end()));
    const RunResult r = runcommand(dasm, {dir.path("wrap.s"), "-f3", "-o" + dir.path("out.bin"),
                                          "-s" + dir.path("symbols.txt")});
    Assembled a;
    EXPECT_EQ(r.status, 0) << r.output;
    if (r.status != 0) return a;
    a.image = readfile(dir.path("out.bin"));
    a.symbols = symbollist(readfile(dir.path("symbols.txt")));
    a.ok = true;
    return a;
}

// The address of label in the assembled program; fails the test for a label it lacks.
int addressof(const Assembled& a, const std::string& label) {
    const auto found = a.symbols.find(label);
    EXPECT_NE(found, a.symbols.end()) << label;
    return found == a.symbols.end() ? origin : found->second;
}

int byteat(const Assembled& a, int address) {
    const int offset = address - origin;
    EXPECT_TRUE(offset >= 0 && offset < static_cast<int>(a.image.size())) << address;
    return offset >= 0 && offset < static_cast<int>(a.image.size())
               ? a.image[static_cast<std::size_t>(offset)]
               : -1;
}

// Every block holds at its label the bytes of its lines, each address and half of one being
// the address of the label it names.
void expectblocksattheirlabels(const Assembled& a, const std::vector<TextBlock>& blocks) {
    for (const TextBlock& block : blocks) {
        int at = addressof(a, block.label);
        for (const auto& [size, v] : block.values) {
            const int address = v.kind == TextValue::Kind::number ? 0 : addressof(a, v.label);
            int expected = v.number;
            if (v.kind == TextValue::Kind::address) expected = address;
            if (v.kind == TextValue::Kind::low) expected = address & 0xff;
            if (v.kind == TextValue::Kind::high) expected = address >> 8;
            const int held = size == 2 ? byteat(a, at) | byteat(a, at + 1) << 8 : byteat(a, at);
            EXPECT_EQ(held, expected) << block.label << " at $" << std::hex << at;
            at += size;
        }
    }
}

// The song as the player finds it in the program: the header's lengths and counts, the tables,
// the patterns through the address tables and the songs through the song table, decoded with
// the text's recoding; a block's length is where the next one begins.
struct ProgramSong {
    TargetSong px;
    int patterns = 0;
    int songs = 0;
    std::vector<PxPatternStream> streams;
};

ProgramSong readprogram(const Assembled& a) {
    ProgramSong s;
    TargetSong& px = s.px;
    const int header = addressof(a, textheaderlabel);
    for (std::size_t t = 0; t < px.pxtbllen.size(); ++t) {
        px.pxtbllen[t] = static_cast<std::uint8_t>(byteat(a, header + static_cast<int>(t)));
    }
    const int trimmed = byteat(a, header + 3);
    px.pxcmdlen = static_cast<std::uint8_t>(byteat(a, header + 4));
    s.patterns = byteat(a, header + 5);
    visittexttables(px, [&](const char* label, auto column, TextLength length, TextRecode) {
        const int count = length == TextLength::wave      ? px.wavelen()
                          : length == TextLength::pulse   ? px.pulselen()
                          : length == TextLength::filter  ? px.filtlen()
                          : length == TextLength::trimmedcommands ? trimmed
                                                                  : px.pxcmdlen;
        const int at = addressof(a, label);
        for (int i = 0; i < count && i < static_cast<int>(column.size()); ++i) {
            column[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byteat(a, at + i));
        }
    });
    for (std::size_t i = 0; i < px.wavelen(); ++i) px.pxwavetbl[i] = decodetextwave(px.pxwavetbl[i]);
    for (std::size_t i = 0; i < px.pulselen(); ++i) {
        px.pxpulsespdtbl[i] = decodetextpulsespeed(px.pxpulsetimetbl[i], px.pxpulsespdtbl[i]);
    }

    // Blocks follow each other: patterns, then songs, then the end of the program.
    std::vector<int> starts;
    const int lo = addressof(a, textpattlolabel);
    const int hi = addressof(a, textpatthilabel);
    for (int p = 0; p < s.patterns; ++p) starts.push_back(byteat(a, lo + p) | byteat(a, hi + p) << 8);
    const int table = addressof(a, textsongtablelabel);
    s.songs = (starts.empty() ? origin + static_cast<int>(a.image.size()) : starts.front()) - table;
    EXPECT_EQ(s.songs % 5, 0) << "a song table entry is a word and three offsets";
    s.songs /= 5;
    for (int song = 0; song < s.songs; ++song) {
        const int entry = table + 5 * song;
        starts.push_back(byteat(a, entry) | byteat(a, entry + 1) << 8);
    }
    starts.push_back(origin + static_cast<int>(a.image.size()));
    const auto length = [&](std::size_t block) { return starts[block + 1] - starts[block]; };

    // Block number block into slot, which it must fit; its length.
    const auto copyblock = [&](std::size_t block, auto& slot) {
        const int bytes = length(block);
        const int room = static_cast<int>(slot.size());
        EXPECT_TRUE(bytes > 0 && bytes <= room) << "block " << block << ": " << bytes;
        for (int i = 0; i < bytes && i < room; ++i) {
            slot[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byteat(a, starts[block] + i));
        }
        return std::clamp(bytes, 0, room);
    };
    for (int p = 0; p < s.patterns && p < pxmaxpatterns; ++p) {
        const auto slot = static_cast<std::size_t>(p);
        px.pxpattlen[slot] = static_cast<std::uint8_t>(copyblock(slot, px.pxpatterns[slot]));
        s.streams.push_back(decodepattern(px.pxpatterns[slot], durationconstant(false)));
    }
    for (int song = 0; song < s.songs && song < pxmaxsongs; ++song) {
        const auto slot = static_cast<std::size_t>(song);
        const int bytes = copyblock(static_cast<std::size_t>(s.patterns) + slot, px.pxtracks[slot]);
        px.pxtracklen[slot] = static_cast<std::uint16_t>(bytes);
        const int entry = table + 5 * song;
        const int second = byteat(a, entry + 3);
        const int third = byteat(a, entry + 4);
        EXPECT_EQ(byteat(a, entry + 2), 0) << "song " << song << "'s first channel";
        px.pxsonglen[slot] = {static_cast<std::uint8_t>(second),
                              static_cast<std::uint8_t>(third - second),
                              static_cast<std::uint8_t>(bytes - third)};
    }
    return s;
}

// The address tables name the blocks in order: pattern p's entry is the address of patt<p+1>,
// song s's the address of track<s>.
void expecttablesnametheirblocks(const Assembled& a, const ProgramSong& s) {
    const int lo = addressof(a, textpattlolabel);
    const int hi = addressof(a, textpatthilabel);
    for (int p = 0; p < s.patterns; ++p) {
        const int label = addressof(a, strprintf(textpattlabel, p + 1));
        EXPECT_EQ(byteat(a, lo + p), label & 0xff) << "pattern " << p;
        EXPECT_EQ(byteat(a, hi + p), label >> 8) << "pattern " << p;
    }
    const int table = addressof(a, textsongtablelabel);
    for (int song = 0; song < s.songs; ++song) {
        const int label = addressof(a, strprintf(textsonglabel, song));
        EXPECT_EQ(byteat(a, table + 5 * song) | byteat(a, table + 5 * song + 1) << 8, label)
            << "song " << song;
    }
}

// What the binary file holds, where the text can hold the same: the recoding's wave value 223
// and modulation speed 129 read back as 192 and 128, attack/decay and sustain/release only up
// to the last command that has both; names and the image's unused parts are not compared.
void expectsamesongasbinary(const ProgramSong& s, const ReadPxSong& binary) {
    const TargetSong& b = *binary.px;
    const TargetSong& t = s.px;
    EXPECT_EQ(s.patterns, binary.patterns);
    EXPECT_EQ(s.songs, binary.songs);
    EXPECT_EQ(t.pxtbllen, b.pxtbllen);
    for (std::size_t i = 0; i < b.wavelen(); ++i) {
        EXPECT_EQ(t.pxwavetbl[i], decodetextwave(encodetextwave(b.pxwavetbl[i]))) << "wave " << i;
        EXPECT_EQ(t.pxnotetbl[i], b.pxnotetbl[i]) << "wave " << i;
    }
    for (std::size_t i = 0; i < b.pulselen(); ++i) {
        const std::uint8_t time = b.pxpulsetimetbl[i];
        EXPECT_EQ(t.pxpulsetimetbl[i], time) << "pulse " << i;
        EXPECT_EQ(t.pxpulsespdtbl[i],
                  decodetextpulsespeed(time, encodetextpulsespeed(time, b.pxpulsespdtbl[i])))
            << "pulse " << i;
    }
    for (std::size_t i = 0; i < b.filtlen(); ++i) {
        EXPECT_EQ(t.pxfilttimetbl[i], b.pxfilttimetbl[i]) << "filter " << i;
        EXPECT_EQ(t.pxfiltspdtbl[i], b.pxfiltspdtbl[i]) << "filter " << i;
    }
    EXPECT_EQ(t.pxcmdlen, b.pxcmdlen);
    const int trimmed = textcommandcounts(b).trimmed;
    for (std::size_t c = 0; c < b.pxcmdlen; ++c) {
        EXPECT_EQ(t.pxcmdwavepos[c], b.pxcmdwavepos[c]) << "command " << c + 1;
        EXPECT_EQ(t.pxcmdpulsepos[c], b.pxcmdpulsepos[c]) << "command " << c + 1;
        EXPECT_EQ(t.pxcmdfiltpos[c], b.pxcmdfiltpos[c]) << "command " << c + 1;
        if (static_cast<int>(c) >= trimmed) continue;
        EXPECT_EQ(t.pxcmdad[c], b.pxcmdad[c]) << "command " << c + 1;
        EXPECT_EQ(t.pxcmdsr[c], b.pxcmdsr[c]) << "command " << c + 1;
    }
    // The patterns by what the player reads from them: each stream in its own duration coding.
    for (std::size_t p = 0; p < s.streams.size(); ++p) {
        const PxPatternStream inbinary = decodepattern(b.pxpatterns[p], durationconstant(true));
        const PxPatternStream& intext = s.streams[p];
        EXPECT_EQ(intext.bytes, inbinary.bytes) << "pattern " << p;
        EXPECT_EQ(intext.frames, inbinary.frames) << "pattern " << p;
        EXPECT_TRUE(intext.ended && inbinary.ended) << "pattern " << p;
        ASSERT_EQ(intext.groups.size(), inbinary.groups.size()) << "pattern " << p;
        for (std::size_t g = 0; g < intext.groups.size(); ++g) {
            const PxRowGroup& x = intext.groups[g];
            const PxRowGroup& y = inbinary.groups[g];
            EXPECT_TRUE(x.offset == y.offset && x.frame == y.frame && x.event == y.event &&
                        x.command == y.command && x.duration == y.duration &&
                        x.durationgiven == y.durationgiven)
                << "pattern " << p << " group " << g;
        }
    }
    for (std::size_t song = 0; song < static_cast<std::size_t>(s.songs); ++song) {
        EXPECT_EQ(t.pxsonglen[song], b.pxsonglen[song]) << "song " << song + 1;
        const std::size_t bytes = t.pxtracklen[song];
        EXPECT_TRUE(std::equal(t.pxtracks[song].begin(), t.pxtracks[song].begin() + static_cast<std::ptrdiff_t>(bytes),
                               b.pxtracks[song].begin()))
            << "song " << song + 1;
    }
}

ConversionResult convert(const Bytes& song, Program program, bool faithful) {
    ConversionRequest request;
    request.options.program = program;
    request.options.faithful = faithful;
    request.song = song;
    request.songpath = "song.kvs";
    return convertsongfile(request);
}

struct NamedSong {
    std::string name;
    Bytes bytes;
};

// The example, the seed corpus and two generated songs of every profile and version.
std::vector<NamedSong> assemblersongs() {
    std::vector<NamedSong> songs;
    for (const SongFile& file : examplesandseeds()) songs.push_back({file.name, readfile(file.path)});
    for (GeneratedSong& g : generatedsongs(2)) songs.push_back({g.name, std::move(g.bytes)});
    return songs;
}

} // namespace

TEST(Assembler, TextBuildsIntoTheSongOfTheBinaryFile) {
    const std::string dasm = onpath("dasm");
    if (dasm.empty()) GTEST_SKIP() << "dasm is not installed (Debian: dasm), so no text is assembled";
    int assembled = 0;
    int compared = 0;
    for (const NamedSong& song : assemblersongs()) {
        for (const bool faithful : {false, true}) {
            SCOPED_TRACE(song.name + (faithful ? " --faithful" : ""));
            const ConversionResult text = convert(song.bytes, Program::kv2px2src, faithful);
            if (text.status != 0) continue;
            const Assembled a = assemble(dasm, text.output);
            if (!a.ok) continue;
            ++assembled;
            expectblocksattheirlabels(a, textblocks(text.output));
            const ProgramSong inprogram = readprogram(a);
            expecttablesnametheirblocks(a, inprogram);
            // The program holds what the project's own reader of the text reads from it.
            const ReadPxSong read = readpxtext(text.output);
            ASSERT_TRUE(read.px);
            EXPECT_TRUE(inprogram.px == *read.px);
            EXPECT_EQ(inprogram.patterns, read.patterns);
            EXPECT_EQ(inprogram.songs, read.songs);

            const ConversionResult binary = convert(song.bytes, Program::kv2px2, faithful);
            if (binary.status != 0) continue;
            const ReadPxSong image = readpxbinary(binary.output);
            ASSERT_TRUE(image.px);
            ++compared;
            expectsamesongasbinary(inprogram, image);
        }
    }
    // The set does not shrink unseen: the example and the corpus's songs that convert, and
    // most generated ones, in either timing.
    EXPECT_GE(assembled, 100);
    EXPECT_GE(compared, 100);
}

} // namespace kv2px2
