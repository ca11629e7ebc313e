#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv2px2 {

// Checks a binary song file as kv2px2 writes it: that it unpacks to the song image, and that
// the player can read every pattern, song, table and command in it. Each finding is one line
// of text saying what is wrong and where; an empty list means the file is sound.
//
// Where a finding points: offsets in the packed file and in a pattern slot or song block
// count from 0; patterns are numbered from 0, songs, channels and commands from 1, and table
// positions from 1, as the file stores them.
std::vector<std::string> validatepxsong(std::span<const std::uint8_t> file);

struct UnpackedImage;

// The same checks of a file already unpacked.
std::vector<std::string> validateunpacked(const UnpackedImage& unpacked);

struct TargetSong;

// The same checks of a model read back from either kind of song file.
std::vector<std::string> validatepxmodel(const TargetSong& px);

} // namespace kv2px2
