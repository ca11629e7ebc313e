#include "cli/songfile.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "song/loadsong.h"

namespace kv2px2 {

std::optional<std::vector<std::uint8_t>> readfilebytes(const std::string& path, std::size_t limit) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
    if (!file) return std::nullopt;
    // Grown as it fills: a song is a few kilobytes, and nothing past the limit is read.
    std::vector<std::uint8_t> data;
    std::size_t got = 0;
    while (got < limit) {
        data.resize(std::min(limit, std::max<std::size_t>(2 * got, 65536)));
        const std::size_t n = std::fread(data.data() + got, 1, data.size() - got, file.get());
        got += n;
        if (n == 0 || got < data.size()) break;
    }
    if (std::ferror(file.get())) return std::nullopt;
    data.resize(got);
    // The song is read while the conversion runs; keep no more than it holds.
    data.shrink_to_fit();
    return data;
}

std::optional<std::vector<std::uint8_t>> readsongfile(const std::string& path) {
    return readfilebytes(path, maxsongfilesize);
}

} // namespace kv2px2
