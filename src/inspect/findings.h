#pragma once

// The findings of one song: the differences of one cause and place make one finding.

#include <cstddef>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "inspect/causes.h"
#include "inspect/changes.h"
#include "inspect/fidelity.h"

namespace kv2px2::channelcomparison {

class Findings {
public:
    explicit Findings(SongComparison& out) : out_(out) {}

    // The finding of the difference, made at its first difference.
    int add(Difference& d, const CauseQuery& q, int play, Place keyplace, int instrument);
    // A finding that stands for one made elsewhere: the slip a play compared on its own carries
    // from the plays before it.
    int standin();
    // Room for at most n findings.
    void reserve(std::size_t n);
    // A timing slip's finding changes the events that it shifts.
    void shifted(int finding, int frame);
    void slip(int finding, int frames);
    // The facts of each finding's first difference, by finding; the findings keep none.
    std::vector<CauseQuery> takequeries();

private:
    using Key = std::tuple<int, int, int, int>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    SongComparison& out_;
    std::unordered_map<Key, int, KeyHash> index_;
    std::vector<int> lastplay_;
    std::vector<CauseQuery> queries_; // by finding: the facts of its first difference
};

// The words of a song's findings, each from the facts of its first difference (queries, by
// finding), in their order: the first `described`, which are shown, and the first of each
// change of the report (those not in changes, which an earlier song has described). A timing
// slip's words begin with where it starts and how far the file then runs from the song. Every
// one learns how much of its advice points at --faithful.
void describefindings(std::vector<Finding>& findings, const std::vector<CauseQuery>& queries,
                      std::size_t described, std::set<ChangeKey>& changes);

} // namespace kv2px2::channelcomparison
