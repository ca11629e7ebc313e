#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fatal.h"

namespace kv2px2 {

// A save that failed. what() is the message for standard output; reason() is the system's
// own word for the call that failed ("Permission denied", "File name too long"), so that a
// user can tell the cases apart.
class SaveError : public FatalError {
public:
    SaveError(const std::string& message, int error);
    const std::string& reason() const { return reason_; }
    // The message on one line, then the system's reason: "...: Permission denied".
    std::string withreason() const;

private:
    std::string reason_;
};

// Whether both paths name one existing file (device and inode, links followed), the case in
// which a run would replace its own song. An output that does not exist is never the input.
bool samefile(const std::string& input, const std::string& output);

// Where a save to a path goes, links followed as the save follows them.
enum class OutputKind {
    file,       // a regular file, or a new one: replaced whole, or written in place
    stream,     // a device or a FIFO: written straight to it
    descriptor, // one of this process's open descriptors (/dev/stdout, /dev/fd/N,
                // /proc/self/fd/N): written straight to it, where its file stands
};

struct OutputTarget {
    OutputKind kind = OutputKind::file;
    bool holdssong = false;         // an existing regular file that begins with a song's magic
    bool standardoutput = false;    // this process's own standard output
};

// What a save to path would write to; none where the path cannot be followed (the save then
// says why). Only an existing regular file is read, and only its first bytes.
std::optional<OutputTarget> outputtarget(const std::string& path);

// Saves one or more files together, all or none: each is written under a temporary name in its
// destination's directory, and only when every one is ready are they renamed over their
// destinations. Until then every signal that would end the process is held back, so that none
// leaves a temporary file behind; restoring the old mask at the end delivers a signal that
// came in the meantime, with its usual effect.
//
// A destination that is an existing file with other hard links, extended attributes or ACLs,
// or whose directory takes no new file or refuses the rename, is written in place once all is
// ready, as cp writes, so that it keeps its inode, links, owner, mode, ACLs and attributes:
// its space is reserved first, so that only a failing disk can leave it part written. A
// replaced file keeps its mode and, where permitted, its owner and group. Through a link,
// even a dangling one, the file it names is written and the link kept; a link in a sticky
// world-writable directory is followed only where its owner is the user or the directory's
// owner, as the kernel's rule for such links has it. An existing file that the user may not
// write is refused, as cp would. A device, a FIFO or a descriptor of the process is written
// straight to, in order, and whatever it held is kept. Like cp, it does not wait for the disk
// (no fsync): the output can always be made again from its song.
//
// Throws SaveError: "Could not open destination file %s\n" or
// "Could not write destination file %s\n".
class SaveBatch {
public:
    SaveBatch();
    ~SaveBatch();
    SaveBatch(const SaveBatch&) = delete;
    SaveBatch& operator=(const SaveBatch&) = delete;

    // Makes the file ready: its temporary file written, or its destination opened and its
    // space reserved. The data must outlive commit().
    void add(const std::string& path, std::span<const std::uint8_t> data);
    // A file of size bytes that produce hands to its sink a piece at a time, in order, so that
    // a long one needs no room of its own. It may be asked for them more than once (a file
    // written in place after all), and must give the same bytes each time.
    using Pieces = std::function<void(std::span<const std::uint8_t>)>;
    using Producer = std::function<void(const Pieces&)>;
    void add(const std::string& path, std::size_t size, Producer produce);
    // Puts every file in place.
    void commit();

private:
    struct Pending;
    struct Held;
    std::vector<Pending> pending_;
    std::unique_ptr<Held> held_;
};

// One file, as a batch of one.
void savefile(const std::string& path, std::span<const std::uint8_t> data);

} // namespace kv2px2
