/*
 * Resets a source song to its defaults, reads order lists step by step and finds the highest
 * pattern and instrument numbers in use. clearsong hands patterns and instruments to clearpattern
 * and clearinstr, then recounts from what was just written. The counts are stored in the song
 * itself, so code that changes patterns or order lists has to call countpatternlengths again
 * before relying on them.
 */
#include "song/sourcesong.h"

#include "console.h"

namespace kv2px2 {

void clearsong(SourceSong& song) {
    for (int s = 0; s < maxsongs; ++s) {
        for (int c = 0; c < channels; ++c) {
            auto& list = song.songorder[static_cast<std::size_t>(s)][static_cast<std::size_t>(c)];
            list.fill(0);
            // Song 0 plays patterns 0, 1 and 2 once; the other songs end at once.
            if (s == 0) {
                list[0] = static_cast<std::uint8_t>(c);
                list[1] = orderend;
            } else {
                list[0] = orderend;
            }
        }
    }
    song.songname.fill(0);
    song.authorname.fill(0);
    song.copyrightname.fill(0);
    for (int p = 0; p < maxpatterns; ++p) clearpattern(song, p);
    for (int n = 0; n < maxinstr; ++n) clearinstr(song, n);
    for (auto& t : song.ltable) t.fill(0);
    for (auto& t : song.rtable) t.fill(0);
    // Leaves highestusedpatt at 2 although the patterns are empty, because the order lists of song
    // 0 name patterns 0, 1 and 2.
    countpatternlengths(song);
}

void clearpattern(SourceSong& song, int p) {
    auto& patt = song.pattern.at(static_cast<std::size_t>(p));
    for (int r = 0; r < patternrows; ++r) {
        auto& row = patt[static_cast<std::size_t>(r)];
        row.fill(0);
        // With a default length of 64, rows 0 to 63 become rests and rows 64 to 128 end markers.
        row[rownote] = r < song.defaultpatternlength ? rest : endpatt;
    }
}

void clearinstr(SourceSong& song, int n) {
    auto& ins = song.instr.at(static_cast<std::size_t>(n));
    ins = Instrument{};
    if (n != 0) {
        ins.gatetimer = 2;
        ins.firstwave = 9;
    }
}

OrderStep readorderstep(const OrderList& list, int pos) {
    OrderStep step;
    step.start = pos;
    std::uint8_t entry = orderlistentry(list, pos);
    // The loop ends even in a list without a marker, since orderlistentry gives orderend past the
    // last byte. Entries 210, 243, 5 read from position 0 give plays 3, transpose 2 and patternpos
    // 2.
    while (isorderrepeat(entry) || isordertranspose(entry)) {
        if (isorderrepeat(entry)) step.plays = entry - firstrepeat + 1;
        if (isordertranspose(entry)) {
            step.transposes = true;
            step.transpose = entry - ordertransposezero;
        }
        entry = orderlistentry(list, ++pos);
    }
    step.patternpos = pos;
    step.ended = entry == orderend;
    if (step.ended) step.plays = 0;
    return step;
}

bool rowused(const PatternRow& row) {
    return row[rownote] != rest || row[rowinstrument] != 0 || row[rowcommand] != 0 ||
           row[rowdata] != 0;
}

void countpatternlengths(SourceSong& song) {
    song.highestusedpatt = 0;
    song.highestusedinstr = 0;
    for (int p = 0; p < maxpatterns; ++p) {
        for (const auto& row : song.pattern[static_cast<std::size_t>(p)]) {
            // Rows behind the end marker are left out, so data there raises neither count.
            if (row[rownote] == endpatt) break;
            if (rowused(row)) song.highestusedpatt = p;
            if (row[rowinstrument] > song.highestusedinstr) song.highestusedinstr = row[rowinstrument];
        }
    }
    // Every position up to the first end marker is looked at, the last two included, so
    // that the pattern limit sees every pattern that playback can reach.
    for (const auto& songlists : song.songorder) {
        for (const auto& list : songlists) {
            for (const std::uint8_t entry : list) {
                if (entry == orderend) break;
                // Values from firstrepeat up are repeats and transposes, not pattern numbers.
                if (entry < firstrepeat && entry > song.highestusedpatt) song.highestusedpatt = entry;
            }
        }
    }
}

void printsonginfo(const SourceSong& song, Console& console) {
    console.print("Songs: %d Patterns: %d Instruments: %d\n", song.highestusedsong + 1,
                  song.highestusedpatt + 1, song.highestusedinstr + 1);
}

} // namespace kv2px2
