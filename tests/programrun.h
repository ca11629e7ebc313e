#pragma once

// Runs either program, in this process or as the built executable, and collects what it
// printed and its exit status. A binary song file that a successful run writes is checked by
// the validator; every finding fails the test.

#include <string>
#include <vector>

namespace kv2px2 {

struct RunResult {
    int status = -1;
    std::string output;
    std::string error; // standard error, where runcommand captures it
};

// In this process, through the shared run sequence; binary selects kv2px2, else kv2px2src.
RunResult runinprocess(bool binary, const std::vector<std::string>& args);

// The built executable (KV2PX2_EXE or KV2PX2SRC_EXE), with its standard output captured.
RunResult runexecutable(bool binary, const std::vector<std::string>& args);

// Any executable, with its standard output and standard error captured.
RunResult runcommand(const std::string& exe, const std::vector<std::string>& args);

} // namespace kv2px2
