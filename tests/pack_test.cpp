/*
 * Checks how packpattern turns a row list into the byte stream of one pattern slot, under the
 * settings of both programs. The tests give a RowList to pack, which fills a new TargetSong, and
 * compare the slot as a whole with a stream written out by hand. Lists that must be refused go
 * through failure, which turns the FatalError into its message. In the streams a group is an event
 * byte, then a command byte and a duration byte where needed, and 0x00 ends the pattern.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/pack.h"
#include "convert/reshape.h"
#include "target/targetsong.h"
#include "fatal.h"
#include "rowlists.h"

namespace kv2px2 {

namespace {

using Bytes = std::vector<std::uint8_t>;

const ProgramSettings& settingsfor(bool binary) {
    return binary ? binarysettings : sourcesettings;
}
const char* nameof(bool binary) {
    return binary ? "kv2px2" : "kv2px2src";
}

// The stream padded with the zeros that the rest of the slot keeps.
Bytes slotof(Bytes stream) {
    stream.resize(pxpattsize, 0);
    return stream;
}

// Owns a separate target song for one pack call, so that a check sees only what that call wrote.
struct Packed {
    std::unique_ptr<TargetSong> px = std::make_unique<TargetSong>();
    Bytes slot(int p) const {
        const auto& s = px->pxpatterns.at(static_cast<std::size_t>(p));
        return Bytes(s.begin(), s.end());
    }
};

// p is both the slot that gets written and the number that packing names in its messages. A
// FatalError from packpattern passes through to the caller.
Packed pack(const RowList& rows, bool binary, int p = 0) {
    Packed result;
    packpattern(rows, p, *result.px, settingsfor(binary));
    return result;
}

// The message packing ends with, or none.
std::optional<std::string> failure(const RowList& rows, bool binary, int p = 0) {
    try {
        pack(rows, binary, p);
    } catch (const FatalError& error) {
        return error.what();
    }
    return std::nullopt;
}

// Groups of an event with a command byte and a duration byte, durations alternating so that
// each is written.
Entries threebytegroups(int n) {
    Entries entries;
    for (int i = 0; i < n; ++i) entries.push_back({4, 5, i % 2 == 0 ? 6 : 12});
    return entries;
}

} // namespace

TEST(Pack, WorkedExamplesInBothPrograms) {
    // A duration d is stored as 258 - d for kv2px2src and as 257 - d for kv2px2: 18 frames give
    // 0xF0 and 0xEF. An entry with duration 0 adds no duration byte, so {80, 0, 0} becomes the
    // single byte 0x50. An empty list still yields the end byte.
    const struct {
        Entries list;
        Bytes source;
        Bytes binary;
    } cases[] = {
        {{{72, 1, 6}, {80, 0, 0}, {4, 0, 0}, {86, 0, 0}, {8, 0, 18}},
         {0x49, 0x01, 0xFC, 0x50, 0x06, 0x56, 0x0A, 0xF0, 0x00},
         {0x49, 0x01, 0xFB, 0x50, 0x06, 0x56, 0x0A, 0xEF, 0x00}},
        {{{190, 131, 12}, {8, 5, 0}, {4, 0, 3}},
         {0xBF, 0x83, 0xF6, 0x08, 0x05, 0x06, 0xFF, 0x00},
         {0xBF, 0x83, 0xF5, 0x08, 0x05, 0x06, 0xFE, 0x00}},
        {{}, {0x00}, {0x00}},
    };
    for (const auto& c : cases) {
        for (const bool binary : {false, true}) {
            // Pattern 3 has neighbours on both sides, so a write at a wrong offset would show in
            // the loop over the other slots.
            const Packed packed = pack(makerowlist(c.list), binary, 3);
            const Bytes& stream = binary ? c.binary : c.source;
            EXPECT_EQ(packed.slot(3), slotof(stream)) << nameof(binary);
            // Only kv2px2src records the length.
            EXPECT_EQ(packed.px->pxpattlen[3], binary ? 0 : stream.size()) << nameof(binary);
            for (int other = 0; other < pxmaxpatterns; ++other) {
                if (other == 3) continue;
                EXPECT_EQ(packed.slot(other), slotof({})) << other;
                EXPECT_EQ(packed.px->pxpattlen[static_cast<std::size_t>(other)], 0) << other;
            }
        }
    }
}

TEST(Pack, RowPassListReshapedAndPacked) {
    RowList rows = makerowlist(rowpassexample);
    reshaperows(rows, defaultmaxdur);
    EXPECT_EQ(pack(rows, false).slot(0),
              slotof({0x49, 0x01, 0xFC, 0x50, 0x06, 0x56, 0x0A, 0xF0, 0x00}));
    EXPECT_EQ(pack(rows, true).slot(0),
              slotof({0x49, 0x01, 0xFB, 0x50, 0x06, 0x56, 0x0A, 0xEF, 0x00}));
}

// Two kinds of event mark the command in opposite ways. The events 4 and 8 get 2 added when no
// command follows, so 4 becomes 0x06; the events from 24 upwards get 1 added when one does, so 72
// with command 1 becomes 0x49, 0x01. The command byte itself is stored unchanged, also above 127:
// 137 is 0x89.
TEST(Pack, FlagBitsSayWhetherACommandFollows) {
    const struct {
        Entry entry;
        Bytes group;
    } cases[] = {
        {{4, 0, 0}, {0x06}},           {{4, 5, 0}, {0x04, 0x05}},     {{8, 0, 0}, {0x0A}},
        {{8, 137, 0}, {0x08, 0x89}},   {{72, 0, 0}, {0x48}},          {{72, 1, 0}, {0x49, 0x01}},
        {{24, 0, 0}, {0x18}},          {{24, 130, 0}, {0x19, 0x82}},  {{184, 0, 0}, {0xB8}},
        {{184, 127, 0}, {0xB9, 0x7F}}, {{190, 131, 0}, {0xBF, 0x83}},
    };
    for (const auto& c : cases) {
        Bytes stream = c.group;
        stream.push_back(0x00);
        for (const bool binary : {false, true}) {
            EXPECT_EQ(pack(makerowlist({c.entry}), binary).slot(0), slotof(stream)) << c.entry;
        }
    }
}

// Both programs store bytes from 0xC0 to 0xFF, but one frame apart: 66 frames are 258 - 66 = 0xC0
// in kv2px2src, and 65 are 257 - 65 = 0xC0 in kv2px2. So 2 frames fit only kv2px2 and 66 only
// kv2px2src.
TEST(Pack, DurationBytesAndTheStorableRange) {
    const struct {
        int dur;
        int source; // -1: refused
        int binary;
    } cases[] = {
        {1, -1, -1},      {2, -1, 0xFF},  {3, 0xFF, 0xFE}, {6, 0xFC, 0xFB}, {18, 0xF0, 0xEF},
        {65, 0xC1, 0xC0}, {66, 0xC0, -1}, {67, -1, -1},    {100, -1, -1},   {255, -1, -1},
    };
    for (const auto& c : cases) {
        for (const bool binary : {false, true}) {
            // The duration of a later group is tested as well as the first one's.
            const RowList rows = makerowlist({{72, 0, 10}, {8, 0, c.dur}});
            const int expected = binary ? c.binary : c.source;
            if (expected < 0) {
                const std::string range = binary ? "2 to 65" : "3 to 66";
                EXPECT_EQ(failure(rows, binary, 7), "Pattern 7 needs a duration of " +
                                                        std::to_string(c.dur) + " frames; only " +
                                                        range + " can be stored\n")
                    << c.dur << " " << nameof(binary);
                continue;
            }
            const int first = binary ? 0xF7 : 0xF8;
            EXPECT_EQ(pack(rows, binary, 7).slot(7),
                      slotof({0x48, static_cast<std::uint8_t>(first), 0x0A,
                              static_cast<std::uint8_t>(expected), 0x00}))
                << c.dur << " " << nameof(binary);
        }
    }
}

TEST(Pack, FillsTheSlotExactlyAndNoMore) {
    // 63 groups of three bytes, one of two and the end byte: 192.
    const Entries fits = threebytegroups(63) + Entries{{4, 5, 0}};
    // 64 groups of three bytes and the end byte: 193.
    const Entries over = threebytegroups(64);
    for (const bool binary : {false, true}) {
        for (const int p : {0, 126}) {
            Bytes stream;
            for (int i = 0; i < 63; ++i) {
                const int dur = i % 2 == 0 ? (binary ? 0xFB : 0xFC) : (binary ? 0xF5 : 0xF6);
                stream.insert(stream.end(), {0x04, 0x05, static_cast<std::uint8_t>(dur)});
            }
            stream.insert(stream.end(), {0x04, 0x05, 0x00});
            // Guards the test's own arithmetic: the comparison shows an exactly full slot only if
            // the expected stream has 192 bytes without padding.
            ASSERT_EQ(stream.size(), 192u);
            const Packed packed = pack(makerowlist(fits), binary, p);
            EXPECT_EQ(packed.slot(p), stream) << nameof(binary);
            EXPECT_EQ(packed.px->pxpattlen[static_cast<std::size_t>(p)], binary ? 0 : 192);

            EXPECT_EQ(failure(makerowlist(over), binary, p),
                      "Pattern " + std::to_string(p) +
                          " does not fit in 192 bytes when compressed\n")
                << nameof(binary);
        }
    }
}

// Durations are tested as the groups are packed, the slot's limit only at the end.
TEST(Pack, DurationIsReportedBeforeLength) {
    for (const bool binary : {false, true}) {
        Entries over = threebytegroups(100);
        // 70 frames lie outside both ranges. They stand in the last of 100 groups, while the 65th
        // already passes 192 bytes, so a length check made inside the packing loop would give the
        // other message.
        over.back().dur = 70;
        EXPECT_EQ(failure(makerowlist(over), binary, 2),
                  std::string("Pattern 2 needs a duration of 70 frames; only ") +
                      (binary ? "2 to 65" : "3 to 66") + " can be stored\n")
            << nameof(binary);
    }
}

// A pattern of 129 rows without end marker packs all of them.
TEST(Pack, FullListPacksEveryEntry) {
    // Only the first row has a duration, so it takes two bytes and the other 128 take one each;
    // with the end byte that is 131.
    const Entries notes = Entries{{72, 0, 6}} + repeated(128, {72, 0, 0});
    for (const bool binary : {false, true}) {
        Bytes stream = {0x48, static_cast<std::uint8_t>(binary ? 0xFB : 0xFC)};
        stream.insert(stream.end(), 128, 0x48);
        stream.push_back(0x00);
        const Packed packed = pack(makerowlist(notes), binary);
        EXPECT_EQ(packed.slot(0), slotof(stream)) << nameof(binary);
        EXPECT_EQ(packed.px->pxpattlen[0], binary ? 0 : 131);
    }
}

// The last slot closes a list that holds no end entry: 129 groups of three bytes and the end
// byte are the longest stream any list makes.
TEST(Pack, ListWithoutEndEntryStaysInside) {
    // The arrays are filled directly so that no row holds an end entry. The stream would need 129
    // * 3 + 1 = 388 bytes, about twice the slot, and packing has to end with the length message.
    RowList rows;
    rows.rowevent.fill(eventkeyon);
    rows.rowcmd.fill(5);
    for (std::size_t i = 0; i < rows.rowdur.size(); ++i) {
        rows.rowdur[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 6 : 12);
    }
    for (const bool binary : {false, true}) {
        EXPECT_EQ(failure(rows, binary), "Pattern 0 does not fit in 192 bytes when compressed\n");
    }
}

} // namespace kv2px2
