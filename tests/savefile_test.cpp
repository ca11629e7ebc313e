#include "cli/savefile.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "programrun.h"
#include "songbuilder.h"

namespace kv2px2 {
namespace {

namespace fs = std::filesystem;

// The user that a test runs the programs as when it needs one without privileges.
constexpr uid_t nobody = 65534;

// A song beside the output's place, in a directory of its own.
struct Scene {
    TempDir dir;
    std::string input = dir.path("in.kvs");
    std::string output = dir.path("out.px2");
    Scene() { writefile(input, minimalsong()); }

    // Every name in the directory tree: a file written or left behind shows up here.
    std::set<std::string> names() const {
        std::set<std::string> found;
        const fs::path root = dir.path("");
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            found.insert(entry.path().lexically_relative(root).string());
        }
        return found;
    }
};

bool endswith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string reasonline(int error) { return std::string(std::strerror(error)) + "\n"; }

struct stat statof(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

long namemax(const std::string& directory) { return ::pathconf(directory.c_str(), _PC_NAME_MAX); }

} // namespace

TEST(SaveFile, OutputThatIsTheInputIsRefusedBeforeTheSongIsRead) {
    Scene s;
    fs::create_directory(s.dir.path("sub"));
    fs::create_symlink("in.kvs", s.dir.path("link.kvs"));
    fs::create_hard_link(s.input, s.dir.path("hard.kvs"));
    const std::set<std::string> before = s.names();
    const struct {
        const char* name;
        std::string input;
        std::string output;
    } cases[] = {
        {"the same path", s.input, s.input},
        {"another path", s.input, s.dir.path("sub/../in.kvs")},
        {"a symbolic link", s.input, s.dir.path("link.kvs")},
        {"a hard link", s.input, s.dir.path("hard.kvs")},
        {"input through a link", s.dir.path("link.kvs"), s.dir.path("hard.kvs")},
    };
    for (const bool binary : {true, false}) {
        for (const auto& c : cases) {
            const RunResult r = runexecutable(binary, {c.input, c.output});
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.output, "Input and output are the same file " + c.output + "\n") << c.name;
            EXPECT_EQ(r.errors, "") << c.name;
            EXPECT_EQ(readfile(s.input), minimalsong()) << c.name;
            EXPECT_EQ(s.names(), before) << c.name;
            EXPECT_TRUE(fs::is_symlink(s.dir.path("link.kvs"))) << c.name;
        }
    }
}

TEST(SaveFile, OnlyOneExistingFileIsTheSameFile) {
    Scene s;
    writefile(s.dir.path("copy.kvs"), minimalsong());
    fs::create_symlink("missing", s.dir.path("dangling"));
    EXPECT_FALSE(samefile(s.input, s.dir.path("copy.kvs")));
    EXPECT_FALSE(samefile(s.input, s.dir.path("missing")));
    EXPECT_FALSE(samefile(s.input, s.dir.path("dangling")));
    EXPECT_FALSE(samefile(s.dir.path("dangling"), s.dir.path("dangling")));
    EXPECT_TRUE(samefile(s.input, s.dir.path(".//in.kvs")));
}

TEST(SaveFile, DanglingLinkIsWrittenThroughAndKept) {
    // Each link as its name and its text; a text beginning with '@' stands for the absolute
    // path of a name in the scene's directory.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;
    } cases[] = {
        {"relative", {{"out.px2", "real.px2"}}},
        {"absolute", {{"out.px2", "@real.px2"}}},
        {"a chain through a directory", {{"out.px2", "sub/next"}, {"sub/next", "../real.px2"}}},
    };
    for (const auto& c : cases) {
        Scene s;
        fs::create_directory(s.dir.path("sub"));
        std::set<std::string> expected{"in.kvs", "real.px2", "sub"};
        std::vector<std::pair<std::string, std::string>> made; // path and text
        for (const auto& [name, text] : c.links) {
            made.emplace_back(s.dir.path(name),
                              text.front() == '@' ? s.dir.path(text.substr(1)) : text);
            fs::create_symlink(made.back().second, made.back().first);
            expected.insert(name);
        }
        const RunResult r = runinprocess(true, {s.input, s.output});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.output;
        for (const auto& [path, text] : made) {
            ASSERT_TRUE(fs::is_symlink(path)) << c.name << ": " << path;
            EXPECT_EQ(fs::read_symlink(path).string(), text) << c.name << ": " << path;
        }
        const Bytes file = readfile(s.dir.path("real.px2"));
        ASSERT_GE(file.size(), 2u) << c.name;
        EXPECT_EQ(file[0], 'P') << c.name;
        EXPECT_EQ(file[1], '2') << c.name;
        EXPECT_EQ(s.names(), expected) << c.name;
    }
}

