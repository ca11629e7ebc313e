#pragma once

// px2info as one call, for every front end: a converted song file's bytes (and, for the
// fidelity report, the source song's bytes) and the options in; what the program prints on
// standard output and standard error, its exit status and the SVG picture out. Nothing here
// touches a file.
//
// Exit status as diff and cmp have it. Listing: 0 when the file is sound, 1 when the
// validator has findings. Report: 0 when the timelines agree, 1 when they differ. Both: 2 on
// trouble (a file of neither kind, one that cannot be read, a song that does not load or
// convert), with one line on standard error and nothing on standard output.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convertsongfile.h"
#include "inspect/listing.h"
#include "inspect/textsink.h"

namespace kv2px2 {

struct Px2InfoRequest {
    std::span<const std::uint8_t> file;
    std::string filename = "FILE";
    // The source song, for the fidelity report.
    bool hassource = false;
    std::span<const std::uint8_t> source;
    std::string sourcename = "SONG";
    // The conversion FILE is held to, or SONG's conversion that is explained. maxdur as given;
    // program only without FILE, where FILE's kind names it otherwise. The report also tries
    // the faithful conversion where the one asked for is not FILE, and other maxdur values
    // unless maxdurgiven; every other option it uses as it is.
    ConversionOptions conversion;
    // maxdur was given (--maxdur): the report tries no other value.
    bool maxdurgiven = false;
    ListingSections sections;
    bool json = false;
    bool all = false;    // every finding, not the first 50 of each song
    bool events = false; // with all: the raw differences too
    bool svg = false;    // draw the report as an SVG picture per song
    // With hassource, whether there is a FILE. Without one, SONG's conversion is explained:
    // its warnings and where they arise, or why it does not convert. Status 0 when it
    // converts, 1 when it does not.
    bool hasfile = true;
    // The report compares each pair of pattern plays once for all its plays where it can and
    // where the song file plays its pairs often enough for that to pay; the tests hold that to
    // comparing every song row by row, which rowbyrow asks for, also where it would not pay.
    bool rowbyrow = false;
    bool byplayswhereverpossible = false;
    // A text that can be long (the report, as text or JSON) is left to the result's writeout,
    // to be written a piece at a time, in place of out.
    bool streamout = false;
};

struct Px2InfoResult {
    int status = 2;
    std::string out;
    // With streamout, what goes on standard output where writeout is set (out is then empty):
    // it writes the text to its sink a piece at a time, from the report it holds.
    std::function<void(const TextSink&)> writeout;
    std::string err;
    std::vector<std::string> svgs; // the pictures, one per song, song 1 first
    int channelsbyplays = 0; // of the report: channels compared by pattern plays, not row by row
};

inline constexpr int px2infotrouble = 2;

Px2InfoResult runpx2info(const Px2InfoRequest& request);

// runpx2info for a request with a file: its listing, or with a source its report. For a front
// end that never explains a song alone (the page), whose build then leaves that part out.
Px2InfoResult inspectpxfile(const Px2InfoRequest& request);

} // namespace kv2px2
