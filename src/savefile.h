#pragma once

#include <cstdint>
#include <span>
#include <string>

// Writes the whole output file. A regular file (or a new one) is written beside the
// destination and renamed over it only once every byte is on disk, so a failed write leaves
// the old file, or none, in place. Anything else (a device, a pipe) is written directly.
// Throws FatalError: "Could not open destination file %s\n" or
// "Could not write destination file %s\n".
void savefile(const std::string& path, std::span<const std::uint8_t> data);
