// The generated songs hold the shape their profile promises, as the song reader reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "px2infotest.h"
#include "songgenerator.h"
#include "target/targetsong.h"

namespace kv2px2 {
namespace {

// In every file version: 8 to 16 songs, each channel starting with a pattern that sets a tempo
// on its first row and no other row setting one, the songs starting at more than one tempo and
// sharing patterns, and nearly every file converting by default.
TEST(SongGenerator, ManySongsStartAtTheirTemposAndSharePatterns) {
    int files = 0, converted = 0;
    for (const char version : songversions) {
        for (unsigned seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(std::string("version ") + version + " seed " + std::to_string(seed));
            const Bytes bytes = generatesong(seed, SongProfile::manysongs, version);
            const auto song = loadbytes(bytes);
            const int songs = song->highestusedsong + 1;
            EXPECT_GE(songs, 8);
            EXPECT_LE(songs, pxmaxsongs);
            for (int p = 0; p <= song->highestusedpatt; ++p) {
                const Pattern& patt = song->pattern[static_cast<std::size_t>(p)];
                for (std::size_t r = 1; r < patt.size() && patt[r][rownote] != endpatt; ++r) {
                    EXPECT_NE(patt[r][rowcommand], pattcmd::tempo)
                        << "pattern " << p << " row " << r;
                }
            }
            std::set<int> tempos;
            std::map<int, std::set<int>> songsplaying; // patterns without a tempo command
            for (int s = 0; s < songs; ++s) {
                for (int c = 0; c < channels; ++c) {
                    const OrderList& list =
                        song->songorder[static_cast<std::size_t>(s)][static_cast<std::size_t>(c)];
                    const PatternRow& first = song->pattern[list[0]][0];
                    EXPECT_EQ(first[rowcommand], pattcmd::tempo)
                        << "song " << s + 1 << " channel " << c + 1;
                    if (c == 0) tempos.insert(first[rowdata] & 0x7f);
                    for (std::size_t i = 0; i < list.size() && list[i] != orderend; ++i) {
                        const std::uint8_t entry = list[i];
                        if (isorderrepeat(entry) || isordertranspose(entry)) continue;
                        if (song->pattern[entry][0][rowcommand] != pattcmd::tempo)
                            songsplaying[entry].insert(s);
                    }
                }
            }
            EXPECT_GE(tempos.size(), 2u);
            EXPECT_TRUE(std::any_of(songsplaying.begin(), songsplaying.end(),
                                    [](const auto& p) { return p.second.size() > 1; }));
            ++files;
            converted += conversionresult(bytes, Program::kv2px2, defaultmaxdur, false).status == 0;
        }
    }
    EXPECT_GE(converted * 10, files * 9);
}

} // namespace
} // namespace kv2px2
