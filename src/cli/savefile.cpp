#include "cli/savefile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

#include "console.h"
#include "song/loadsong.h"

namespace kv2px2 {

SaveError::SaveError(const std::string& message, int error)
    : FatalError(message), reason_(std::strerror(error)) {}

std::string SaveError::withreason() const {
    std::string message = what();
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message + ": " + reason_;
}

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

// The longest descriptor number written out: more digits than any descriptor has.
constexpr std::size_t mostdescriptordigits = 9;

SaveError cannotopen(const std::string& path, int error) {
    return SaveError(strprintf("Could not open destination file %s\n", path.c_str()), error);
}

SaveError cannotwrite(const std::string& path, int error) {
    return SaveError(strprintf("Could not write destination file %s\n", path.c_str()), error);
}

// 0, or the errno of the write that failed. At offset, or where the descriptor stands when
// offset is negative.
int writeall(int fd, std::span<const std::uint8_t> data, off_t offset = -1) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n =
            offset < 0 ? ::write(fd, data.data() + done, data.size() - done)
                       : ::pwrite(fd, data.data() + done, data.size() - done,
                                  offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// A file's bytes as their producer gives them.
int writeall(int fd, const SaveBatch::Producer& produce, off_t offset = -1) {
    int error = 0;
    produce([&](std::span<const std::uint8_t> piece) {
        if (error != 0) return;
        error = writeall(fd, piece, offset);
        if (offset >= 0) offset += static_cast<off_t>(piece.size());
    });
    return error;
}

// Closes fd in any case; the first error of the write and the close, or 0.
int writeandclose(int fd, const SaveBatch::Producer& data) {
    int error = writeall(fd, data);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

std::string directoryof(const std::string& name) {
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

std::string basenameof(const std::string& name) {
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string joinpath(const std::string& directory, const std::string& name) {
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The file that a save writes, replaces or creates.
struct Destination {
    std::string name; // the output path with every link followed
    bool exists = false;
    struct stat info {};
    int descriptor = -1; // a descriptor of the process that the path stands for
};

OutputKind kindof(const Destination& dest) {
    if (dest.descriptor >= 0) return OutputKind::descriptor;
    if (!dest.exists || S_ISREG(dest.info.st_mode)) return OutputKind::file;
    return OutputKind::stream;
}

std::string linktext(const std::string& path, const std::string& link) {
    std::vector<char> text(PATH_MAX);
    const ssize_t n = ::readlink(link.c_str(), text.data(), text.size());
    if (n < 0) throw cannotopen(path, errno);
    if (static_cast<std::size_t>(n) == text.size()) throw cannotopen(path, ENAMETOOLONG);
    return std::string(text.data(), static_cast<std::size_t>(n));
}

// The descriptor that a link in this process's (or this thread's) descriptor directory stands
// for, or -1. Such a link reads as "pipe:[N]" or as the path its file had when it was opened,
// neither of which names what the descriptor writes to now.
int descriptorof(const std::string& link) {
    const std::string number = basenameof(link);
    if (number.empty() || number.size() > mostdescriptordigits) return -1;
    for (const char c : number) {
        if (c < '0' || c > '9') return -1;
    }
    const std::unique_ptr<char, void (*)(void*)> resolved(
        ::realpath(directoryof(link).c_str(), nullptr), &std::free);
    if (!resolved) return -1;
    const std::string directory = resolved.get();
    const std::string process = strprintf("/proc/%d", static_cast<int>(::getpid()));
    if (directory != process + "/fd" &&
        directory != process + strprintf("/task/%d/fd", static_cast<int>(::gettid()))) {
        return -1;
    }
    return std::atoi(number.c_str());
}

// The kernel's rule for links in sticky world-writable directories, such as /tmp
// (fs.protected_symlinks): a link there is followed only by its owner, or where its owner
// owns the directory too. Kept whether or not the kernel is set to keep it, since the links
// are followed here by hand.
bool followable(const std::string& link, const struct stat& linkinfo) {
    struct stat directory {};
    if (::stat(directoryof(link).c_str(), &directory) != 0) return true; // then lstat says why
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    if ((directory.st_mode & shared) != shared) return true;
    return linkinfo.st_uid == ::geteuid() || linkinfo.st_uid == directory.st_uid;
}

// Follows the links by hand, since the kernel's own resolution (realpath, stat) gives up at
// a dangling link, whose target is the file to create. A relative target is relative to the
// directory that holds the link.
Destination finddestination(const std::string& path) {
    if (path.empty()) throw cannotopen(path, ENOENT);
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
        if (const int fd = descriptorof(dest.name); fd >= 0) {
            if (::fstat(fd, &dest.info) != 0) throw cannotopen(path, errno);
            dest.exists = true;
            dest.descriptor = fd;
            return dest;
        }
        if (!followable(dest.name, dest.info)) throw cannotopen(path, EACCES);
        const std::string target = linktext(path, dest.name);
        dest.name = !target.empty() && target.front() == '/' ? target : joinpath(directoryof(dest.name), target);
    }
    throw cannotopen(path, ELOOP);
}

bool beginswithsong(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t magic[4] = {};
    struct stat info {};
    ssize_t got = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do {
            got = ::pread(fd, magic, sizeof magic, 0);
        } while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    return got > 0 && songfileversion(std::span(magic, static_cast<std::size_t>(got))) != 0;
}

bool samefileas(const struct stat& info, int fd) {
    struct stat other {};
    return ::fstat(fd, &other) == 0 && other.st_dev == info.st_dev && other.st_ino == info.st_ino;
}

// Whether the file is kept best by writing it in place: a new file would be another inode,
// with none of the other names and none of the attributes (ACLs are attributes too). The
// security label that some systems give every file, a new one included, is no reason.
bool keptinplace(const Destination& dest) {
    if (dest.info.st_nlink > 1) return true;
    const ssize_t size = ::llistxattr(dest.name.c_str(), nullptr, 0);
    if (size <= 0) return false;
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = ::llistxattr(dest.name.c_str(), names.data(), names.size());
    if (got < 0) return true; // more of them since the first call
    const std::string_view list(names.data(), static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find('\0', at), list.size());
        if (list.substr(at, end - at) != "security.selinux") return true;
        at = end + 1;
    }
    return false;
}

// A write past the file size limit fails with EFBIG and, while the signals are held, leaves
// SIGXFSZ pending, which would end the process silently once they are let through. The
// failure is reported as such instead.
void discardfilesizesignal(int error) {
    if (error != EFBIG) return;
    sigset_t filesize;
    ::sigemptyset(&filesize);
    ::sigaddset(&filesize, SIGXFSZ);
    const timespec now{};
    while (::sigtimedwait(&filesize, nullptr, &now) == SIGXFSZ) {
    }
}

// A file larger than the limit is refused before anything is written.
void checksizelimit(const std::string& path, std::size_t size) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    if (size > limit.rlim_cur) throw cannotwrite(path, EFBIG);
}

struct Temporary {
    int fd = -1;
    std::string name;
};

// A short name of its own, so that every output name the system accepts still works, and in
// the destination's directory, so that the rename replaces the destination in one step.
// 0, or the errno of the failed creation.
int createtemporary(const std::string& directory, Temporary& temp) {
    std::random_device random;
    for (int attempt = 0; attempt < mostattempts; ++attempt) {
        temp.name = joinpath(directory, strprintf(".kv2px2-%08x", random()));
        temp.fd = ::open(temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (temp.fd >= 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// The owner first: a change of owner clears the set-id bits that the mode then restores.
// Without the privilege to give the file away, keeping at least the group keeps its members'
// access.
// Where neither is permitted, the new file keeps the user's own.
void keepownerandmode(int fd, const struct stat& existing) {
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
    }
    if (::fchmod(fd, existing.st_mode & 07777) != 0) {
    }
}

// Space for the whole file, without changing its size, so that a full disk refuses the write
// before the old content is touched. File systems without the call are written as they are.
int reservespace(int fd, std::size_t size) {
    if (size == 0) return 0;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
    return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL ? 0 : errno;
}

} // namespace

std::optional<OutputTarget> outputtarget(const std::string& path) {
    Destination dest;
    try {
        dest = finddestination(path);
    } catch (const SaveError&) {
        return std::nullopt;
    }
    OutputTarget target;
    target.kind = kindof(dest);
    target.holdssong = target.kind == OutputKind::file && dest.exists && beginswithsong(dest.name);
    target.standardoutput = dest.descriptor == STDOUT_FILENO ||
                            (target.kind != OutputKind::file && samefileas(dest.info, STDOUT_FILENO));
    return target;
}

// Every signal whose default ends the process, but those that the process's own faults raise,
// which cannot wait.
struct SaveBatch::Held {
    sigset_t old{};
    Held() {
        sigset_t held;
        ::sigfillset(&held);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
            ::sigdelset(&held, fault);
        }
        ::pthread_sigmask(SIG_BLOCK, &held, &old);
    }
    ~Held() { ::pthread_sigmask(SIG_SETMASK, &old, nullptr); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

struct SaveBatch::Pending {
    std::string path; // as given, for the messages
    std::size_t size = 0;
    Producer data;
    Destination dest;
    OutputKind kind = OutputKind::file;
    std::string temporary; // written, not yet renamed
    int fd = -1;           // the destination, open to be written in place, or the stream
};

SaveBatch::SaveBatch() = default;

SaveBatch::~SaveBatch() {
    for (const Pending& p : pending_) {
        if (!p.temporary.empty()) ::unlink(p.temporary.c_str());
        if (p.fd >= 0) ::close(p.fd);
    }
    pending_.clear();
    held_.reset();
}

namespace {

void openinplace(const std::string& path, const std::string& name, std::size_t size, int& fd) {
    fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw cannotopen(path, errno);
    if (const int error = reservespace(fd, size); error != 0) throw cannotwrite(path, error);
}

// From the start, then cut to the new length; the inode and all it carries stay.
void writeinplace(const std::string& path, const SaveBatch::Producer& data, std::size_t size,
                  int& fd) {
    int error = writeall(fd, data, 0);
    if (error == 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    fd = -1;
    if (error != 0) {
        discardfilesizesignal(error);
        throw cannotwrite(path, error);
    }
}

} // namespace

void SaveBatch::add(const std::string& path, std::span<const std::uint8_t> data) {
    add(path, data.size(), [data](const Pieces& into) { into(data); });
}

void SaveBatch::add(const std::string& path, std::size_t size, Producer produce) {
    Pending p;
    p.path = path;
    p.size = size;
    p.data = std::move(produce);
    p.dest = finddestination(path);
    p.kind = kindof(p.dest);
    // A device or a pipe may wait for its reader for as long as it likes: the signals stay
    // free for it, and it has no temporary file to lose.
    if (p.kind == OutputKind::descriptor && S_ISREG(p.dest.info.st_mode) && !held_) {
        held_ = std::make_unique<Held>();
    }
    if (p.kind == OutputKind::descriptor) {
        pending_.push_back(std::move(p));
        return;
    }
    if (p.kind == OutputKind::stream) {
        // Opened now, so that a name that takes no writing (a folder) fails the whole batch.
        Pending& added = pending_.emplace_back(std::move(p));
        added.fd = ::open(added.dest.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (added.fd < 0) throw cannotopen(path, errno);
        return;
    }
    if (!held_) held_ = std::make_unique<Held>();
    checksizelimit(path, size);
    // The kernel's own check for opening the file to write, which root passes.
    if (p.dest.exists && ::faccessat(AT_FDCWD, p.dest.name.c_str(), W_OK, AT_EACCESS) != 0) {
        throw cannotopen(path, errno);
    }
    Pending& added = pending_.emplace_back(std::move(p));
    if (!added.dest.exists || !keptinplace(added.dest)) {
        Temporary temp;
        const int error = createtemporary(directoryof(added.dest.name), temp);
        if (error == 0) {
            added.temporary = temp.name;
            if (added.dest.exists) keepownerandmode(temp.fd, added.dest.info);
            if (const int written = writeandclose(temp.fd, added.data); written != 0) {
                discardfilesizesignal(written);
                throw cannotwrite(path, written);
            }
            return;
        }
        // An existing file in a directory that takes no new one is still written.
        if (!added.dest.exists) throw cannotopen(path, error);
    }
    openinplace(path, added.dest.name, size, added.fd);
}

void SaveBatch::commit() {
    for (Pending& p : pending_) {
        if (p.kind == OutputKind::descriptor) {
            if (const int error = writeall(p.dest.descriptor, p.data); error != 0) {
                discardfilesizesignal(error);
                throw cannotwrite(p.path, error);
            }
            continue;
        }
        if (p.kind == OutputKind::stream) {
            const int error = writeandclose(p.fd, p.data);
            p.fd = -1;
            if (error != 0) throw cannotwrite(p.path, error);
            continue;
        }
        if (!p.temporary.empty()) {
            const int renamed = ::rename(p.temporary.c_str(), p.dest.name.c_str()) == 0 ? 0 : errno;
            if (renamed != 0) ::unlink(p.temporary.c_str());
            p.temporary.clear();
            if (renamed == 0) continue;
            // A sticky directory refuses the rename over another user's file that the user
            // may still write.
            if (!p.dest.exists) throw cannotwrite(p.path, renamed);
            openinplace(p.path, p.dest.name, p.size, p.fd);
        }
        writeinplace(p.path, p.data, p.size, p.fd);
    }
}

void savefile(const std::string& path, std::span<const std::uint8_t> data) {
    SaveBatch batch;
    batch.add(path, data);
    batch.commit();
}

} // namespace kv2px2
