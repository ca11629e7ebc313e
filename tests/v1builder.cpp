/*
 * Collects the parts of a version 1 song and writes them out as bytes, on top of the start that
 * SongBuilder makes. Sizes and counts follow from the contents unless a test sets them, so a file
 * can also contradict itself.
 */
#include "v1builder.h"

namespace kv2px2 {

V1Builder::V1Builder() {
    start.version = '!';
    start.addsong({0}, {1}, {2});
}

V1Builder& V1Builder::addpattern(const std::vector<Bytes>& rows) {
    // Counts bytes, end row included, at three a row: two rows give 9. From 85 rows on the product
    // no longer fits the byte and wraps.
    Bytes stored{static_cast<std::uint8_t>(3 * (rows.size() + 1))};
    for (const auto& r : rows) stored.insert(stored.end(), r.begin(), r.end());
    const Bytes end = v1row(255);
    stored.insert(stored.end(), end.begin(), end.end());
    patterns.push_back(stored);
    return *this;
}

Bytes V1Builder::body() const {
    Bytes out;
    for (const auto& ins : instruments) {
        // A size set by the test changes this byte alone; all wave entries are still written
        // below.
        const int size = ins.size >= 0 ? ins.size : static_cast<int>(2 * ins.wave.size());
        for (const int field : {ins.ad, ins.sr, ins.s, ins.v, ins.lo, ins.hi, ins.filter, size}) {
            out.push_back(static_cast<std::uint8_t>(field));
        }
        for (std::size_t i = 0; i < 16; ++i) {
            // Short names are filled with zeros and longer ones cut at 16 bytes.
            out.push_back(i < ins.name.size() ? static_cast<std::uint8_t>(ins.name[i]) : 0);
        }
        for (const auto& e : ins.wave) {
            out.push_back(e.left);
            out.push_back(e.right);
        }
    }
    out.push_back(static_cast<std::uint8_t>(patterncount >= 0 ? static_cast<std::size_t>(patterncount)
                                                              : patterns.size()));
    for (const auto& p : patterns) out.insert(out.end(), p.begin(), p.end());
    for (const auto& f : filter) out.insert(out.end(), f.begin(), f.end());
    return out;
}

Bytes V1Builder::bytes() const {
    // Working on a copy leaves start unchanged, so bytes() can be called again after further
    // edits.
    SongBuilder b = start;
    b.tail = body();
    return b.bytes();
}

std::vector<TableEntry> waveentries(int count, int left, int right) {
    return std::vector<TableEntry>(static_cast<std::size_t>(count),
                                   TableEntry{static_cast<std::uint8_t>(left),
                                              static_cast<std::uint8_t>(right)});
}

} // namespace kv2px2
