#pragma once

// The findings of reading a file back, capped: a damaged or hostile file can have one for each
// of millions of lines, and a listing of them all would help no one and fill the memory.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "console.h"

namespace kv2px2 {

// The findings kept; one last line counts the rest.
inline constexpr std::size_t mostfindings = 100;

class FindingList {
public:
    bool full() const { return kept_.size() >= mostfindings; }

    void add(std::string finding) {
        if (full()) {
            ++more_;
        } else {
            kept_.push_back(std::move(finding));
        }
    }

    // For findings that can come once a line: make() formats one only while there is room.
    template <typename Make>
    void addmade(Make make) {
        if (full()) {
            ++more_;
        } else {
            kept_.push_back(make());
        }
    }

    void add(const std::vector<std::string>& findings) {
        for (const std::string& finding : findings) add(finding);
    }

    // Another list's findings after these, and its count of the others.
    void add(FindingList&& other) {
        for (std::string& finding : other.kept_) add(std::move(finding));
        more_ += other.more_;
        other = {};
    }

    // The findings kept, then the line that counts the others, if any.
    std::vector<std::string> take() {
        std::vector<std::string> out = std::move(kept_);
        if (more_ != 0) {
            out.push_back(strprintf("and %zu more finding%s, not listed", more_,
                                    more_ == 1 ? "" : "s"));
        }
        kept_ = {};
        more_ = 0;
        return out;
    }

private:
    std::vector<std::string> kept_;
    std::size_t more_ = 0;
};

} // namespace kv2px2
