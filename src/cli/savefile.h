#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kv2px2 {

// Writes the whole output file. A regular file (or a new one) is written beside the
// destination and renamed over it only once every byte is written, so a failed write leaves
// the old file, or none, in place. Like cp, it does not wait for the disk (no fsync): the
// output can always be made again from its song, and the wait would cost more than the whole
// conversion of a typical song. Anything else (a device, a pipe) is written directly.
// Throws FatalError: "Could not open destination file %s\n" or
// "Could not write destination file %s\n".
void savefile(const std::string& path, std::span<const std::uint8_t> data);

} // namespace kv2px2