TEST(SaveFile, EveryNameTheSystemAcceptsWorks) {
    Scene s;
    const long longest = namemax(s.dir.path(""));
    ASSERT_GT(longest, 14);
    // A temporary name made from the output's own name, 14 characters longer, failed from
    // here on.
    for (const long length : {longest - 13, longest}) {
        const std::string name(static_cast<std::size_t>(length), 'n');
        for (const bool existing : {false, true}) {
            if (existing) writefile(s.dir.path(name), {1, 2, 3});
            const RunResult r = runinprocess(true, {s.input, s.dir.path(name)});
            EXPECT_EQ(r.status, 0) << length << ": " << r.output;
            EXPECT_EQ(readfile(s.dir.path(name)).front(), 'P') << length;
            EXPECT_EQ(s.names(), (std::set<std::string>{"in.kvs", name})) << length;
        }
        fs::remove(s.dir.path(name));
    }
}

// Every failed save: its message on standard output, the system's reason on standard error,
// status 1, and nothing written or left behind.
TEST(SaveFile, FailuresKeepTheirMessageAndNameTheReason) {
    Scene s;
    writefile(s.output, {1, 2, 3});
    fs::create_symlink("loop", s.dir.path("loop"));
    const std::string toolong(static_cast<std::size_t>(namemax(s.dir.path("")) + 1), 'n');
    const std::set<std::string> before = s.names();
    const struct {
        const char* name;
        std::string output;
        const char* message;
        int error;
        ChildSetup setup;
    } cases[] = {
        {"full device", "/dev/full", "Could not write destination file %s\n", ENOSPC, {}},
        {"missing directory", s.dir.path("no/such/out"), "Could not open destination file %s\n",
         ENOENT, {}},
        {"name too long", s.dir.path(toolong), "Could not open destination file %s\n",
         ENAMETOOLONG, {}},
        {"link loop", s.dir.path("loop"), "Could not open destination file %s\n", ELOOP, {}},
        {"file size limit", s.output, "Could not write destination file %s\n", EFBIG,
         ChildSetup{.user = {}, .filesizelimit = 8}},
        // As "ulimit -f" leaves it: the signal would end the run unannounced.
        {"file size limit, its signal at its default", s.output,
         "Could not write destination file %s\n", EFBIG,
         ChildSetup{.user = {}, .filesizelimit = 8, .filesizesignal = true}},
        {"new file past the file size limit", s.dir.path("new.px2"),
         "Could not write destination file %s\n", EFBIG,
         ChildSetup{.user = {}, .filesizelimit = 8, .filesizesignal = true}},
        {"empty name", "", "Could not open destination file %s\n", ENOENT, {}},
    };
    for (const bool binary : {true, false}) {
        for (const auto& c : cases) {
            const RunResult r = runexecutable(binary, {s.input, c.output}, c.setup);
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_TRUE(endswith(r.output, strprintf(c.message, c.output.c_str())))
                << c.name << ": " << r.output;
            EXPECT_EQ(r.errors, reasonline(c.error)) << c.name;
            EXPECT_EQ(s.names(), before) << c.name;
            EXPECT_EQ(readfile(s.output), (Bytes{1, 2, 3})) << c.name;
        }
    }
}

