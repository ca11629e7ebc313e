#include "inspect/findings.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "inspect/changes.h"
#include "inspect/channelfacts.h"
#include "inspect/describe.h"
#include "inspect/textout.h"

namespace kv2px2::channelcomparison {

int Findings::add(Difference& d, const CauseQuery& q, int play, Place keyplace, int instrument) {
    const bool byinstrument = instrument > 0;
    // A place in none of the song's rows is told apart from every row: by the pattern it
    // names, where it names one (with row -1).
    const bool inrow = byinstrument || keyplace.known;
    const Key key{static_cast<int>(d.cause), d.channel,
                  byinstrument ? -1 : inrow ? keyplace.pattern : -2,
                  byinstrument ? instrument
                  : inrow      ? keyplace.row
                               : (keyplace.row == -1 ? keyplace.pattern : -1)};
    auto [it, fresh] = index_.try_emplace(key, static_cast<int>(out_.findings.size()));
    if (fresh) {
        Finding f;
        f.cause = d.cause;
        f.song = d.song;
        f.channel = d.channel;
        f.kind = d.kind;
        f.event = d.event;
        f.pitch = d.pitch;
        f.source = keyplace;
        f.file = d.file;
        f.instrument = instrument;
        f.firstframe = d.frame;
        f.lastframe = d.frame;
        out_.findings.push_back(std::move(f));
        queries_.push_back(q);
        // A difference filed again at another play keeps the facts it was found with, but
        // for its song and channel.
        queries_.back().song = d.song;
        queries_.back().channel = d.channel;
        lastplay_.push_back(-1);
    }
    const int n = it->second;
    Finding& f = out_.findings[at(n)];
    if (play != lastplay_[at(n)]) {
        ++f.plays;
        lastplay_[at(n)] = play;
    }
    f.firstframe = std::min(f.firstframe, d.frame);
    f.lastframe = std::max(f.lastframe, d.frame);
    if (d.kind != DiffKind::timing) ++f.events;
    if (d.kind == DiffKind::moved) {
        f.frames = std::max(f.frames, std::abs(d.fileframe - d.frame - d.shift));
    }
    d.finding = n;
    return n;
}

int Findings::standin() {
    out_.findings.emplace_back();
    queries_.emplace_back();
    lastplay_.push_back(-1);
    return static_cast<int>(out_.findings.size()) - 1;
}

void Findings::reserve(std::size_t n) {
    out_.findings.reserve(n);
    queries_.reserve(n);
    lastplay_.reserve(n);
    index_.reserve(n);
}

void Findings::shifted(int finding, int frame) {
    Finding& f = out_.findings[at(finding)];
    ++f.events;
    f.lastframe = std::max(f.lastframe, frame);
}

void Findings::slip(int finding, int frames) {
    Finding& f = out_.findings[at(finding)];
    if (std::abs(frames) > std::abs(f.frames)) f.frames = frames;
}

std::vector<CauseQuery> Findings::takequeries() { return std::move(queries_); }

void describefindings(std::vector<Finding>& findings, const std::vector<CauseQuery>& queries,
                      std::size_t described, std::set<ChangeKey>& changes) {
    for (std::size_t k = 0; k < findings.size() && k < queries.size(); ++k) {
        Finding& f = findings[k];
        const CauseQuery& q = queries[k];
        f.faithfulpart = q.faithful ? 0 : faithfuladvicepart(f.cause, q).size();
        // The first of each change is described too: its words are the change's.
        if (!changes.insert(changekey(f)).second && k >= described) continue;
        f.words = causewords(f.cause, q);
        f.advice = causeadvice(f.cause, q);
    }
    // A timing slip says where it starts and how far the file then runs from the song.
    for (Finding& f : findings) {
        if (f.kind != DiffKind::timing || f.frames == 0) continue;
        f.words = textf("from frame %d the file runs %s %s: ", f.firstframe,
                        counted(std::abs(f.frames), "frame"), f.frames < 0 ? "early" : "late") +
                  f.words;
    }
}

std::size_t Findings::KeyHash::operator()(const Key& k) const {
    std::size_t h = 0;
    for (const int v : {std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k)}) {
        h = h * 1000003u ^ std::hash<int>{}(v);
    }
    return h;
}

} // namespace kv2px2::channelcomparison
