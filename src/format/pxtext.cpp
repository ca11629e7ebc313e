/*
 * Works out the header's two command counts, searching back from the last command for one with
 * both columns non-zero.
 */
#include "format/pxtext.h"

#include <algorithm>

namespace kv2px2 {

TextCommandCounts textcommandcounts(const TargetSong& px) {
    const int all = std::min<int>(px.pxcmdlen, pxmaxcmds);
    for (int i = all - 1; i >= 0; --i) {
        const auto slot = static_cast<std::size_t>(i);
        if (px.pxcmdad[slot] != 0 && px.pxcmdsr[slot] != 0) return {i + 1, all};
    }
    return {all, all};
}

} // namespace kv2px2
