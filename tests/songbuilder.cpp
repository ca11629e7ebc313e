/*
 * Turns a song described in memory into the bytes of a song file, and gives tests the helpers
 * around that: a reader call, an instrument maker and files in a temporary directory. The add
 * methods only collect parts, and addsong and addpattern also append the end markers. Nothing is
 * encoded until bytes() writes the names and order lists and then, except for version '!', the
 * instruments, tables and patterns. Counts are stored in single bytes and are not checked, so the
 * caller keeps them in range.
 */
#include "songbuilder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "song/loadsong.h"

namespace kv2px2 {

namespace {

// Writes exactly 32 bytes: a shorter name is padded with zeros, a longer one is cut, and one of 32
// characters has no zero after it.
void putname(Bytes& out, const std::string& name) {
    for (std::size_t i = 0; i < 32; ++i) {
        out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    }
}

// The layouts differ in one place: version 2 stores the vibrato delay before the speed pointer's
// byte, the others after it.
void putinstrument(Bytes& out, const Instrument& ins, bool version2) {
    if (version2) {
        out.insert(out.end(), {ins.ad, ins.sr, ins.waveptr(), ins.pulseptr(), ins.filtptr(), ins.vibdelay,
                               ins.speedptr(), ins.gatetimer, ins.firstwave});
    } else {
        out.insert(out.end(), {ins.ad, ins.sr, ins.waveptr(), ins.pulseptr(), ins.filtptr(), ins.speedptr(),
                               ins.vibdelay, ins.gatetimer, ins.firstwave});
    }
    out.insert(out.end(), ins.name.begin(), ins.name.end());
}

} // namespace

SongBuilder& SongBuilder::addsong(const Bytes& ch0, const Bytes& ch1, const Bytes& ch2,
                                  int restart) {
    // Copies, because each list gets its own end marker and restart byte: {0} with restart 0
    // becomes {0, 255, 0}.
    std::array<Bytes, 3> lists{ch0, ch1, ch2};
    for (auto& list : lists) {
        list.push_back(255);
        list.push_back(static_cast<std::uint8_t>(restart));
    }
    songs.push_back(lists);
    return *this;
}

SongBuilder& SongBuilder::addpattern(std::vector<PatternRow> rows) {
    // The end row counts as a row, so a pattern of 4 rows is written with the row count 5.
    rows.push_back(row(255));
    patterns.push_back(std::move(rows));
    return *this;
}

SongBuilder& SongBuilder::addinstrument(const Instrument& ins) {
    instruments.push_back(ins);
    return *this;
}

Bytes SongBuilder::bytes() const {
    Bytes out = {'K', 'V', 'S', static_cast<std::uint8_t>(version)};
    putname(out, songname);
    putname(out, authorname);
    putname(out, copyrightname);
    out.push_back(static_cast<std::uint8_t>(songs.size()));
    // Lists are written as they stand, end marker and restart byte included: {0, 255, 0} gets the
    // length byte 2.
    for (const auto& lists : songs) {
        for (const auto& list : lists) {
            // The stored length byte is one less than the bytes that follow.
            out.push_back(static_cast<std::uint8_t>(list.size() - 1));
            out.insert(out.end(), list.begin(), list.end());
        }
    }
    // For version '!' the instruments, tables and patterns set here are ignored; that body has to
    // come in tail.
    if (version != '!') {
        const bool version2 = version == '2';
        out.push_back(static_cast<std::uint8_t>(instruments.size()));
        for (const auto& ins : instruments) putinstrument(out, ins, version2);
        for (std::size_t t = 0; t < (version2 ? 3u : 4u); ++t) {
            out.push_back(static_cast<std::uint8_t>(tables[t].size()));
            // A table is stored by columns: {1, 2}, {3, 4} is written as 2, 1, 3, 2, 4, with the
            // entry count first.
            for (const auto& e : tables[t]) out.push_back(e.left);
            for (const auto& e : tables[t]) out.push_back(e.right);
        }
        out.push_back(static_cast<std::uint8_t>(patterns.size()));
        for (const auto& rows : patterns) {
            out.push_back(static_cast<std::uint8_t>(rows.size()));
            for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
        }
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Instrument makeinstrument(int ad, int sr, int wave, int pulse, int filter, int speed,
                          const std::string& name) {
    Instrument ins;
    ins.ad = static_cast<std::uint8_t>(ad);
    ins.sr = static_cast<std::uint8_t>(sr);
    // Same order as SongBuilder::tables: wave, pulse, filter, speed.
    ins.ptr = {static_cast<std::uint8_t>(wave), static_cast<std::uint8_t>(pulse),
               static_cast<std::uint8_t>(filter), static_cast<std::uint8_t>(speed)};
    // Fixed values for what the parameters don't cover; a caller can change the returned
    // instrument.
    ins.gatetimer = 2;
    ins.firstwave = 9;
    for (std::size_t i = 0; i < name.size() && i < ins.name.size(); ++i) {
        ins.name[i] = static_cast<std::uint8_t>(name[i]);
    }
    return ins;
}

Bytes minimalsong(char version) {
    SongBuilder b;
    b.version = version;
    b.addsong({0}, {1}, {2});
    return b.bytes();
}

std::unique_ptr<SourceSong> loadbytes(const Bytes& bytes, const std::string& path) {
    auto song = std::make_unique<SourceSong>();
    loadsong(*song, bytes, path);
    return song;
}

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and dir_ can be
    // set only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "kvtest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure instead of throwing it, which must not
    // happen in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void writefile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, the same as an empty file.
Bytes readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Follows symbolic links, so a dangling link counts as missing.
bool fileexists(const std::string& path) { return std::filesystem::exists(path); }

} // namespace kv2px2
