#include "cli/savefile.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

void raiseterminate(int) { ::raise(SIGTERM); }

// A file size limit makes a write inside the save fail with SIGXFSZ, whose handler sends
// SIGTERM at that very moment, while the temporary file exists: a point inside the save that
// a test reaches without timing. The save must still remove the file, and the signal then
// end the process.
[[noreturn]] void saveinterruptedbytermination(const std::string& output) {
    ::signal(SIGXFSZ, raiseterminate);
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
        savefile(output, Bytes(64, 7));
    } catch (const SaveError&) {
    }
    std::exit(0);
}

TEST(SaveFile, TerminationDuringTheSaveRemovesTheTemporaryFileAndEndsTheRun) {
    Scene s;
    writefile(s.output, {1, 2, 3});
    EXPECT_EXIT(saveinterruptedbytermination(s.output), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(s.names(), (std::set<std::string>{"in.kvs", "out.px2"}));
    EXPECT_EQ(readfile(s.output), (Bytes{1, 2, 3}));
}

} // namespace kv2px2
