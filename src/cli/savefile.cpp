#include "cli/savefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "console.h"
#include "fatal.h"

namespace kv2px2 {

namespace {

FatalError cannotopen(const std::string& path) {
    return FatalError(strprintf("Could not open destination file %s\n", path.c_str()));
}

FatalError cannotwrite(const std::string& path) {
    return FatalError(strprintf("Could not write destination file %s\n", path.c_str()));
}

bool writeall(int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void writedirect(const std::string& path, std::span<const std::uint8_t> data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw cannotopen(path);
    const bool written = writeall(fd, data);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) throw cannotwrite(path);
}

std::string directoryof(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

void savefile(const std::string& path, std::span<const std::uint8_t> data) {
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        writedirect(path, data);
        return;
    }

    // Through a link, replace the file it names, not the link.
    std::string target = path;
    if (exists) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) throw cannotopen(path);
        target = resolved;
    }

    std::random_device seed;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = strprintf("%s/.%s.%08x.tmp", directoryof(target).c_str(),
                         target.substr(target.find_last_of('/') + 1).c_str(), seed());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw cannotopen(path);
    if (exists) (void)::fchmod(fd, existing.st_mode & 07777);

    const bool written = writeall(fd, data);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw cannotwrite(path);
    }
}

} // namespace kv2px2
