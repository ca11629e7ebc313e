#include "inspect/channelfiling.h"

#include <algorithm>
#include <utility>

namespace kv2px2::channelcomparison {

int ChannelFiling::file(Difference d, const CauseQuery& q, int row, int instrument,
                        std::optional<Cause> cause, std::optional<int> maxshift) {
    d.cause = cause ? *cause : findcause(q);
    const bool byinstrument = d.cause == Cause::noinstrument ||
                              d.cause == Cause::vibratodelaylost ||
                              d.cause == Cause::vibratodropped;
    Place key{q.hasrow, q.pattern, q.row};
    if (d.cause == Cause::legato) key.row = q.legatorow;
    // The rows of a play that the file's pattern does not hold are one slip, from the first.
    if (d.cause == Cause::emptypattern && q.pastend) key.row = facts_.rowsof(q.copy);
    if (d.cause == Cause::octave0 && d.kind == DiffKind::instrument) {
        key = {true, q.setterpattern, q.setterrow};
    }
    if (d.cause == Cause::untracedtempo && q.setteruntraced) {
        key = {true, q.setterpattern, q.setterrow};
    }
    const int keyinstrument = byinstrument ? std::max(instrument, 1) : 0;
    const int n = findings_.add(d, q, facts_.play(row), key, keyinstrument);
    if (maxshift) findings_.slip(n, *maxshift);
    observer_.filed(d, q, key, keyinstrument, phase_, maxshift);
    out_.push_back(std::move(d));
    return n;
}

} // namespace kv2px2::channelcomparison
