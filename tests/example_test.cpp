#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examplesong.h"
#include "inspect/validate.h"
#include "programrun.h"

// The committed example is what the builder makes, so regenerating it changes nothing.
TEST(Example, CommittedFileMatchesItsGenerator) {
    EXPECT_EQ(readfile(std::string(KV_SOURCE_DIR) + "/examples/example.kvs"), examplesong());
}

TEST(Example, ConvertsWithBothPrograms) {
    TempDir dir;
    const std::string in = std::string(KV_SOURCE_DIR) + "/examples/example.kvs";
    for (const bool binary : {true, false}) {
        const std::string out = dir.path(binary ? "example.px2" : "example.s");
        const RunResult r = runinprocess(binary, {in, out});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.rfind("Songs: 2 Patterns: 4 Instruments: 4\n", 0), 0u) << r.output;
        EXPECT_TRUE(fileexists(out));
        if (binary) {
            EXPECT_EQ(validatepxsong(readfile(out)), std::vector<std::string>{});
        }
    }
}
