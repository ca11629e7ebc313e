#include "cli/songfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "song/loadsong.h"

namespace kv2px2 {

namespace {

// At most limit bytes of the file; error is set when it cannot be opened or read.
FileRead readupto(const std::string& path, std::size_t limit) {
    FileRead read;
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
    if (!file) {
        read.error = errno != 0 ? errno : EIO;
        return read;
    }
    // Grown as it fills: a song is a few kilobytes, and nothing past the limit is read.
    std::vector<std::uint8_t>& data = read.bytes;
    std::size_t got = 0;
    while (got < limit) {
        data.resize(std::min(limit, std::max<std::size_t>(2 * got, 65536)));
        const std::size_t n = std::fread(data.data() + got, 1, data.size() - got, file.get());
        got += n;
        if (n == 0 || got < data.size()) break;
    }
    if (std::ferror(file.get())) {
        read.error = errno != 0 ? errno : EIO;
        data.clear();
        data.shrink_to_fit();
        return read;
    }
    data.resize(got);
    // The song is read while the conversion runs; keep no more than it holds.
    data.shrink_to_fit();
    return read;
}

} // namespace

FileRead readfilewithin(const std::string& path, std::size_t limit) {
    FileRead read = readupto(path, limit + 1);
    if (read.error == 0 && read.bytes.size() > limit) {
        read.bytes = {};
        read.toolarge = true;
    }
    return read;
}

FileRead readfileprefix(const std::string& path, std::size_t limit) { return readupto(path, limit); }

std::optional<std::vector<std::uint8_t>> readfilebytes(const std::string& path, std::size_t limit) {
    FileRead read = readupto(path, limit);
    if (read.error != 0) return std::nullopt;
    return std::move(read.bytes);
}

std::optional<std::vector<std::uint8_t>> readsongfile(const std::string& path) {
    return readfilebytes(path, maxsongfilesize);
}

} // namespace kv2px2
