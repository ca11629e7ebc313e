// Time of one conversion in the process, warm, whatever its outcome, for comparing the web module with the native
// build: timeconvert kv2px2|kv2px2src <song> <runs> [--faithful] prints the median in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "cli/songfile.h"
#include "convertsongfile.h"

namespace kv2px2 {
namespace {

double medianmilliseconds(const ConversionRequest& request, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        convertsongfile(request);
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int timeconvert(int argc, char** argv) {
    const bool faithful = argc == 5 && std::string_view(argv[4]) == "--faithful";
    const int runs = argc == 4 || faithful ? std::atoi(argv[3]) : 0;
    if (runs <= 0 || (std::string_view(argv[1]) != "kv2px2" && std::string_view(argv[1]) != "kv2px2src")) {
        std::fputs("Usage: timeconvert kv2px2|kv2px2src <song> <runs> [--faithful]\n", stderr);
        return 1;
    }
    const auto song = readsongfile(argv[2]);
    if (!song) {
        std::fprintf(stderr, "Could not read %s\n", argv[2]);
        return 1;
    }
    ConversionRequest request;
    request.options.program = std::string_view(argv[1]) == "kv2px2" ? Program::kv2px2 : Program::kv2px2src;
    request.song = *song;
    request.songpath = argv[2];
    request.options.faithful = faithful;
    medianmilliseconds(request, std::min(runs, 5)); // warm up
    std::printf("%.4f\n", medianmilliseconds(request, runs));
    return 0;
}

} // namespace
} // namespace kv2px2

int main(int argc, char** argv) { return kv2px2::timeconvert(argc, argv); }
