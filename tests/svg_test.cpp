#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "inspect/svg.h"
#include "programrun.h"
#include "px2infotest.h"

namespace kv2px2 {

namespace {

// Layout that the expectations below are worked out from: the pitch axis's labels take the
// first 64 px; a short song is drawn at 3 px a frame; below the heading (18 px) and the
// legend's four lines (14 px each) and a line of notes, the time axis has its frame labels at
// 104 px and its row labels at 120 px.
constexpr int left = 64;
constexpr int perframe = 3;
constexpr const char* framelabels = "104";
constexpr const char* rowlabels = "120";

SongPicture picture(int frames, int starttempo = 6) {
    SongPicture p;
    p.song = 1;
    p.songname = "song.kvs";
    p.filename = "song.px2";
    p.frames = frames;
    p.starttempo = starttempo;
    p.heading = "song 1: no findings";
    return p;
}

// The path of the given class that comes first, or "" when there is none.
std::string pathof(const std::string& svg, const std::string& kind, std::size_t nth = 0) {
    std::size_t at = 0;
    for (std::size_t i = 0; i <= nth; ++i) {
        at = svg.find("<path class=\"" + kind + "\"", i == 0 ? 0 : at + 1);
        if (at == std::string::npos) return "";
    }
    return svg.substr(at, svg.find("/>", at) - at);
}

std::string attribute(const std::string& element, const std::string& name) {
    const std::size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    const std::size_t start = at + name.size() + 3;
    return element.substr(start, element.find('"', start) - start);
}

struct Stroke {
    double x = 0; // where it starts
    double y = 0;
    double width = 0;
    bool operator==(const Stroke&) const = default;
};

// The strokes of a path of "M x y h w" and "m dx dy h w" steps, in absolute coordinates.
std::vector<Stroke> strokes(const std::string& path) {
    std::vector<Stroke> out;
    const std::string d = attribute(path, "d");
    const char* at = d.c_str();
    double x = 0, y = 0;
    while (*at == 'M' || *at == 'm') {
        const bool relative = *at == 'm';
        char* end = nullptr;
        const double dx = std::strtod(at + 1, &end);
        const double dy = std::strtod(end, &end);
        EXPECT_EQ(*end, 'h') << d;
        const double w = std::strtod(end + 1, &end);
        x = relative ? x + dx : dx;
        y = relative ? y + dy : dy;
        out.push_back({x, y, w});
        x += w;
        at = end;
    }
    EXPECT_EQ(*at, '\0') << d;
    return out;
}

// Start tags, the measure of what a browser lays out.
std::size_t elements(const std::string& svg) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < svg.size(); ++i) {
        if (svg[i] == '<' && svg[i + 1] != '/') ++n;
    }
    return n;
}

