#pragma once

// Song files of the target read back into the target model, from their bytes alone: the binary
// song file (kv2px2) and the assembler text (kv2px2src), told apart by their content.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "target/targetsong.h"

namespace kv2px2 {

enum class PxFileKind { binary, text };

struct ReadPxSong {
    PxFileKind kind = PxFileKind::binary;
    // None when the file holds no model at all (a binary file that does not unpack to the
    // image); findings then say why.
    std::unique_ptr<TargetSong> px;
    // Patterns and songs the file lists. The text says so itself; in the binary file they are
    // the slots up to the last one in use (a pattern holding bytes or named by a track, a song
    // with channel lengths).
    int patterns = 0;
    int songs = 0;
    // Where the file departs from what the writer writes, then the validator's findings.
    std::vector<std::string> findings;
};

// Which kind of song file the bytes are, by their content: the text begins with its header
// label, the binary file with the literal bytes of its magic.
std::optional<PxFileKind> pxfilekind(std::span<const std::uint8_t> file);

ReadPxSong readpxbinary(std::span<const std::uint8_t> file);
ReadPxSong readpxtext(std::span<const std::uint8_t> file);

// Either kind, by pxfilekind; none for a file of neither kind.
std::optional<ReadPxSong> readpxsong(std::span<const std::uint8_t> file);

} // namespace kv2px2
