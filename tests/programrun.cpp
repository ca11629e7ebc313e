#include "programrun.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "cli/runprogram.h"
#include "format/validate.h"

// POSIX leaves this declaration to the program; through it the child gets this process's
// environment.
extern char** environ;

namespace kv2px2 {

namespace {

// The pointers refer to program and args, which must outlive the result. The closing null is what
// exec needs, so the argument count is the size less one.
std::vector<const char*> argvof(const std::string& program, const std::vector<std::string>& args) {
    std::vector<const char*> argv{program.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return argv;
}

// Every binary song file that a test makes must be one the player reads correctly.
// The output is the second argument after the options, which "--" ends.
void checkoutput(bool binary, const std::vector<std::string>& args, const RunResult& result) {
    std::size_t first = 0;
    // For {"-a", "--", "-in", "out"} first stops at 2, so "out" is taken as the output although
    // "-in" starts with a dash. A lone "-" does not count as an option.
    while (first < args.size() && args[first].size() >= 2 && args[first][0] == '-') {
        if (args[first++] == "--") break;
    }
    if (!binary || result.status != 0 || args.size() < first + 2) return;
    const std::string& output = args[first + 1];
    if (!std::filesystem::is_regular_file(output)) return;
    std::ifstream in(output, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    for (const auto& finding : validatepxsong(file)) ADD_FAILURE() << output << ": " << finding;
}

} // namespace

RunResult runinprocess(bool binary, const std::vector<std::string>& args) {
    const std::string program = binary ? "kv2px2" : "kv2px2src";
    const auto argv = argvof(program, args);
    ProgramOutput output;
    RunResult result;
    result.status = runprogram(static_cast<int>(argv.size() - 1), argv.data(),
                               binary ? Program::kv2px2 : Program::kv2px2src, output);
    result.output = output.out;
    checkoutput(binary, args, result);
    return result;
}

namespace {

// In the child between fork and exec: only async-signal-safe calls. The executable is opened
// before a change of user, so that only its own mode decides whether that user may run it,
// not the directories above it.
[[noreturn]] void startchild(const std::string& exe, const std::vector<const char*>& argv,
                             int out, int err, const ChildSetup& setup) {
    const int program = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
    const int standardoutput = setup.standardoutput ? *setup.standardoutput : out;
    if (program < 0 || ::dup2(standardoutput, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    // Whatever this process does with it, the child starts as a shell would start it.
    ::signal(SIGPIPE, setup.ignorebrokenpipe ? SIG_IGN : SIG_DFL);
    if (setup.filesizelimit) {
        const rlimit limit{*setup.filesizelimit, *setup.filesizelimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        ::signal(SIGXFSZ, setup.filesizesignal ? SIG_DFL : SIG_IGN);
    }
    if (setup.user) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(*setup.user) != 0 ||
            ::setuid(*setup.user) != 0) {
            ::_exit(126);
        }
    }
    ::fexecve(program, const_cast<char* const*>(argv.data()), environ);
    ::_exit(127);
}

// Reads both pipes as the child fills them, so that neither can stall it, and closes them.
void collect(int out, int err, RunResult& result) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* const sinks[2] = {&result.output, &result.errors};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (std::size_t i = 0; i < 2; ++i) {
            // revents is also set for a hang-up, and read then returns 0 once the remaining data
            // is used up.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips a negative descriptor, so the loop goes on with the other pipe alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

RunResult runexecutable(bool binary, const std::vector<std::string>& args,
                        const ChildSetup& setup) {
    RunResult result = runcommand(binary ? KV2PX2_EXE : KV2PX2SRC_EXE, args, setup);
    checkoutput(binary, args, result);
    return result;
}

RunResult runcommand(const std::string& exe, const std::vector<std::string>& args,
                     const ChildSetup& setup) {
    // Built before the fork, since the child must not allocate memory.
    const auto argv = argvof(exe, args);
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid == 0) startchild(exe, argv, out[1], err[1], setup);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("fork failed");
    }
    RunResult result;
    // This has to come before waitpid, as a child that fills a pipe would otherwise never end. It
    // returns only when no write end is left open, which is why the parent has closed its own
    // copies.
    collect(out[0], err[0], result);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    std::fwrite(result.errors.data(), 1, result.errors.size(), stderr);
    return result;
}

} // namespace kv2px2
