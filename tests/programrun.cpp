#include "programrun.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "cli/runprogram.h"
#include "inspect/validate.h"

extern char** environ;

namespace kv2px2 {

namespace {

std::vector<const char*> argvof(const std::string& program, const std::vector<std::string>& args) {
    std::vector<const char*> argv{program.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return argv;
}

// Every binary song file that a test makes must be one the player reads correctly.
void checkoutput(bool binary, const std::vector<std::string>& args, const RunResult& result) {
    if (!binary || result.status != 0 || args.size() < 2) return;
    if (!std::filesystem::is_regular_file(args[1])) return;
    std::ifstream in(args[1], std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    for (const auto& finding : validatepxsong(file)) ADD_FAILURE() << args[1] << ": " << finding;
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

RunResult runexecutable(bool binary, const std::vector<std::string>& args) {
    RunResult result = runcommand(binary ? KV2PX2_EXE : KV2PX2SRC_EXE, args);
    checkoutput(binary, args, result);
    return result;
}

RunResult runcommand(const std::string& exe, const std::vector<std::string>& args) {
    const auto argv = argvof(exe, args);
    int pipefd[2];
    if (::pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    // Standard error goes to a file, so that neither stream can fill while the other is read.
    char errpath[] = "/tmp/kvtest-stderr.XXXXXX";
    const int errfd = ::mkstemp(errpath);
    if (errfd < 0) throw std::runtime_error("mkstemp failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errfd, 2);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addclose(&actions, pipefd[1]);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr,
                                 const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    ::close(errfd);
    if (rc != 0) {
        ::close(pipefd[0]);
        ::unlink(errpath);
        throw std::runtime_error("spawn failed");
    }
    RunResult result;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipefd[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    std::ifstream err(errpath, std::ios::binary);
    result.error.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    ::unlink(errpath);
    return result;
}

} // namespace kv2px2
