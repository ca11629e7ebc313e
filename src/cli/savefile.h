#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fatal.h"

namespace kv2px2 {

// A save that failed. what() is the message for standard output; reason() is the system's
// own word for the call that failed ("Permission denied", "File name too long"), so that a
// user can tell the cases apart.
class SaveError : public FatalError {
public:
    SaveError(const std::string& message, int error);
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Whether both paths name one existing file (device and inode, links followed), the case in
// which a run would replace its own song. An output that does not exist is never the input.
bool samefile(const std::string& input, const std::string& output);

// Writes the whole output file. A regular file (or a new one) is written beside the
// destination under a short temporary name and renamed over it only once every byte is
// written, so a failed write leaves the old file, or none, in place. Through a link, even a
// dangling one, the file it names is written and the link kept. An existing file that the
// user may not write is refused, as cp would; a replaced one keeps its mode and, where
// permitted, its owner and group. Like cp, it does not wait for the disk (no fsync): the
// output can always be made again from its song, and the wait would cost more than the whole
// conversion of a typical song. Anything else (a device, a pipe) is written directly.
// Throws SaveError: "Could not open destination file %s\n" or
// "Could not write destination file %s\n".
void savefile(const std::string& path, std::span<const std::uint8_t> data);

} // namespace kv2px2
