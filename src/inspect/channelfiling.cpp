/*
 * Files one difference and returns its finding's number; the cause is settled first because the
 * finding's place and instrument key depend on it.
 */
#include "inspect/channelfiling.h"

#include <algorithm>
#include <utility>

namespace kv2px2::channelcomparison {

int ChannelFiling::file(Difference d, const CauseQuery& q, int row, int instrument,
                        std::optional<Cause> cause, std::optional<int> maxshift) {
    d.cause = cause ? *cause : findcause(q);
    const bool byinstrument = filedbyinstrument(d.cause);
    const Place key = findingplace(d.cause, d.kind, q);
    // An instrument of 0 becomes 1, so key 0 is left to causes not filed by instrument.
    const int keyinstrument = byinstrument ? std::max(instrument, 1) : 0;
    const int n = findings_.add(d, q, facts_.play(row), key, keyinstrument);
    if (maxshift) findings_.slip(n, *maxshift);
    // Has to precede the move below, which gives d's contents away.
    observer_.filed(d, q, key, keyinstrument, phase_, maxshift);
    out_.push_back(std::move(d));
    return n;
}

} // namespace kv2px2::channelcomparison
