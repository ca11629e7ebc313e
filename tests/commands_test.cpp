/*
 * Checks how the target song's command table is filled through getorcreatecommand and
 * appendcommand: when an existing command is reused, how a new one is named and what happens when
 * the table is full. Each test starts from an empty TargetSong and depends on its call order,
 * since numbers are given out in order of creation. Numbers count from 1 and pxcmdnames from 0, so
 * command 2 has its name at index 1.
 */
#include <gtest/gtest.h>

#include <array>

#include "convert/commands.h"
#include "stepfixture.h"

namespace kv2px2 {

namespace {

using Names = std::array<std::uint8_t, pxcmdnamelen>;

TEST(Commands, SameColumnsGiveTheSameCommand) {
    TargetSong px;
    EXPECT_EQ(getorcreatecommand(px, "ad", 0x1f, 0x1f, 0, 0, 0, 0), 1);
    EXPECT_EQ(getorcreatecommand(px, "sr", 0x2a, 0, 0x2a, 0, 0, 0), 2);
    // The same five columns again give number 1, and the table stays at two entries.
    EXPECT_EQ(getorcreatecommand(px, "ad", 0x1f, 0x1f, 0, 0, 0, 0), 1);
    EXPECT_EQ(px.pxcmdlen, 2);
    EXPECT_EQ(commandcolumns(px),
              (std::vector<StoredCommand>{{0x1f, 0, 0, 0, 0}, {0, 0x2a, 0, 0, 0}}));
    EXPECT_EQ(px.pxcmdnames[0], (Names{'a', 'd', '1', 'f', 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(commandname(px, 2), "sr2a");
}

TEST(Commands, NameIsPrefixAndTwoLowerCaseHexDigits) {
    TargetSong px;
    EXPECT_EQ(getorcreatecommand(px, "wave", 0x1a, 0, 0, 7, 0, 0), 1);
    EXPECT_EQ(getorcreatecommand(px, "pulse", 0xab, 0, 0, 0, 0xab, 0), 2);
    EXPECT_EQ(getorcreatecommand(px, "vib", 5, 0, 0, 9, 0, 0), 3);
    EXPECT_EQ(commandname(px, 1), "wave1a");
    // Names are stored zero-filled, so the raw array is compared here to check the bytes after the
    // text as well.
    EXPECT_EQ(px.pxcmdnames[1], (Names{'p', 'u', 'l', 's', 'e', 'a', 'b', 0, 0, 0}));
    EXPECT_EQ(commandname(px, 3), "vib05");
}

TEST(Commands, ArgumentsAreTakenAsTheirLowEightBits) {
    TargetSong px;
    EXPECT_EQ(getorcreatecommand(px, "slide", 0x1c3, 0, 0, 0x100 + 4, 0, 0), 1);
    EXPECT_EQ(commandname(px, 1), "slidec3");
    EXPECT_EQ(commandcolumns(px), (std::vector<StoredCommand>{{0, 0, 4, 0, 0}}));
    // 0x200, 0x300, 0x400 and 0x500 all reduce to 0, so this equals {0, 0, 4, 0, 0}. It finds
    // command 1 only if the reduction comes before the comparison.
    EXPECT_EQ(getorcreatecommand(px, "slide", 0xc3, 0x200, 0x300, 4, 0x400, 0x500), 1);
}

TEST(Commands, AnEffectMatchingAnInstrumentCommandGetsIt) {
    TargetSong px;
    EXPECT_EQ(appendcommand(px, 0x12, 0x34, 3, 2, 1), 1);
    px.pxcmdnames[0] = Names{'l', 'e', 'a', 'd'};
    // Equal instrument commands both exist; the first one wins.
    EXPECT_EQ(appendcommand(px, 0x12, 0x34, 3, 2, 1), 2);

    // Only the columns decide a match. The prefix and number passed here are ignored, so the name
    // "lead" survives.
    EXPECT_EQ(getorcreatecommand(px, "ad", 0x12, 0x12, 0x34, 3, 2, 1), 1);
    EXPECT_EQ(getorcreatecommand(px, "sr", 0x34, 0x12, 0x34, 3, 2, 1), 1);
    EXPECT_EQ(px.pxcmdlen, 2);
    EXPECT_EQ(commandname(px, 1), "lead");
    EXPECT_EQ(commandname(px, 2), "");
}

TEST(Commands, ParametersThatDifferAloneShareTheFirstCommand) {
    TargetSong px;
    // Source wave positions 3 and 4 both map to target position 3.
    EXPECT_EQ(getorcreatecommand(px, "wave", 3, 0, 0, 3, 0, 0), 1);
    EXPECT_EQ(getorcreatecommand(px, "wave", 4, 0, 0, 3, 0, 0), 1);
    EXPECT_EQ(px.pxcmdlen, 1);
    EXPECT_EQ(commandname(px, 1), "wave03");
}

TEST(Commands, EachColumnTakesPartInTheMatch) {
    TargetSong px;
    EXPECT_EQ(getorcreatecommand(px, "x", 0, 1, 1, 1, 1, 1), 1);
    // Each call from here on changes one column of the first command; a column left out of the
    // comparison would return 1.
    EXPECT_EQ(getorcreatecommand(px, "x", 0, 2, 1, 1, 1, 1), 2);
    EXPECT_EQ(getorcreatecommand(px, "x", 0, 1, 2, 1, 1, 1), 3);
    EXPECT_EQ(getorcreatecommand(px, "x", 0, 1, 1, 2, 1, 1), 4);
    EXPECT_EQ(getorcreatecommand(px, "x", 0, 1, 1, 1, 2, 1), 5);
    EXPECT_EQ(getorcreatecommand(px, "x", 0, 1, 1, 1, 1, 2), 6);
}

TEST(Commands, A128thCommandEndsTheRun) {
    TargetSong px;
    for (int n = 1; n <= pxmaxcmds; ++n) {
        ASSERT_EQ(getorcreatecommand(px, "ad", n, n, 0, 0, 0, 0), n);
    }
    EXPECT_EQ(commandname(px, 127), "ad7f");
    // A command that exists is still found in a full table.
    EXPECT_EQ(getorcreatecommand(px, "ad", 64, 64, 0, 0, 0, 0), 64);
    // 128 in the first column matches none of the stored 1 to 127, so a new entry would be needed.
    EXPECT_EQ(fatalmessage([&] { getorcreatecommand(px, "ad", 128, 128, 0, 0, 0, 0); }),
              "More than 127 commands not supported\n");
    EXPECT_EQ(fatalmessage([&] { appendcommand(px, 1, 2, 3, 4, 5); }),
              "More than 127 commands not supported\n");
    EXPECT_EQ(px.pxcmdlen, pxmaxcmds);
}

} // namespace

} // namespace kv2px2
