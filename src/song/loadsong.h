#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kv2px2 {

struct SourceSong;

// Longest prefix of a song file that any reader can consume; the front end reads no more.
inline constexpr std::size_t maxsongfilesize = 1u << 20;

// The version byte of a song file's magic ('!' for "KVS!", '2' to '5' for "KVS2" to "KVS5"),
// or 0 when data does not begin with one.
char songfileversion(std::span<const std::uint8_t> data);

// Reads a song file of any version from memory into the model. path is used in messages
// only. Throws FatalError for an unknown format, a damaged or a truncated file.
void loadsong(SourceSong& song, std::span<const std::uint8_t> data, const std::string& path);

} // namespace kv2px2
