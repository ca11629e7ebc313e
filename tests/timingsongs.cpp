#include "timingsongs.h"

#include "px2infotest.h"

namespace kv2px2 {

namespace {

constexpr int tempo = pattcmd::tempo;

} // namespace

// Channel 1 plays notes at tempo 6; channel 2 sets its own tempo to 3, then all tempos to 4
// in frame 3, when channel 1's first row has run 4 frames: the row ends there. The tracing
// had recorded it at 6 and copies the pattern, whose first row it never records, so the file
// plays it for 6.
SongBuilder midrow() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(122, 1), row(124, 1)});
    b.addpattern({row(rest, 0, tempo, 0x83), row(rest, 0, tempo, 4), row(rest)});
    b.addsong({0}, {1}, {});
    return b;
}

// Song 1 plays pattern 0 at tempo 3. Song 2 plays its first row at 3 too, then sets tempo 4
// at the row boundary: the copy made there never gets its first row recorded, and the file
// plays it for 6 frames.
SongBuilder untraced() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(122, 1), row(124, 1)});
    b.addpattern({row(rest, 0, tempo, 3), row(rest), row(rest)});
    b.addpattern({row(rest, 0, tempo, 3), row(rest, 0, tempo, 4), row(rest)});
    b.addsong({0}, {1}, {});
    b.addsong({0}, {2}, {});
    return b;
}

// Channel 1 plays pattern 0 twice through one repeat entry; channel 2 sets tempo 3 for all
// when the second play starts. The copy made then takes the entry for both plays, so the file
// plays the first one at 3 as well: 6 frames early after its two rows, and the later notes
// with it.
SongBuilder othertempo() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1), row(122, 1)});
    b.addpattern({row(rest), row(rest), row(rest, 0, tempo, 3), row(rest)});
    b.addsong({firstrepeat + 1, 0}, {1}, {});
    return b;
}

// Pattern 1 starts with a rest: played after a note, then after a key-off, which the tracing
// records last. In its first play the file closes the key there.
SongBuilder keystate() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1)});
    b.addpattern({row(rest), row(122, 1)});
    b.addpattern({row(keyoff)});
    b.addsong({0, 1, 2, 1}, {}, {});
    return b;
}

// Pattern 1 holds only its end marker: the song plays that row and the 63 rest rows that a
// cleared pattern has after it, the file nothing: 384 frames early from there on.
SongBuilder endmarkerfirst() {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1)});
    b.addpattern({});
    b.addsong({0, 1, 0}, {}, {});
    return b;
}

SongBuilder restsafterkeystates(bool toldapart) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(120, 1)});
    b.addpattern({row(keyoff)});
    Bytes list1 = {0};
    for (int i = 0; i < 63; ++i) {
        b.addpattern({row(rest, 0, 0, toldapart ? i + 1 : 0)});
        list1.push_back(static_cast<std::uint8_t>(2 + i));
    }
    list1.push_back(1);
    for (int i = 0; i < 63; ++i) list1.push_back(static_cast<std::uint8_t>(2 + i));
    b.addsong(list1, {}, {});
    b.addsong({0, 2, 1, 2}, {}, {});
    return b;
}

SongBuilder tempochanges(const std::vector<int>& rests) {
    SongBuilder b = plainbuilder();
    b.addpattern({row(rest, 0, pattcmd::tempo, 4)});
    b.addpattern({row(rest)});
    b.addpattern({row(rest), row(rest)});
    b.addpattern({row(rest, 0, pattcmd::tempo, 4), row(rest, 0, pattcmd::tempo, 3)});
    int next = 4;
    for (const int k : rests) {
        Bytes one = {0}, two = {1};
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < k; ++i) {
                one.push_back(static_cast<std::uint8_t>(next + i));
                two.push_back(pass == 1 ? 3 : 2);
            }
        }
        for (int i = 0; i < k; ++i) b.addpattern({row(rest, 0, 0, next + i), row(rest)});
        next += k;
        b.addsong(one, two, {});
    }
    return b;
}

} // namespace kv2px2
