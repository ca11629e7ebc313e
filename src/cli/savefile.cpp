#include "cli/savefile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "console.h"

namespace kv2px2 {

SaveError::SaveError(const std::string& message, int error)
    : FatalError(message), reason_(std::strerror(error)) {}

bool samefile(const std::string& input, const std::string& output) {
    struct stat in {};
    struct stat out {};
    return ::stat(input.c_str(), &in) == 0 && ::stat(output.c_str(), &out) == 0 &&
           in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

namespace {

// As many links as the kernel itself follows in one path before it gives up with ELOOP.
constexpr int mostlinks = 40;

// Tries at a free temporary name; with 32 random bits a collision is already rare.
constexpr int mostattempts = 64;

SaveError cannotopen(const std::string& path, int error) {
    return SaveError(strprintf("Could not open destination file %s\n", path.c_str()), error);
}

SaveError cannotwrite(const std::string& path, int error) {
    return SaveError(strprintf("Could not write destination file %s\n", path.c_str()), error);
}

// 0, or the errno of the write that failed.
int writeall(int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Closes fd in any case; the first error of the write and the close, or 0.
int writeandclose(int fd, std::span<const std::uint8_t> data) {
    int error = writeall(fd, data);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

void writedirect(const std::string& path, std::span<const std::uint8_t> data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw cannotopen(path, errno);
    if (const int error = writeandclose(fd, data); error != 0) throw cannotwrite(path, error);
}

std::string directoryof(const std::string& name) {
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

std::string joinpath(const std::string& directory, const std::string& name) {
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The file that a save replaces or creates.
struct Destination {
    std::string name; // the output path with every link followed
    bool exists = false;
    struct stat info {};
};

std::string linktext(const std::string& path, const std::string& link) {
    std::vector<char> text(PATH_MAX);
    const ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
    if (n < 0) throw cannotopen(path, errno);
    if (static_cast<std::size_t>(n) == text.size()) throw cannotopen(path, ENAMETOOLONG);
    return std::string(text.data(), static_cast<std::size_t>(n));
}

// Follows the links by hand, since the kernel's own resolution (realpath, stat) gives up at
// a dangling link, whose target is the file to create. A relative target is relative to the
// directory that holds the link.
Destination finddestination(const std::string& path) {
    Destination dest;
    dest.name = path;
    for (int links = 0; links <= mostlinks; ++links) {
        if (::lstat(dest.name.c_str(), &dest.info) != 0) {
            if (errno == ENOENT) return dest;
            throw cannotopen(path, errno);
        }
        if (!S_ISLNK(dest.info.st_mode)) {
            dest.exists = true;
            return dest;
        }
        const std::string target = linktext(path, dest.name);
        dest.name = !target.empty() && target.front() == '/' ? target : joinpath(directoryof(dest.name), target);
    }
    throw cannotopen(path, ELOOP);
}

// A termination signal would end the process at once and leave the temporary file behind.
// A handler could remove it only through global state; holding the signals back instead,
// from just before the file is created until it is renamed or removed, keeps the cleanup in
// this one function. Restoring the old mask then delivers a signal that came in the meantime,
// with its usual effect.
class TerminationHeld {
public:
    TerminationHeld() {
        sigset_t held;
        ::sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &old_);
    }
    ~TerminationHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    TerminationHeld(const TerminationHeld&) = delete;
    TerminationHeld& operator=(const TerminationHeld&) = delete;

private:
    sigset_t old_{};
};

struct Temporary {
    int fd = -1;
    std::string name;
};

// A short name of its own, so that every output name the system accepts still works, and in
// the destination's directory, so that the rename replaces the destination in one step.
Temporary createtemporary(const std::string& path, const std::string& directory) {
    std::random_device random;
    for (int attempt = 0; attempt < mostattempts; ++attempt) {
        Temporary temp{-1, joinpath(directory, strprintf(".kv2px2-%08x", random()))};
        temp.fd = ::open(temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temp.fd >= 0) return temp;
        if (errno != EEXIST) throw cannotopen(path, errno);
    }
    throw cannotopen(path, EEXIST);
}

// The owner first: a change of owner clears the set-id bits that the mode then restores.
// Without the privilege to give the file away, keeping at least the group keeps its members'
// access.
void keepownerandmode(int fd, const struct stat& existing) {
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        (void)::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    (void)::fchmod(fd, existing.st_mode & 07777);
}

void replacefile(const std::string& path, const Destination& dest,
                 std::span<const std::uint8_t> data) {
    const TerminationHeld held;
    const Temporary temp = createtemporary(path, directoryof(dest.name));
    if (dest.exists) keepownerandmode(temp.fd, dest.info);
    int error = writeandclose(temp.fd, data);
    if (error == 0 && ::rename(temp.name.c_str(), dest.name.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.name.c_str());
        throw cannotwrite(path, error);
    }
}

} // namespace

void savefile(const std::string& path, std::span<const std::uint8_t> data) {
    const Destination dest = finddestination(path);
    if (dest.exists && !S_ISREG(dest.info.st_mode)) {
        writedirect(path, data);
        return;
    }
    // The kernel's own check for opening the file to write, which root passes.
    if (dest.exists && ::faccessat(AT_FDCWD, dest.name.c_str(), W_OK, AT_EACCESS) != 0) {
        throw cannotopen(path, errno);
    }
    replacefile(path, dest, data);
}

} // namespace kv2px2
