#pragma once

// Builds song files of the source tracker in memory, for tests. Every field is stored as
// the file holds it, so a test can also build damaged or truncated files.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "song/sourcesong.h"

namespace kv2px2 {

using Bytes = std::vector<std::uint8_t>;

inline PatternRow row(int note, int instrument = 0, int command = 0, int data = 0) {
    return {static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(instrument),
            static_cast<std::uint8_t>(command), static_cast<std::uint8_t>(data)};
}

struct TableEntry {
    std::uint8_t left;
    std::uint8_t right;
    bool operator==(const TableEntry&) const = default;
};

struct SongBuilder {
    // The fourth magic byte: '!' or '2' to '5'.
    char version = '5';
    std::string songname = "test song";
    std::string authorname = "test author";
    std::string copyrightname = "2026 test";
    // Each song's three order lists, stored as given (entries, 255, restart byte).
    std::vector<std::array<Bytes, 3>> songs;
    // Instruments 1 to N. In a version 2 file the speed pointer is written as the vibrato parameter byte.
    std::vector<Instrument> instruments;
    // Wave, pulse, filter, speed (version 2 files write the first three only).
    std::array<std::vector<TableEntry>, 4> tables;
    // Patterns 0 to P - 1, each written with its rows as given (add the end row yourself,
    // or use addpattern).
    std::vector<std::vector<PatternRow>> patterns;
    // Raw bytes appended after the body (or, for version 1, the whole body after the order lists).
    Bytes tail;

    // One song whose channels play the given order lists; each list gets 255 and restart 0.
    SongBuilder& addsong(const Bytes& ch0, const Bytes& ch1, const Bytes& ch2, int restart = 0);
    // A pattern of the given rows followed by the end row.
    SongBuilder& addpattern(std::vector<PatternRow> rows);
    SongBuilder& addinstrument(const Instrument& ins);

    Bytes bytes() const;
};

// An instrument with the given envelope and table pointers, named name.
Instrument makeinstrument(int ad, int sr, int wave, int pulse = 0, int filter = 0, int speed = 0,
                          const std::string& name = "");

// The smallest song that converts: one song on the cleared patterns 0, 1 and 2.
Bytes minimalsong(char version = '5');

// Reads bytes with the real reader into a fresh model.
std::unique_ptr<SourceSong> loadbytes(const Bytes& bytes, const std::string& path = "test.kvs");

// A temporary directory removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

void writefile(const std::string& path, const Bytes& bytes);
Bytes readfile(const std::string& path);
bool fileexists(const std::string& path);

} // namespace kv2px2