// As root, the program runs in a child switched to an unprivileged user, in a directory that
// user owns; as anyone else, as that user itself.
TEST(SaveFile, ExistingOutputTheUserMayNotWriteIsKept) {
    Scene s;
    const bool root = ::geteuid() == 0;
    ChildSetup unprivileged;
    if (root) {
        unprivileged.user = nobody;
        ASSERT_EQ(::chown(s.dir.path("").c_str(), nobody, nobody), 0);
        const RunResult probe = runexecutable(true, {}, unprivileged);
        if (probe.status == 126 || probe.status == 127) {
            GTEST_SKIP() << "cannot run the program as user " << nobody;
        }
    }
    const struct {
        const char* name;
        mode_t mode;
        bool replaced;
    } cases[] = {
        {"read-only (and, from root, of another owner)", 0444, false},
        {"writable by its owner only", 0600, true},
    };
    for (const bool binary : {true, false}) {
        for (const auto& c : cases) {
            writefile(s.output, {1, 2, 3});
            ASSERT_EQ(::chmod(s.output.c_str(), c.mode), 0);
            if (root && c.replaced) {
                ASSERT_EQ(::chown(s.output.c_str(), nobody, nobody), 0);
            }
            const RunResult r = runexecutable(binary, {s.input, s.output}, unprivileged);
            const struct stat after = statof(s.output);
            EXPECT_EQ(after.st_mode & 07777, c.mode) << c.name;
            EXPECT_EQ(s.names(), (std::set<std::string>{"in.kvs", "out.px2"})) << c.name;
            if (c.replaced) {
                EXPECT_EQ(r.status, 0) << c.name << ": " << r.output;
                EXPECT_NE(readfile(s.output), (Bytes{1, 2, 3})) << c.name;
                continue;
            }
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_TRUE(endswith(r.output, "Could not open destination file " + s.output + "\n"))
                << c.name << ": " << r.output;
            EXPECT_EQ(r.errors, reasonline(EACCES)) << c.name;
            EXPECT_EQ(readfile(s.output), (Bytes{1, 2, 3})) << c.name;
        }
    }
}

TEST(SaveFile, ReplacedFileKeepsItsModeAndOwner) {
    const bool root = ::geteuid() == 0;
    // Root may write any file, as with cp, and gives the new one the old one's owner.
    const uid_t owner = root ? nobody : ::geteuid();
    const gid_t group = root ? nobody : ::getegid();
    for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0444}}) {
        if (mode == 0444 && !root) continue;
        Scene s;
        writefile(s.output, {1, 2, 3});
        ASSERT_EQ(::chown(s.output.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(s.output.c_str(), mode), 0);
        const RunResult r = runinprocess(true, {s.input, s.output});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(readfile(s.output).front(), 'P');
        const struct stat after = statof(s.output);
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, owner);
        EXPECT_EQ(after.st_gid, group);
    }
}

bool blocked(int signal) {
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return ::sigismember(&mask, signal) == 1;
}

// The termination signals are held only while the temporary file exists; the caller's mask,
// whatever it holds, comes back after a save and after a failed one.
TEST(SaveFile, SignalMaskIsRestoredAndNoTemporaryFileStays) {
    sigset_t callers;
    ::sigemptyset(&callers);
    ::sigaddset(&callers, SIGUSR1);
    ::sigaddset(&callers, SIGHUP);
    sigset_t old;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &callers, &old), 0);
    Scene s;
    savefile(s.output, Bytes{1, 2, 3});
    EXPECT_EQ(readfile(s.output), (Bytes{1, 2, 3}));
    // The directory is missing: creating the temporary file fails while the signals are held.
    EXPECT_THROW(savefile(s.dir.path("no/out"), Bytes{1}), SaveError);
    const bool usr1 = blocked(SIGUSR1);
    const bool hup = blocked(SIGHUP);
    const bool interrupt = blocked(SIGINT);
    const bool terminate = blocked(SIGTERM);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_TRUE(usr1);
    EXPECT_TRUE(hup);
    EXPECT_FALSE(interrupt);
    EXPECT_FALSE(terminate);
    EXPECT_EQ(s.names(), (std::set<std::string>{"in.kvs", "out.px2"}));
}

