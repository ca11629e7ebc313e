#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "examplesong.h"
#include "programrun.h"

namespace kv2px2 {

namespace {

std::vector<std::string> linesstartingwith(const std::string& text, const std::string& start) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(start, 0) == 0) out.push_back(line);
    }
    return out;
}

std::string remapline(int from, int to) {
    return "Remapping pattern " + std::to_string(from) + " to " + std::to_string(to) +
           " as it's played at multiple tempos";
}

} // namespace

// The committed example is what the builder makes, so regenerating it changes nothing.
TEST(Example, CommittedFileMatchesItsGenerator) {
    EXPECT_EQ(readfile(std::string(KV_SOURCE_DIR) + "/examples/example.kvs"), examplesong());
}

// The title (tempo 6) records patterns 0 to 8. The fast variation (tempo 4) starts patterns 5,
// 3 and the new 9 in its first frame; pattern 1 follows on the drums after 16 rows (64 frames),
// 6 and 4 after 32 rows, the fill 2 after 48, then 7, 8 (3, 4 and 1 reuse their copies). The
// jingle (tempo 8) copies the fill once more; its own patterns 10 and 11 were never recorded.
TEST(Example, ConvertsWithBothProgramsWithoutWarnings) {
    const std::vector<std::string> remaps = {
        remapline(5, 12), remapline(3, 13), remapline(1, 14), remapline(6, 15), remapline(4, 16),
        remapline(2, 17), remapline(7, 18), remapline(8, 19), remapline(2, 20)};
    TempDir dir;
    const std::string in = std::string(KV_SOURCE_DIR) + "/examples/example.kvs";
    for (const bool binary : {true, false}) {
        const std::string out = dir.path(binary ? "example.px2" : "example.s");
        const RunResult r = runinprocess(binary, {in, out});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.rfind("Songs: 3 Patterns: 12 Instruments: 7\n", 0), 0u) << r.output;
        EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
        EXPECT_EQ(linesstartingwith(r.output, "Remapping"), remaps) << r.output;
        ASSERT_TRUE(fileexists(out));
        const Bytes written = readfile(out);
        if (binary) {
            EXPECT_EQ(std::string(written.begin(), written.begin() + 2), "P2");
        } else {
            // The 12 patterns and their 9 copies, each a block labelled from patt1.
            const std::string text(written.begin(), written.end());
            EXPECT_NE(text.find("\npatt21:\n"), std::string::npos);
            EXPECT_EQ(text.find("\npatt22:"), std::string::npos);
        }
    }
}

} // namespace kv2px2
