#pragma once

// Runs either program, in this process or as the built executable, and collects what it
// printed and its exit status. A binary song file that a successful run writes is checked by
// the validator; every finding fails the test.

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kv2px2 {

struct RunResult {
    int status = -1;    // the exit status, or -1 when a signal ended the program
    std::string output; // standard output
    std::string errors; // standard error, of the built executable only
};

// In this process, through the shared run sequence; binary selects kv2px2, else kv2px2src.
RunResult runinprocess(bool binary, const std::vector<std::string>& args);

// How the built executable is started, beyond its arguments.
struct ChildSetup {
    // From root: the user id (and group id, with no supplementary groups) to run as. A child
    // that cannot switch ends with status 126, one that then may not run the program with 127.
    std::optional<uid_t> user = std::nullopt;
    // RLIMIT_FSIZE, with SIGXFSZ ignored, so that a longer write fails with EFBIG; or, with
    // filesizesignal, at its default, which ends the process, as "ulimit -f" in a shell has it.
    std::optional<rlim_t> filesizelimit = std::nullopt;
    bool filesizesignal = false;
    // A descriptor to be the standard output in place of the captured one (such as /dev/full
    // or a pipe that no one reads), and SIGPIPE ignored, as a parent that ignores it passes on.
    std::optional<int> standardoutput = std::nullopt;
    bool ignorebrokenpipe = false;
};

// The built executable (KV2PX2_EXE or KV2PX2SRC_EXE), with its standard output and standard
// error captured; the latter is also passed on to this process's standard error, so that a
// sanitizer's report stays in sight.
RunResult runexecutable(bool binary, const std::vector<std::string>& args,
                        const ChildSetup& setup = {});

// Any executable, started the same way, with its standard output and standard error captured.
RunResult runcommand(const std::string& exe, const std::vector<std::string>& args,
                     const ChildSetup& setup = {});

} // namespace kv2px2