// Every signal that ends the process, sent while the save holds its temporary file: in a child
// that raises it between the write and the rename, with the core dumps off. Whether the save is
// put in place or abandoned, the signal then ends the process, and no temporary file stays.
[[noreturn]] void saveinterruptedby(int signal, const std::string& output, bool commit) {
    const rlimit nocore{0, 0};
    ::setrlimit(RLIMIT_CORE, &nocore);
    {
        SaveBatch batch;
        batch.add(output, Bytes(64, 7));
        ::raise(signal);
        if (commit) batch.commit();
    }
    std::exit(0);
}

TEST(SaveFile, EverySignalDuringTheSaveLeavesNoTemporaryFile) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXFSZ, SIGPIPE, SIGRTMIN}) {
        for (const bool commit : {true, false}) {
            SCOPED_TRACE(strprintf("%s, %s", strsignal(signal), commit ? "put in place" : "abandoned"));
            Scene s;
            writefile(s.output, {1, 2, 3});
            EXPECT_EXIT(saveinterruptedby(signal, s.output, commit),
                        ::testing::KilledBySignal(signal), "");
            EXPECT_EQ(s.names(), (std::set<std::string>{"in.kvs", "out.px2"}));
            EXPECT_EQ(readfile(s.output), commit ? Bytes(64, 7) : (Bytes{1, 2, 3}));
        }
    }
}

// A second name of the file, ACLs and extended attributes belong to the file, not to its name:
// such a file is written in place, so that it keeps them all, and its inode.
TEST(SaveFile, HardLinksAclsAndAttributesAreKept) {
    {
        Scene s;
        writefile(s.output, Bytes(40000, 1)); // longer than the conversion: cut to its length
        fs::create_hard_link(s.output, s.dir.path("other.px2"));
        const ino_t inode = statof(s.output).st_ino;
        const RunResult r = runexecutable(true, {s.input, s.output});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(statof(s.output).st_ino, inode);
        EXPECT_EQ(statof(s.output).st_nlink, 2u);
        EXPECT_EQ(readfile(s.dir.path("other.px2")), readfile(s.output));
        EXPECT_EQ(readfile(s.output).front(), 'P');
        EXPECT_LT(readfile(s.output).size(), 40000u);
        EXPECT_EQ(s.names(), (std::set<std::string>{"in.kvs", "out.px2", "other.px2"}));
    }
    // An access ACL as the kernel stores it: version 2, then tag, permissions and id of each
    // entry; owner rw, user nobody r, group r, mask r, others none.
    const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        Bytes b(8);
        std::memcpy(b.data(), &tag, 2);
        std::memcpy(b.data() + 2, &perm, 2);
        std::memcpy(b.data() + 4, &id, 4);
        return b;
    };
    constexpr std::uint32_t none = 0xffffffff;
    Bytes acl{2, 0, 0, 0};
    for (const Bytes& e : {entry(0x01, 6, none), entry(0x02, 4, nobody), entry(0x04, 4, none),
                           entry(0x10, 4, none), entry(0x20, 0, none)}) {
        acl.insert(acl.end(), e.begin(), e.end());
    }
    const Bytes note{'k', 'e', 'e', 'p'};
    const struct {
        const char* name;
        const char* attribute;
        const Bytes& value;
    } cases[] = {
        {"an extended attribute", "user.kv2px2.note", note},
        {"an ACL", "system.posix_acl_access", acl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        writefile(s.output, {1, 2, 3});
        if (::setxattr(s.output.c_str(), c.attribute, c.value.data(), c.value.size(), 0) != 0) {
            GTEST_SKIP() << "the file system here takes no " << c.name << " ("
                         << std::strerror(errno) << ")";
        }
        const ino_t inode = statof(s.output).st_ino;
        for (const bool binary : {true, false}) {
            const RunResult r = runexecutable(binary, {s.input, s.output});
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(statof(s.output).st_ino, inode);
            Bytes kept(c.value.size() + 16);
            const ssize_t n = ::getxattr(s.output.c_str(), c.attribute, kept.data(), kept.size());
            ASSERT_GE(n, 0) << std::strerror(errno);
            kept.resize(static_cast<std::size_t>(n));
            EXPECT_EQ(kept, c.value);
            EXPECT_NE(readfile(s.output), (Bytes{1, 2, 3}));
            EXPECT_EQ(s.names(), (std::set<std::string>{"in.kvs", "out.px2"}));
        }
    }
}

} // namespace kv2px2

