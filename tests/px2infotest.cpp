/*
 * Runs the converter and px2info on songs and files held as bytes, for the suites to compare
 * results. Song bytes pass through conversionresult and convertedfile to become a file, which the
 * listing and report helpers then put into a request. The names song.kvs and song.px2 are fixed
 * because tests match them literally in the report's text. The song builders at the end stack on
 * one another, each adding to the one before.
 */
#include "px2infotest.h"

#include <gtest/gtest.h>

#include "format/pximage.h"

namespace kv2px2 {

ConversionResult conversionresult(const Bytes& song, Program program, int maxdur, bool faithful) {
    ConversionRequest request;
    request.options.program = program;
    request.song = song;
    request.songpath = "song.kvs";
    request.options.maxdur = maxdur;
    request.options.faithful = faithful;
    return convertsongfile(request);
}

Bytes convertedfile(const Bytes& song, Program program, int maxdur) {
    const ConversionResult result = conversionresult(song, program, maxdur, false);
    // EXPECT, since ASSERT cannot be used in a function that returns a value: after a failure the
    // output is still returned.
    EXPECT_EQ(result.status, 0) << result.log;
    return result.output;
}

Px2InfoResult listfile(const Bytes& file, const ListingSections& sections, bool json) {
    Px2InfoRequest request;
    request.file = file;
    request.filename = "song.px2";
    request.sections = sections;
    request.json = json;
    return runpx2info(request);
}

Px2InfoRequest reportrequest(const Bytes& file, const Bytes& song) {
    Px2InfoRequest request;
    request.file = file;
    request.filename = "song.px2";
    request.hassource = true;
    request.source = song;
    request.sourcename = "song.kvs";
    return request;
}

Px2InfoResult reportfile(const Bytes& file, const Bytes& song, bool json, int maxdur) {
    Px2InfoRequest request = reportrequest(file, song);
    request.json = json;
    request.conversion.maxdur = maxdur;
    return runpx2info(request);
}

nlohmann::json jsonreport(const Bytes& file, const Bytes& song) {
    Px2InfoRequest request = reportrequest(file, song);
    request.json = true;
    request.all = true;
    const Px2InfoResult r = runpx2info(request);
    // A report that finds differences also has a nonzero status, so only trouble fails here; its
    // message is shown before the parse throws on output that is not JSON.
    EXPECT_NE(r.status, px2infotrouble) << r.err;
    return nlohmann::json::parse(r.out);
}

bool hascause(const nlohmann::json& report, const std::string& cause) {
    for (const auto& s : report["songs"]) {
        for (const auto& f : s["playfindings"]) {
            if (f["cause"] == cause) return true;
        }
    }
    return false;
}

Bytes withimagebyte(const Bytes& file, std::size_t offset, std::uint8_t value) {
    std::vector<std::uint8_t> image = unpackpximage(file).image;
    // The offset counts in the unpacked image, and at() throws when it lies past the end.
    image.at(offset) = value;
    Packer packer;
    packer.writepackedblock(image);
    packer.flush();
    return packer.bytes();
}

Px2InfoResult explainsong(const Bytes& song, Program program, bool json, int maxdur) {
    Px2InfoRequest request;
    request.hassource = true;
    request.hasfile = false;
    request.source = song;
    request.sourcename = "song.kvs";
    request.conversion.program = program;
    request.json = json;
    request.conversion.maxdur = maxdur;
    return runpx2info(request);
}

SongBuilder plainbuilder() {
    SongBuilder b;
    b.tables[wtbl] = {{0x41, 0x00}, {0xff, 0x00}};
    b.addinstrument(makeinstrument(0x09, 0xa0, 1));
    return b;
}

SongBuilder onepatternsong(std::vector<PatternRow> rows) {
    SongBuilder b = plainbuilder();
    b.tables[stbl] = {{0x00, 0x40}};
    b.addpattern(std::move(rows));
    // The pattern is number 0, as plainbuilder adds none; the other two channels get empty order
    // lists.
    b.addsong({0}, {}, {});
    return b;
}

SongBuilder withinstrument2(const Instrument& ins, std::vector<PatternRow> rows) {
    SongBuilder b = onepatternsong(std::move(rows));
    // Rows reach this instrument as number 2, after plainbuilder's.
    b.addinstrument(ins);
    return b;
}

} // namespace kv2px2
