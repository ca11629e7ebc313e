// Writes the benchmark inputs: makebench longtrace|phase3|phase127|phase3-noend|
// phase127-noend|example|edited-example|limits|limits-edited <path>.
//
// longtrace: the song that keeps the tracing busiest. 16 songs whose three order lists are
// full of 16-fold repeats of 128-row patterns at tempo 65: 127 x 16 x 128 rows of 65 frames
// for every channel of every song. Its track data cannot fit, so the conversion ends with
// that message right after the tracing.
//
// phase<T>, phase<T>-noend: the same shape with channels out of step, the worst case of
// tracing by rows. Every main pattern sets its own channel's tempo to T in its first row,
// and each channel starts with a phase pattern of its own, one row of c + 1 frames, so that
// no two channels ever start a row in the same frame: at tempo 3 some channel starts a row
// in every frame. 16 songs whose lists are the phase pattern and 126 steps of 16 plays of
// 129-row patterns (with
// "-noend", 129 row slots without an end marker; otherwise 128 rows and the end marker).
// Refused after the tracing for its track data, as longtrace is.
//
// example, edited-example: the example song, and the same with one note changed (the
// second note of its lead's pattern 7 a tone higher), to report a file made from the one
// against the other.
//
// limits: a song that converts, close to every limit of the target: 16 songs of nearly 256
// track bytes, 119 patterns that tempo remapping turns into 127, 63 instruments with vibratos,
// full source wave, pulse, filter and speed tables, and slide, vibrato and other effect
// commands that bring the wave table and the command count close to their ends, and
// patterns that pack into most of their 192 bytes. It converts the song itself and prints
// the figures it reached, so a change in the conversion that makes the song fail, or moves
// it away from the limits, shows here first.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "console.h"
#include "convert/conversion.h"
#include "convertsongfile.h"
#include "target/targetsong.h"
#include "fatal.h"
#include "examplesong.h"
#include "songbuilder.h"

using namespace kv2px2;

namespace {

constexpr int tempocmd = 15;
constexpr int slideup = 1;
constexpr int slidedown = 2;
constexpr int toneporta = 3;
constexpr int vibrato = 4;
constexpr int adcmd = 5;
constexpr int pulsecmd = 9;

std::uint8_t byte(int v) {
    return static_cast<std::uint8_t>(v);
}

// Notes the target can play: octaves 1 and up.
int playable(int n) {
    return 108 + n % 80;
}

Bytes longtrace() {
    SongBuilder b;
    b.songname = "longest tracing";
    b.addinstrument(makeinstrument(0x09, 0xa9, 1));
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x00}};
    for (int p = 0; p < pxmaxpatterns; ++p) {
        std::vector<PatternRow> rows;
        for (int r = 0; r < patternrows - 17; ++r) {
            rows.push_back(r % 4 == 0 ? row(playable(p + r), 1) : row(rest));
        }
        rows[0] = row(playable(p), 1, tempocmd, 65);
        b.addpattern(rows);
    }
    for (int s = 0; s < pxmaxsongs; ++s) {
        std::array<Bytes, 3> lists;
        for (int c = 0; c < 3; ++c) {
            for (int step = 0; step < (orderlistlen - 2) / 2; ++step) {
                lists[std::size_t(c)].push_back(byte(firsttranspose - 1)); // 16 plays
                lists[std::size_t(c)].push_back(byte((s * 7 + c * 31 + step) % pxmaxpatterns));
            }
        }
        b.addsong(lists[0], lists[1], lists[2]);
    }
    return b.bytes();
}

