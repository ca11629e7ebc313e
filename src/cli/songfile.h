#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv2px2 {

// A file read whole, up to a limit.
struct FileRead {
    std::vector<std::uint8_t> bytes;
    int error = 0;         // the errno of the open or the read that failed, else 0
    bool toolarge = false; // the file holds more than the limit; bytes is then empty
};

// The file at path when it holds at most limit bytes. One byte past the limit is read to
// tell a file of exactly the limit from a longer one; nothing further.
FileRead readfilewithin(const std::string& path, std::size_t limit);

// The file at path, or its first limit bytes when it holds more.
FileRead readfileprefix(const std::string& path, std::size_t limit);

// The file at path, at most limit bytes of it; none when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> readfilebytes(const std::string& path, std::size_t limit);

// A song file: no more than the longest prefix any reader consumes.
std::optional<std::vector<std::uint8_t>> readsongfile(const std::string& path);

} // namespace kv2px2