// What a real XML parser says of the text: nothing when it is well-formed.
std::string xmlproblems(const std::string& svg) {
    TempDir dir;
    const std::string path = dir.path("picture.svg");
    writefile(path, Bytes(svg.begin(), svg.end()));
    const RunResult r = runcommand("/usr/bin/xmllint", {"--noout", path});
    return r.status == 0 ? r.errors : "status " + std::to_string(r.status) + ": " + r.errors;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// Four notes of one pitch are four strokes, each stopping short of the next note's start: 18 px
// a row of tempo 6, less a gap of 2 px; a note of one frame (3 px) keeps a gap of 1 px.
TEST(SongSvg, EachNoteStartShowsWhereOnePitchRepeats) {
    SongPicture p = picture(30);
    for (const int frame : {0, 6, 12, 18}) p.notes[2].push_back({frame, frame + 6, 48});
    p.notes[2].push_back({24, 25, 48});
    p.notes[2].push_back({25, 30, 50});
    const std::vector<Stroke> drawn = strokes(pathof(songsvg(p), "agree"));
    ASSERT_EQ(drawn.size(), 6u);
    const double y = drawn[0].y;
    const std::vector<Stroke> expected{{left + 0, y, 16},  {left + 18, y, 16},
                                       {left + 36, y, 16}, {left + 54, y, 16},
                                       {left + 72, y, 2},  {left + 75, y - 12, 13}};
    EXPECT_EQ(drawn, expected);
}

// Notes that agree, notes only in the song and notes only in the file: three paths in three
// colours, each colour in the legend, and the finding's circle in the legend too. A note moved
// by a frame shows both sides: the song's in the upper half of its pitch row, the file's in the
// lower half.
TEST(SongSvg, ThreeKindsInThreeColoursAllInTheLegend) {
    SongPicture p = picture(48);
    p.notes[0] = {{0, 12, 48, NoteClass::agree},
                  {12, 24, 50, NoteClass::songonly},
                  {13, 24, 50, NoteClass::fileonly}};
    p.marks.push_back({12, 1, 50, "note D-4 moved by +1 frames in song.px2"});
    const std::string svg = songsvg(p);
    std::set<std::string> colours;
    std::vector<double> rows;
    for (const char* kind : {"agree", "songonly", "fileonly"}) {
        const std::string path = pathof(svg, kind);
        ASSERT_FALSE(path.empty()) << kind;
        const std::string colour = attribute(path, "stroke");
        colours.insert(colour);
        const std::size_t swatch = svg.find("h18\" stroke=\"" + colour + "\"");
        ASSERT_NE(swatch, std::string::npos) << kind << " has no legend entry";
        EXPECT_LT(swatch, svg.find("<path class=")) << "the legend comes first";
        rows.push_back(strokes(path).at(0).y);
    }
    EXPECT_EQ(colours.size(), 3u);
    EXPECT_LT(rows[1], rows[2]);
    EXPECT_EQ(rows[2] - rows[1], 3); // half a pitch row of 6 px
    EXPECT_NE(svg.find("only in song.kvs, not at that frame in song.px2"), std::string::npos);
    EXPECT_NE(svg.find("only in song.px2, not at that frame in song.kvs"), std::string::npos);
    EXPECT_NE(svg.find("in both: the same note at the same frame"), std::string::npos);
    EXPECT_NE(svg.find(">a finding: point at it for its words</text>"), std::string::npos);
    EXPECT_EQ(count(svg, "<circle"), 2u) << "the legend's and the finding's";
}

// Each lane names the notes it plays and every C on its pitch axis; an empty lane still shows
// two octaves around C-4.
TEST(SongSvg, PitchAxisNamesThePlayedNotesAndEachC) {
    SongPicture p = picture(24);
    p.notes[1] = {{0, 6, 45}, {6, 12, 52}};
    const std::string svg = songsvg(p);
    for (const char* name : {">A-3<", ">E-4<", ">C-4<", ">C-3<", ">C-5<"}) {
        EXPECT_NE(svg.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(count(svg, ">C-4<"), 3u) << "one per lane";
    EXPECT_EQ(svg.find(">A#3<"), std::string::npos) << "a pitch no lane plays and no C";
    for (const char* lane : {">channel 1<", ">channel 2<", ">channel 3<"}) {
        EXPECT_NE(svg.find(lane), std::string::npos) << lane;
    }
}

// A finding is a circle where it happens, its words its title: on its note's row, in its lane,
// or on the time axis for one of no channel. Findings at one place share one circle.
TEST(SongSvg, MarksEachFindingWithItsWordsOnHover) {
    SongPicture p = picture(48);
    p.notes[0] = {{6, 12, 48, NoteClass::songonly}};
    p.marks = {{6, 1, 48, "note C-4 missing in song.px2"},
               {12, 2, -1, "command 7 of the row is not in song.px2"},
               {12, 2, -1, "command 7 of the row is not in song.px2"},
               {18, 0, -1, "the song is not in song.px2 & <nowhere>"}};
    const std::string svg = songsvg(p);
    EXPECT_EQ(count(svg, "<circle"), 4u);
    const std::size_t first =
        svg.find("<title>frame 6, channel 1: note C-4 missing in song.px2</title>");
    ASSERT_NE(first, std::string::npos) << svg;
    const std::size_t circle = svg.rfind("<circle", first);
    EXPECT_EQ(attribute(svg.substr(circle), "cx"), std::to_string(left + 6 * perframe));
    const double notey = strokes(pathof(svg, "songonly")).at(0).y + 1.5; // upper half
    EXPECT_EQ(std::stod(attribute(svg.substr(circle), "cy")), notey);
    EXPECT_NE(svg.find("<title>frame 12, channel 2: command 7 of the row is not in song.px2\n"
                       "(and 1 more here)</title>"),
              std::string::npos);
    EXPECT_NE(
        svg.find("<title>frame 18: the song is not in song.px2 &amp; &lt;nowhere&gt;</title>"),
        std::string::npos);
    // Each circle takes the keyboard's focus, its title its name, and says which findings, by
    // their numbers in the song, it marks.
    EXPECT_EQ(svg.substr(circle, svg.find("><title>", circle) - circle),
              "<circle cx=\"82\" cy=\"" + attribute(svg.substr(circle), "cy") +
                  "\" r=\"4.5\" data-findings=\"1\" tabindex=\"0\" role=\"img\"");
    EXPECT_EQ(count(svg, "data-findings=\"2 3\" tabindex=\"0\" role=\"img\"><title>frame 12, "
                         "channel 2:"),
              1u);
    EXPECT_EQ(count(svg, "data-findings=\"4\" tabindex=\"0\" role=\"img\"><title>frame 18:"), 1u);
    EXPECT_EQ(count(svg, "tabindex="), 3u) << "the legend's circle is no mark";
}

// The numbers of the findings a circle marks: a run of three or more as first-last, a pair as
// two numbers; past 40 bytes the rest are left out, at a number's end.
TEST(SongSvg, AMarkNamesItsFindingsInFewBytes) {
    const auto numbers = [](const std::vector<bool>& here) {
        SongPicture p = picture(48);
        for (const bool at : here) p.marks.push_back({at ? 6 : 30, 1, at ? 48 : 50, "x"});
        const std::string svg = songsvg(p);
        const std::size_t first = svg.find("<title>frame 6,");
        return attribute(svg.substr(svg.rfind("<circle", first)), "data-findings");
    };
    EXPECT_EQ(numbers({true, true, false, true, true, true, false, true}), "1 2 4-6 8");
    std::vector<bool> alternate;
    for (int i = 0; i < 200; ++i) alternate.push_back(i % 2 == 0);
    EXPECT_EQ(numbers(alternate), "1 3 5 7 9 11 13 15 17 19 21 23 25 27 29");
    EXPECT_EQ(numbers(std::vector<bool>(500, true)), "1-500");
}

// Frames above the line, every 50 at 3 px a frame (the first step of 1, 2, 5, 10, ... at
// least 70 px apart); rows of tempo 6 below it, every 4 (18 px a row: the first power of two
// 70 px apart). Without a starting tempo, no rows.
TEST(SongSvg, TimeAxisInFramesAndRowsOfTheStartingTempo) {
    const std::string svg = songsvg(picture(240));
    for (const int frame : {0, 50, 100, 150, 200}) {
        EXPECT_NE(svg.find("x=\"" + std::to_string(left + frame * perframe + 2) + "\" y=\"" +
                           framelabels + "\">" + std::to_string(frame) + "</text>"),
                  std::string::npos)
            << frame;
    }
    EXPECT_EQ(svg.find(">250</text>"), std::string::npos);
    EXPECT_NE(svg.find(">row, tempo 6</text>"), std::string::npos);
    for (int r = 0; r <= 40; r += 4) {
        EXPECT_NE(svg.find("x=\"" + std::to_string(left + r * 6 * perframe + 2) + "\" y=\"" +
                           rowlabels + "\" fill=\"#666\">" + std::to_string(r) + "</text>"),
                  std::string::npos)
            << r;
    }
    EXPECT_EQ(svg.find(">44</text>"), std::string::npos);
    EXPECT_EQ(songsvg(picture(240, 0)).find("row"), std::string::npos);
}

// Names and words from outside, with control bytes, Latin-1 bytes, U+0001 and markup: a real
// XML parser reads the picture, and what is no printable text shows escaped.
TEST(SongSvg, HostileNamesStayWellFormedXml) {
    const std::string hostile = "\x1b[31mred\x01 \xe9t\xe9 <&>\"' ]]> \xc3\x28 \xef\xbf\xbe\n";
    SongPicture p = picture(24);
    p.songname = "song " + hostile;
    p.filename = "file " + hostile;
    p.heading = "song 1: " + hostile;
    p.notes[0] = {{0, 6, 48, NoteClass::songonly}};
    p.marks = {{0, 1, 48, "words " + hostile}, {6, 0, -1, hostile}};
    const std::string svg = songsvg(p);
    EXPECT_EQ(xmlproblems(svg), "");
    EXPECT_NE(svg.find("\\x1b[31mred\\x01 \\xe9t\\xe9 &lt;&amp;&gt;&quot;&#39; ]]&gt; \\xc3( "
                       "\\xef\\xbf\\xbe\\x0a"),
              std::string::npos)
        << svg;
    for (const char ch : svg) {
        EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << int(ch);
    }

    // The same through px2info, with a file name of such bytes.
    SongBuilder b = plainbuilder();
    b.songname = hostile;
    b.addpattern({row(120, 1), row(100, 1), row(rest)});
    b.addsong({0}, {}, {});
    const Bytes song = b.bytes();
    const Bytes file = convertedfile(song);
    Px2InfoRequest request = reportrequest(file, song);
    request.filename = "\x01"
                       "file\xe9.px2";
    request.sourcename = "song\x1b.kvs";
    request.svg = true;
    const Px2InfoResult r = runpx2info(request);
    EXPECT_EQ(r.status, 1) << r.out;
    ASSERT_EQ(r.svgs.size(), 1u);
    const std::string& svg1 = r.svgs[0];
    EXPECT_EQ(xmlproblems(svg1), "");
    EXPECT_NE(svg1.find("\\x01file\\xe9.px2"), std::string::npos);
    // The octave-0 note (byte 100: E-0) is the song's alone; the C-2 before it agrees.
    EXPECT_EQ(strokes(pathof(svg1, "agree")).size(), 1u);
    EXPECT_EQ(strokes(pathof(svg1, "songonly")).size(), 1u);
    EXPECT_EQ(pathof(svg1, "fileonly"), "");
}

// The worst a song can give: a note every frame on every channel over 100,000 frames, at
// pitches all over the range and of every kind, thousands of findings with long words of
// bytes that escaping makes longer, and long names. The picture stays within its bounds,
// drawn narrower, and says so; of 300 findings at 300 places, the first 150 are marked.
TEST(SongSvg, TheWorstSongStaysWithinTheBounds) {
    SongPicture p = picture(100000);
    p.songname = p.filename = std::string(4000, '\x01');
    p.heading = std::string(4000, '"');
    unsigned seed = 1;
    for (std::size_t c = 0; c < p.notes.size(); ++c) {
        for (int frame = 0; frame < p.frames; ++frame) {
            seed = seed * 1103515245u + 12345u;
            const int pitch = static_cast<int>((seed >> 8) % 384) - 128;
            p.notes[c].push_back({frame, frame + 1, pitch, static_cast<NoteClass>(frame % 3)});
        }
    }
    for (int frame = 0; frame < p.frames; frame += 20) {
        p.marks.push_back({frame, frame / 20 % 3 + 1, frame / 20 % 200, std::string(2000, '\xff')});
    }
    const std::string svg = songsvg(p);
    EXPECT_LE(svg.size(), svgmaxbytes);
    EXPECT_LE(elements(svg), svgmaxelements);
    EXPECT_EQ(xmlproblems(svg), "");
    EXPECT_NE(svg.find(" frames to a pixel column, notes of one pitch that touch there as one"),
              std::string::npos);
    EXPECT_NE(svg.find(" more findings not marked</text>"), std::string::npos);

    SongPicture distinct = picture(24);
    for (int channel = 1; channel <= 3; ++channel) {
        for (int pitch = 0; pitch < 100; ++pitch)
            distinct.marks.push_back({0, channel, pitch, "x"});
    }
    const std::string marked = songsvg(distinct);
    EXPECT_EQ(count(marked, "<circle"), 151u) << "the legend's and 150";
    EXPECT_NE(marked.find(">150 more findings not marked</text>"), std::string::npos);
}

// A song of our own making with thousands of notes on every channel, converted and reported:
// every note agrees and is drawn as a stroke of its own, within the bounds.
TEST(SongSvg, ASongOfThousandsOfNotesStaysWithinTheBounds) {
    SongBuilder b = plainbuilder();
    for (int shift = 0; shift < 3; ++shift) {
        std::vector<PatternRow> rows;
        // Neighbouring rows never repeat a pitch: steps of 5 through 40 semitones.
        for (int r = 0; r < 64; ++r)
            rows.push_back(row(firstnote + 12 + (r * 5 + shift * 7) % 40, 1));
        b.addpattern(rows);
    }
    const int plays = 60;
    b.addsong(Bytes(plays, 0), Bytes(plays, 1), Bytes(plays, 2));
    const Bytes song = b.bytes();
    const Bytes file = convertedfile(song);
    Px2InfoRequest request = reportrequest(file, song);
    request.svg = true;
    const Px2InfoResult r = runpx2info(request);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(r.svgs.size(), 1u);
    const std::string& svg1 = r.svgs[0];
    EXPECT_LE(svg1.size(), svgmaxbytes);
    EXPECT_LE(elements(svg1), svgmaxelements);
    EXPECT_EQ(xmlproblems(svg1), "");
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(strokes(pathof(svg1, "agree", c)).size(), static_cast<std::size_t>(64 * plays))
            << c;
    }
    EXPECT_EQ(pathof(svg1, "songonly"), "");
    EXPECT_EQ(pathof(svg1, "fileonly"), "");
}

} // namespace kv2px2
