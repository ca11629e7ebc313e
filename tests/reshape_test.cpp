#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "convert/reshape.h"
#include "rowlists.h"

namespace kv2px2 {

namespace {

Entries afterjoin(const Entries& entries, int maxdur) {
    RowList rows = makerowlist(entries);
    joinrows(rows, maxdur);
    return entriesof(rows);
}

Entries after(void (*pass)(RowList&), const Entries& entries) {
    RowList rows = makerowlist(entries);
    pass(rows);
    return entriesof(rows);
}

std::vector<int> durationsof(const Entries& entries) {
    std::vector<int> durs;
    for (const Entry& e : entries) durs.push_back(e.dur);
    return durs;
}

// Length in frames, a duration of 0 standing for the one in effect.
int frames(const Entries& entries) {
    int total = 0;
    int ineffect = 0;
    for (const Entry& e : entries) {
        if (e.dur != 0) ineffect = e.dur;
        total += ineffect;
    }
    return total;
}

// What the listener hears start: notes, slides and commands, in order.
Entries starts(const Entries& entries) {
    Entries s;
    for (const Entry& e : entries) {
        if (e.event >= eventfirstnote || e.cmd != 0) s.push_back({e.event, e.cmd, 0});
    }
    return s;
}

} // namespace

TEST(Reshape, RowPassExamplePassByPass) {
    RowList rows = makerowlist(rowpassexample);
    joinrows(rows, 65);
    const Entries joined = {{72, 1, 6}, {80, 0, 12}, {86, 0, 6}, {8, 0, 18}};
    EXPECT_EQ(entriesof(rows), joined);
    evenoutrows(rows);
    EXPECT_EQ(entriesof(rows), joined);
    splitdoublenotes(rows);
    const Entries split = {{72, 1, 6}, {80, 0, 6}, {4, 0, 6}, {86, 0, 6}, {8, 0, 18}};
    EXPECT_EQ(entriesof(rows), split);
    droprepeateddurations(rows);
    const Entries dropped = {{72, 1, 6}, {80, 0, 0}, {4, 0, 0}, {86, 0, 0}, {8, 0, 18}};
    EXPECT_EQ(entriesof(rows), dropped);

    RowList whole = makerowlist(rowpassexample);
    reshaperows(whole, 65);
    EXPECT_EQ(entriesof(whole), dropped);
    EXPECT_EQ(rowlistend(whole), 5u);
}

TEST(Reshape, RowPassExampleEachPassAlone) {
    EXPECT_EQ(after(evenoutrows, rowpassexample), rowpassexample);
    EXPECT_EQ(after(splitdoublenotes, rowpassexample), rowpassexample);
    EXPECT_EQ(durationsof(after(droprepeateddurations, rowpassexample)),
              (std::vector<int>{6, 0, 0, 0, 0, 0, 0}));
}

TEST(Reshape, NoteWithTwelveRestsEvensOutToTwoHalves) {
    const Entries list = Entries{{72, 1, 6}} + repeated(12, {4, 0, 6});
    RowList rows = makerowlist(list);
    joinrows(rows, 65);
    EXPECT_EQ(entriesof(rows), (Entries{{72, 1, 60}, {4, 0, 18}}));
    evenoutrows(rows);
    EXPECT_EQ(entriesof(rows), (Entries{{72, 1, 39}, {4, 0, 39}}));

    RowList whole = makerowlist(list);
    reshaperows(whole, 65);
    EXPECT_EQ(entriesof(whole), (Entries{{72, 1, 39}, {4, 0, 0}}));
}

TEST(Reshape, WhichNeighboursJoin) {
    const struct {
        Entry a;
        Entry b;
        bool joins;
    } cases[] = {
        {{8, 0, 6}, {8, 0, 6}, true},      // key off goes on
        {{4, 0, 6}, {4, 0, 6}, true},      // key on goes on
        {{72, 1, 6}, {4, 0, 6}, true},     // a note rings on, whatever its own command
        {{24, 0, 6}, {4, 0, 6}, true},     // the lowest note
        {{184, 0, 6}, {4, 0, 6}, true},    // the highest note
        {{190, 131, 6}, {4, 0, 6}, true},  // a slide up goes on
        {{24, 130, 6}, {4, 0, 6}, true},   // a slide down goes on
        {{72, 0, 6}, {8, 0, 6}, false},    // a key off ends the note
        {{8, 0, 6}, {4, 0, 6}, false},     // key on after key off
        {{4, 0, 6}, {8, 0, 6}, false},     // key off after key on
        {{4, 0, 6}, {72, 0, 6}, false},    // a new note
        {{72, 0, 6}, {72, 0, 6}, false},   // a new note
        {{8, 0, 6}, {190, 131, 6}, false}, // a new slide
        {{4, 0, 6}, {4, 5, 6}, false},     // the second one has a command
        {{8, 0, 6}, {8, 131, 6}, false},   // the second one has a command
        {{72, 0, 6}, {4, 9, 6}, false},    // the second one has a command
    };
    for (const auto& c : cases) {
        const Entries list = {c.a, c.b};
        const Entries expected = c.joins ? Entries{{c.a.event, c.a.cmd, 12}} : list;
        EXPECT_EQ(afterjoin(list, 65), expected) << c.a << " " << c.b;
        const Entries evened = c.joins ? Entries{{c.a.event, c.a.cmd, 5}, {c.b.event, c.b.cmd, 5}}
                                       : Entries{{c.a.event, c.a.cmd, 4}, c.b};
        EXPECT_EQ(after(evenoutrows, {{c.a.event, c.a.cmd, 4}, c.b}), evened) << c.a << " " << c.b;
    }
}

TEST(Reshape, JoiningStopsAtMaxdur) {
    const Entries keyoffs = repeated(12, {8, 0, 6}); // 72 frames
    const struct {
        int maxdur;
        std::vector<int> durs;
    } cases[] = {
        {INT_MIN, std::vector<int>(12, 6)},
        {-1, std::vector<int>(12, 6)},
        {0, std::vector<int>(12, 6)},
        {11, std::vector<int>(12, 6)},
        {12, std::vector<int>(6, 12)},
        {13, std::vector<int>(6, 12)},
        {65, {60, 12}},
        {66, {66, 6}},
        {72, {72}},
        {INT_MAX, {72}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(durationsof(afterjoin(keyoffs, c.maxdur)), c.durs) << c.maxdur;
    }
}

// A duration is a byte, so no join may pass 255 frames whatever maxdur says.
TEST(Reshape, JoiningNeverWrapsADuration) {
    const Entries rests = Entries{{72, 0, 6}} + repeated(49, {4, 0, 6}); // 300 frames
    for (const int maxdur : {255, 256, 1000, INT_MAX}) {
        EXPECT_EQ(afterjoin(rests, maxdur), (Entries{{72, 0, 252}, {4, 0, 48}})) << maxdur;
    }
}

TEST(Reshape, EvenOutCases) {
    const struct {
        Entries list;
        std::vector<int> durs;
        const char* why;
    } cases[] = {
        {{{8, 0, 2}, {8, 0, 4}}, {3, 3}, "even sum before the end entry"},
        {{{8, 0, 2}, {8, 0, 6}, {8, 0, 8}}, {4, 4, 8}, "an evened pair is passed over whole"},
        {{{8, 0, 2}, {8, 0, 4}, {8, 0, 4}}, {2, 4, 4}, "the next entry repeats the second"},
        {{{8, 0, 2}, {8, 0, 5}}, {2, 5}, "odd sum"},
        {{{8, 0, 4}, {8, 0, 4}}, {4, 4}, "already even"},
        {{{72, 0, 2}, {4, 0, 4}, {72, 0, 5}}, {3, 3, 5}, "a note and its rest"},
        {{{72, 0, 2}, {8, 0, 4}}, {2, 4}, "not joinable"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(durationsof(after(evenoutrows, c.list)), c.durs) << c.why;
    }
}

TEST(Reshape, SplitCases) {
    const struct {
        Entries list;
        Entries result;
        const char* why;
    } cases[] = {
        {{{8, 0, 6}, {80, 0, 12}, {8, 0, 6}},
         {{8, 0, 6}, {80, 0, 6}, {4, 0, 6}, {8, 0, 6}},
         "a note between two of half its length"},
        {{{72, 1, 3}, {190, 131, 6}, {4, 0, 3}},
         {{72, 1, 3}, {190, 131, 3}, {4, 0, 3}, {4, 0, 3}},
         "a slide keeps its command in the first half"},
        {{{8, 0, 5}, {24, 0, 10}, {72, 9, 5}},
         {{8, 0, 5}, {24, 0, 5}, {4, 0, 5}, {72, 9, 5}},
         "the lowest note"},
        {{{8, 0, 6}, {4, 0, 12}, {8, 0, 6}}, {{8, 0, 6}, {4, 0, 12}, {8, 0, 6}}, "no note"},
        {{{8, 0, 6}, {80, 0, 12}, {8, 0, 7}}, {{8, 0, 6}, {80, 0, 12}, {8, 0, 7}}, "uneven sides"},
        {{{8, 0, 6}, {80, 0, 13}, {8, 0, 6}}, {{8, 0, 6}, {80, 0, 13}, {8, 0, 6}}, "not double"},
        {{{80, 0, 12}, {8, 0, 6}}, {{80, 0, 12}, {8, 0, 6}}, "the first entry"},
        {{{8, 0, 6}, {80, 0, 12}}, {{8, 0, 6}, {80, 0, 12}}, "the last entry"},
    };
    for (const auto& c : cases) EXPECT_EQ(after(splitdoublenotes, c.list), c.result) << c.why;
}

TEST(Reshape, DropsDurationsEqualToTheOneInEffect) {
    const Entries list = {{72, 6, 6}, {80, 0, 6}, {4, 0, 12}, {8, 0, 12},
                          {86, 0, 0}, {8, 0, 12}, {90, 0, 6}, {8, 0, 6}};
    EXPECT_EQ(durationsof(after(droprepeateddurations, list)),
              (std::vector<int>{6, 0, 12, 0, 0, 0, 6, 0}));
}

TEST(Reshape, OnlyTheEndEntryIsLeftAlone) {
    const RowList empty = makerowlist({});
    for (const auto& pass : std::vector<std::function<void(RowList&)>>{
             [](RowList& r) { joinrows(r, 65); }, evenoutrows, splitdoublenotes,
             droprepeateddurations, [](RowList& r) { reshaperows(r, 65); }}) {
        RowList rows = empty;
        pass(rows);
        EXPECT_EQ(rows.rowevent, empty.rowevent);
        EXPECT_EQ(rows.rowcmd, empty.rowcmd);
        EXPECT_EQ(rows.rowdur, empty.rowdur);
    }
}

// A split may grow a list to 129 entries, the end entry included, and no further.
TEST(Reshape, SplitStopsAt129Entries) {
    const Entries notes =
        Entries{{72, 0, 6}, {74, 0, 12}, {76, 0, 6}, {78, 0, 12}} + repeated(123, {80, 0, 6});
    ASSERT_EQ(notes.size(), 127u);
    RowList rows = makerowlist(notes);
    splitdoublenotes(rows);
    const Entries once = Entries{{72, 0, 6}, {74, 0, 6}, {4, 0, 6}, {76, 0, 6}, {78, 0, 12}} +
                         repeated(123, {80, 0, 6});
    EXPECT_EQ(entriesof(rows), once);
    EXPECT_EQ(rowlistend(rows), 128u);
}

// A pattern of 129 rows without end marker: its end entry is the 130th and stays so.
TEST(Reshape, FullListKeepsItsEndEntry) {
    Entries notes;
    for (int i = 0; i < 129; ++i) notes.push_back({24 + 2 * (i % 80), 0, i % 2 == 0 ? 6 : 12});
    RowList rows = makerowlist(notes);
    reshaperows(rows, 65);
    EXPECT_EQ(entriesof(rows), notes);
    EXPECT_EQ(rowlistend(rows), 129u);
    EXPECT_EQ(rows.rowevent.back(), eventend);
}

// The last slot closes a list that holds no end entry at all.
TEST(Reshape, ListWithoutEndEntryStaysInside) {
    RowList rests;
    rests.rowevent.fill(eventkeyon);
    rests.rowdur.fill(6);
    reshaperows(rests, 65);
    // 774 frames: twelve entries of 60 and one of 54, whose last two are evened out.
    EXPECT_EQ(entriesof(rests),
              (Entries{{4, 0, 60}} + repeated(10, {4, 0, 0}) + Entries{{4, 0, 57}, {4, 0, 0}}));
    EXPECT_EQ(rests.rowevent[rowlistend(rests)], eventend);

    RowList notes;
    notes.rowevent.fill(72);
    notes.rowdur.fill(6);
    notes.rowdur[1] = 12;
    reshaperows(notes, 65);
    EXPECT_EQ(rowlistend(notes), 129u);
    EXPECT_EQ(notes.rowdur[1], 12);
}

// Over many made-up lists: every pass, alone and all four together, keeps the length in
// frames, the order of what starts, the end entry and the room of the list, and makes no
// entry longer than the longest join or the longest entry it was given.
TEST(Reshape, GeneratedListsKeepTheirLength) {
    std::mt19937 random(20261222);
    const auto pick = [&random](int lowest, int highest) {
        return std::uniform_int_distribution<int>(lowest, highest)(random);
    };
    const int events[] = {4, 4, 4, 8, 8, 8, 24, 72, 80, 184, 190};
    const int maxdurs[] = {INT_MIN, -1, 0, 1, 2, 3, 12, 30, 65, 66, 255, 256, INT_MAX};
    for (int n = 0; n < 3000; ++n) {
        const int maxdur = maxdurs[pick(0, std::size(maxdurs) - 1)];
        const std::size_t count = static_cast<std::size_t>(n % 10 == 0 ? 129 : pick(0, 129));
        const int longestdur = n % 3 == 0 ? 4 : 80;
        Entries list;
        for (std::size_t i = 0; i < count; ++i) {
            const int cmd = pick(0, 3) == 0 ? pick(1, 255) : 0;
            const int dur = n % 2 == 0 ? pick(1, longestdur) : 6 * pick(1, 2);
            list.push_back({events[pick(0, std::size(events) - 1)], cmd, dur});
        }
        int longest = 0;
        for (const Entry& e : list) longest = std::max(longest, e.dur);
        longest = std::max(longest, std::min(maxdur, 255));

        const std::vector<std::function<void(RowList&)>> passes = {
            [&](RowList& r) { joinrows(r, maxdur); }, evenoutrows, splitdoublenotes,
            droprepeateddurations, [&](RowList& r) { reshaperows(r, maxdur); }};
        for (std::size_t p = 0; p < passes.size(); ++p) {
            RowList rows = makerowlist(list);
            passes[p](rows);
            const Entries result = entriesof(rows);
            const std::string where = "list " + std::to_string(n) + " pass " + std::to_string(p);
            ASSERT_EQ(frames(result), frames(list)) << where;
            ASSERT_EQ(starts(result), starts(list)) << where;
            ASSERT_EQ(rows.rowevent[rowlistend(rows)], eventend) << where;
            ASSERT_LE(result.size(), std::max<std::size_t>(count, rowlistsize - 2)) << where;
            if (!result.empty()) {
                ASSERT_NE(result[0].dur, 0) << where;
            }
            for (const Entry& e : result) ASSERT_LE(e.dur, longest) << where;
        }
    }
}

} // namespace kv2px2