// Patterns 0 to 2 are the channels' phase patterns, the rest the main ones.
Bytes phased(int tempo, bool endmarkers) {
    constexpr int phasepatterns = 3;
    constexpr int mainpatterns = pxmaxpatterns - phasepatterns;
    SongBuilder b;
    b.songname = "channels out of step";
    b.addinstrument(makeinstrument(0x09, 0xa9, 1));
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x00}};
    for (int c = 0; c < phasepatterns; ++c) b.addpattern({row(rest, 0, tempocmd, 128 + c + 1)});
    for (int p = 0; p < mainpatterns; ++p) {
        std::vector<PatternRow> rows;
        for (int r = 0; r < (endmarkers ? patternrows - 1 : patternrows); ++r) {
            rows.push_back(r % 4 == 0 ? row(playable(p + r), 1) : row(rest));
        }
        rows[0] = row(playable(p), 1, tempocmd, 128 + tempo);
        if (endmarkers) {
            b.addpattern(rows);
        } else {
            b.patterns.push_back(rows);
        }
    }
    for (int s = 0; s < pxmaxsongs; ++s) {
        std::array<Bytes, 3> lists;
        for (int c = 0; c < 3; ++c) {
            Bytes& list = lists[std::size_t(c)];
            list.push_back(byte(c));
            for (int step = 0; step < (orderlistlen - 3) / 2; ++step) {
                list.push_back(byte(firsttranspose - 1)); // 16 plays
                list.push_back(byte(phasepatterns + (s * 7 + c * 31 + step) % mainpatterns));
            }
        }
        b.addsong(lists[0], lists[1], lists[2]);
    }
    return b.bytes();
}

constexpr int instruments = 63;
constexpr int sourcepatterns = 119; // 0 to 117 played at tempo 6, 118 sets tempo 4
constexpr int remapped = 8;         // patterns 0 to 7, played again at tempo 4
constexpr int slides = 40;          // speed table positions 21 to 60
constexpr int patternvibratos = 4;  // speed table positions 61 to 64

void limittables(SongBuilder& b) {
    // One wave program of three entries per instrument: 189 entries.
    for (int i = 0; i < instruments; ++i) {
        b.tables[wtbl].push_back({0x41, byte(i % 12)});
        b.tables[wtbl].push_back({0x21, 0x0c});
        b.tables[wtbl].push_back({0xff, 0x00});
    }
    // Pulse and filter programs of four entries, and three more: 255 entries each.
    for (int i = 0; i < instruments; ++i) {
        const int p = 4 * i + 1;
        b.tables[ptbl].insert(
            b.tables[ptbl].end(),
            {{byte(0x80 + i % 16), 0x00}, {0x20, 0x10}, {0x20, 0xf0}, {0xff, byte(p + 1)}});
        b.tables[ftbl].insert(
            b.tables[ftbl].end(),
            {{0x90, 0xf1}, {0x00, byte(0x20 + i)}, {0x10, 0x02}, {0xff, byte(p + 2)}});
    }
    for (int k = 0; k < 3; ++k) {
        b.tables[ptbl].push_back({0x88, 0x00});
        b.tables[ftbl].push_back({0x00, 0x40});
    }
    // Vibrato parameters, slide speeds, and the rest up to 255 entries.
    for (int k = 0; k < tableentries; ++k) {
        b.tables[stbl].push_back({byte(1 + k % 16), byte(0x10 + k)});
    }
}

void limitinstruments(SongBuilder& b) {
    for (int i = 0; i < instruments; ++i) {
        const std::string name = "instrument " + std::to_string(i + 1);
        Instrument ins = makeinstrument(0x09, 0xa9, 3 * i + 1, 4 * i + 1, 4 * i + 1, 0, name);
        // Twenty delayed vibratos, each with an entry of its own in front.
        if (i < 20) {
            ins.speedptr() = byte(i + 1);
            ins.vibdelay = 4;
        }
        b.addinstrument(ins);
    }
}

// A note in every row, and in every eighth row an effect; across the patterns the effects
// name every slide speed, pattern vibrato and effect value once at least.
std::vector<PatternRow> limitpattern(int p) {
    std::vector<PatternRow> rows;
    for (int r = 0; r < patternrows - 17; ++r) {
        const int instrument = 1 + (p + r / 2) % instruments;
        const int n = playable(p * 7 + r);
        const int e = p * 3 + r / 32;
        switch (r % 32) {
        case 3:
            rows.push_back(row(n, instrument, toneporta, 21 + e % slides));
            break;
        case 11:
            rows.push_back(row(rest, 0, e % 2 ? slideup : slidedown, 21 + (e + 7) % slides));
            break;
        case 19:
            rows.push_back(row(rest, 0, vibrato, 61 + e % patternvibratos));
            break;
        // Without an instrument, so that each data value makes one command.
        case 27:
            rows.push_back(row(n, 0, e % 2 ? adcmd : pulsecmd, 1 + e % 9));
            break;
        default:
            rows.push_back(row(n, instrument));
        }
    }
    return rows;
}

