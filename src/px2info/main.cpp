#include <cstdio>

#include "cli/px2infoprogram.h"

int main(int argc, char** argv) {
    kv2px2::ProgramOutput output;
    const int status = kv2px2::runpx2infoprogram(argc, argv, output);
    std::fwrite(output.out.data(), 1, output.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    return status;
}
