#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "programrun.h"
#include "songbuilder.h"

namespace kv2px2 {

namespace {

// What a whole run of one program on an input ends with: status 0 and an output file, or
// status 1, the message as the last thing printed and no output file.
struct Outcome {
    int status;
    std::string message;
};

void expectoutcome(const std::string& input, bool binary, const Outcome& expected) {
    SCOPED_TRACE(std::string(binary ? "kv2px2 " : "kv2px2src ") + input);
    TempDir dir;
    const std::string output = dir.path("out");
    const RunResult run = runinprocess(binary, {input, output});
    EXPECT_EQ(run.status, expected.status);
    EXPECT_TRUE(run.output.ends_with(expected.message)) << run.output;
    EXPECT_EQ(fileexists(output), expected.status == 0);
}

const Outcome converts{0, ""};

Outcome fails(const std::string& message) { return {1, message}; }

std::string corpusfile(const std::string& name) {
    return std::string(KV_SOURCE_DIR) + "/fuzz/corpus/" + name;
}

// The expected end of a run on each seed of the fuzzer's corpus, by program.
Outcome seedoutcome(const std::string& name, bool binary) {
    const std::string path = corpusfile(name);
    const auto damaged = [&](const std::string& what) {
        return fails("Input song " + path + " is damaged: " + what + " are possible\n");
    };
    if (name.starts_with("v")) return converts;
    if (name == "fatal-unknown-format") return fails("Unknown song file format in " + path + "\n");
    if (name.starts_with("fatal-truncated")) return fails("Input song " + path + " is truncated\n");
    if (name == "fatal-damaged-songs") return damaged("33 songs, at most 32");
    if (name == "fatal-damaged-instruments") return damaged("64 instruments, at most 63");
    if (name == "fatal-damaged-patterns") return damaged("209 patterns, at most 208");
    if (name == "fatal-damaged-rows") return damaged("pattern 0 has 130 rows, at most 129");
    if (name == "fatal-songs") return fails("More than 16 songs not supported\n");
    if (name == "fatal-patterns") return fails("More than 127 patterns not supported\n");
    if (name == "fatal-remapping") return fails("Not enough patterns free to perform tempo remapping");
    if (name == "fatal-trackdata") return fails("Song 1's trackdata does not fit in 256 bytes\n");
    if (name == "fatal-wavetable") return fails("Wavetable does not fit in 255 entries\n");
    if (name == "fatal-commands") return fails("More than 127 commands not supported\n");
    if (name == "fatal-duration") {
        return fails(binary ? "Pattern 0 needs a duration of 1 frames; only 2 to 65 can be stored\n"
                            : "Pattern 0 needs a duration of 1 frames; only 3 to 66 can be stored\n");
    }
    if (name == "fatal-duration-tempos") {
        return fails(binary ? "Pattern 2 needs a duration of 1 frames; only 2 to 65 can be stored\n"
                            : "Pattern 2 needs a duration of 1 frames; only 3 to 66 can be stored\n");
    }
    if (name == "fatal-pattern-size") {
        return fails("Pattern 0 does not fit in 192 bytes when compressed\n");
    }
    ADD_FAILURE() << "seed " << name << " has no expected outcome";
    return {};
}

} // namespace

// The seeds are meant to reach every version and every fatal message; a change of the song
// builder or of the engine must not quietly make them miss.
TEST(Regression, EachSeedOfTheFuzzCorpusEndsAsItsNameSays) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(corpusfile(""))) {
        names.insert(entry.path().filename().string());
    }
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        for (const bool binary : {true, false}) {
            expectoutcome(corpusfile(name), binary, seedoutcome(name, binary));
        }
    }
}

} // namespace kv2px2
