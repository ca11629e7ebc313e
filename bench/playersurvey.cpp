// The two players held to each other over the example and generated songs: for each song
// that converts, every frame of every voice of the song's render against the file's, counted
// by the kind in which their registers differ, with the first place of each. Songs px2info
// calls alike and whose conversion warns of nothing are counted apart: there only the pulse
// width and the filter should differ. Last, the songs made to show each way found of the two
// differing where px2info calls a song and its file alike, with their counts.
//
// Usage: playersurvey [PERPROFILE]   (default 4: 4 songs of every profile and version)

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "convertsongfile.h"
#include "examplesong.h"
#include "playersongs.h"
#include "format/readpxsong.h"
#include "inspect/playlength.h"
#include "inspect/px2info.h"
#include "song/loadsong.h"
#include "songgenerator.h"
#include "sound/fileplayer.h"
#include "sound/framecompare.h"
#include "sound/songplayer.h"
#include "sound/wavrender.h"

using namespace kv2px2;

namespace {

struct Tally {
    long songs = 0;
    long voiceframes = 0;
    std::array<long, framedifferences.size()> count{};
    std::array<std::string, framedifferences.size()> first;
};

// Adds the song to alike or to others, as px2info and the conversion's log have it; false
// for a song that does not convert.
bool compare(const std::string& name, const Bytes& bytes, Tally& alike, Tally& others) {
    ConversionRequest request;
    request.song = bytes;
    const ConversionResult converted = convertsongfile(request);
    if (converted.status != 0) return false;
    std::optional<ReadPxSong> read = readpxsong(converted.output);
    if (!read || !read->px) return false;
    Px2InfoRequest info;
    info.file = converted.output;
    info.hassource = true;
    info.source = bytes;
    const bool same = runpx2info(info).status == 0 && converted.log.find("Warning:") == std::string::npos;
    Tally& t = same ? alike : others;
    SourceSong song;
    loadsong(song, bytes, name);
    for (int s = 0; s < read->songs && s <= song.highestusedsong; ++s) {
        ++t.songs;
        SongPlayer a(song, s);
        FilePlayer b(*read->px, s, true);
        const int frames = std::min(sourceplayframes(song, s), wavmostframes);
        for (int f = 0; f < frames; ++f) {
            const FrameState& x = a.nextframe();
            const FrameState& y = b.nextframe();
            for (int v = 0; v < chipvoices; ++v) {
                ++t.voiceframes;
                const unsigned kinds = framedifferencesof(x, y, v);
                for (std::size_t k = 0; k < framedifferences.size(); ++k) {
                    if ((kinds >> k & 1) == 0) continue;
                    if (t.count[k]++ == 0) {
                        t.first[k] = name + " song " + std::to_string(s + 1) + " voice " +
                                     std::to_string(v + 1) + " frame " + std::to_string(f);
                    }
                }
            }
        }
    }
    return true;
}

void print(const char* what, const Tally& t) {
    std::printf("%s: %ld songs, %ld voice frames\n", what, t.songs, t.voiceframes);
    for (std::size_t k = 0; k < framedifferences.size(); ++k) {
        std::printf("  %-12s %9ld  %s\n", framedifferencename(framedifferences[k]), t.count[k],
                    t.first[k].c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    const int perprofile = argc > 1 ? std::atoi(argv[1]) : 4;
    Tally alike, others;
    compare("example", examplesong(), alike, others);
    compare("effects", effectsong(), alike, others);
    for (const GeneratedSong& g : generatedsongs(perprofile)) compare(g.name, g.bytes, alike, others);
    print("alike, no warning", alike);
    print("the others", others);
    std::puts("songs that show a difference px2info does not name:");
    for (const DifferenceSong& d : differencesongs()) {
        Tally same, differ;
        if (!compare(d.name, d.bytes, same, differ)) continue;
        const Tally& t = same.songs > 0 ? same : differ;
        std::printf("  %s (%s): %s\n   ", d.name.c_str(), same.songs > 0 ? "alike, no warning" : "not alike",
                    d.shows.c_str());
        for (std::size_t k = 0; k < framedifferences.size(); ++k) {
            if (t.count[k] > 0) std::printf(" %s %ld of %ld voice frames;", framedifferencename(framedifferences[k]), t.count[k], t.voiceframes);
        }
        std::puts("");
    }
    return 0;
}