namespace kv2px2 {
namespace {

// The unprivileged user to run the programs as: nobody, from root; this user, otherwise.
// None when root cannot start the program as nobody.
std::optional<ChildSetup> unprivilegedrun() {
    ChildSetup setup;
    if (::geteuid() != 0) return setup;
    setup.user = nobody;
    const RunResult probe = runexecutable(true, {}, setup);
    if (probe.status == 126 || probe.status == 127) return std::nullopt;
    return setup;
}

} // namespace

// A writable output where no new file can be made beside it, or where the rename is refused
// (another user's file in a sticky folder), is written in place; its owner and mode stay.
TEST(SaveFile, WritableOutputWhereNoRenameCanReplaceIt) {
    const std::optional<ChildSetup> unprivileged = unprivilegedrun();
    if (!unprivileged) GTEST_SKIP() << "cannot run the program as user " << nobody;
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? nobody : ::geteuid();
    const struct {
        const char* name;
        mode_t folder;
        bool otherowner; // the output belongs to root, not to the user
    } cases[] = {
        {"a read-only folder", 0555, false},
        {"a sticky folder, another user's file", 01777, true},
    };
    for (const auto& c : cases) {
        if (c.otherowner && !root) {
            std::cout << "[ SKIPPED  ] " << c.name << ": needs root to make another user's file\n";
            continue;
        }
        SCOPED_TRACE(c.name);
        Scene s;
        const std::string folder = s.dir.path("folder");
        const std::string output = folder + "/out.px2";
        fs::create_directory(folder);
        writefile(output, {1, 2, 3});
        ASSERT_EQ(::chmod(output.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(s.dir.path("").c_str(), 0755), 0);
        ASSERT_EQ(::chmod(s.input.c_str(), 0644), 0);
        if (!c.otherowner) {
            ASSERT_EQ(::chown(output.c_str(), user, static_cast<gid_t>(-1)), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
        const struct stat before = statof(output);
        for (const bool binary : {true, false}) {
            const RunResult r = runexecutable(binary, {s.input, output}, *unprivileged);
            EXPECT_EQ(r.status, 0) << r.output << r.errors;
            const struct stat after = statof(output);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_NE(readfile(output), (Bytes{1, 2, 3}));
            EXPECT_EQ(s.names(), (std::set<std::string>{"in.kvs", "folder", "folder/out.px2"}));
        }
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
}

// In a sticky world-writable folder, a link is followed only by its owner or where the folder's
// owner owns it too, as the kernel's rule for such links has it: the file it names is not
// written through another user's link.
TEST(SaveFile, LinksInStickyFoldersFollowTheKernelsRule) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make links of other users";
    Scene s;
    const std::string shared = s.dir.path("shared");
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string secret = s.dir.path("secret.px2");
    writefile(secret, {1, 2, 3});
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const struct {
        const char* name;
        uid_t linkowner;
        uid_t folderowner;
        bool followed;
    } cases[] = {
        {"another user's link", nobody, 0, false},
        {"the user's own link", 0, 0, true},
        {"a link of the folder's owner", nobody, nobody, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writefile(secret, {1, 2, 3});
        const std::string link = shared + "/out.px2";
        fs::remove(link);
        fs::create_symlink(secret, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkowner, c.linkowner), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderowner, c.folderowner), 0);
        const RunResult r = runexecutable(true, {s.input, link});
        if (c.followed) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(readfile(secret).front(), 'P');
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(endswith(r.output, "Could not open destination file " + link + "\n")) << r.output;
            EXPECT_EQ(r.errors, reasonline(EACCES));
            EXPECT_EQ(readfile(secret), (Bytes{1, 2, 3}));
        }
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(s.names(), (std::set<std::string>{"in.kvs", "secret.px2", "shared", "shared/out.px2"}));
    }
}

} // namespace kv2px2