// Transposes and patterns in turn, entries bytes before the end marker.
Bytes limitlist(int s, int c, int entries) {
    Bytes list;
    for (int k = 0; static_cast<int>(list.size()) < entries; ++k) {
        list.push_back(byte(firsttranspose + 13 + k % 5));
        list.push_back(byte((s * 41 + c * 13 + k * 3) % (sourcepatterns - 1)));
    }
    return list;
}

// edited: the limits song after an edit that its file converted before does not hold: every
// pattern lost its second row, so that each play ends a row earlier and every song drifts
// further from the old file at each play.
Bytes limits(bool edited) {
    SongBuilder b;
    b.songname = "near every limit";
    limittables(b);
    limitinstruments(b);
    for (int p = 0; p < sourcepatterns - 1; ++p) {
        std::vector<PatternRow> rows = limitpattern(p);
        if (edited) rows.erase(rows.begin() + 1);
        b.addpattern(rows);
    }
    b.addpattern({row(rest, 0, tempocmd, 4)});
    // 84 + 84 + 88 = 256 track bytes: each list's entries, its end marker and restart byte.
    for (int s = 0; s < pxmaxsongs - 1; ++s) {
        b.addsong(limitlist(s, 0, 82), limitlist(s, 1, 82), limitlist(s, 2, 86));
    }
    Bytes last{byte(sourcepatterns - 1)};
    for (int p = 0; p < remapped; ++p) last.push_back(byte(p));
    b.addsong(last, {}, {});
    return b.bytes();
}

// Converts the limits song as kv2px2src would and prints how close it came.
int reportlimits(const Bytes& bytes) {
    ConversionRequest request;
    request.options.program = Program::kv2px2src;
    request.song = bytes;
    request.songpath = "limits.kvs";
    request.keepmodels = true;
    const ConversionResult result = convertsongfile(request);
    if (result.status != 0) {
        std::fprintf(stderr, "the limits song does not convert: %s\n", result.log.c_str());
        return 1;
    }
    const SourceSong* song = result.models->played.get();
    const TargetSong* px = result.models->px.get();
    int track = 0;
    for (const auto len : px->pxtracklen) track = std::max<int>(track, len);
    int patt = 0;
    for (const auto len : px->pxpattlen) patt = std::max<int>(patt, len);
    std::printf("songs %d, patterns %d, commands %d, wave %d, pulse %d, filter %d entries, "
                "track data up to %d bytes, patterns up to %d bytes\n",
                song->highestusedsong + 1, song->highestusedpatt + 1, px->pxcmdlen, px->wavelen(),
                px->pulselen(), px->filtlen(), track, patt);
    return 0;
}

bool write(const char* path, const Bytes& bytes) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "longtrace") == 0) {
        return write(argv[2], longtrace()) ? 0 : 1;
    }
    for (const int tempo : {3, 127}) {
        for (const bool endmarkers : {true, false}) {
            const std::string name =
                "phase" + std::to_string(tempo) + (endmarkers ? "" : "-noend");
            if (argc == 3 && argv[1] == name) {
                return write(argv[2], phased(tempo, endmarkers)) ? 0 : 1;
            }
        }
    }
    if (argc == 3 && std::strcmp(argv[1], "example") == 0) {
        return write(argv[2], examplesong()) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "edited-example") == 0) {
        return write(argv[2], editedexamplesong()) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "limits") == 0) {
        const Bytes bytes = limits(false);
        if (!write(argv[2], bytes)) return 1;
        return reportlimits(bytes);
    }
    if (argc == 3 && std::strcmp(argv[1], "limits-edited") == 0) {
        return write(argv[2], limits(true)) ? 0 : 1;
    }
    std::fputs("Usage: makebench longtrace|phase3|phase127|phase3-noend|phase127-noend|example|"
               "edited-example|limits|limits-edited <path>\n",
               stderr);
    return 1;
}
