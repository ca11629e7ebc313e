#pragma once

// The conversion as one call, for every front end: the song file's bytes and the program's
// settings in; everything the program prints, its exit status and the output file's bytes out.
// Nothing here touches a file or a stream, and every call works on fresh state of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/convertsong.h"
#include "convert/options.h"

namespace kv2px2 {

struct ConversionRequest {
    ConversionOptions options;
    // The song file's bytes; only the first maxsongfilesize of them are read.
    std::span<const std::uint8_t> song;
    // The file could not be opened or read: the run ends with "Could not open input song".
    bool songunreadable = false;
    // The song's path as the user gave it; messages name it.
    std::string songpath;
    // Keep what the conversion left (models, maps) in the result.
    bool keepmodels = false;
};

struct ConversionResult {
    int status = 1;
    std::string log;                  // every line, in the order the program prints them
    std::vector<std::uint8_t> output; // the output file; empty unless status is 0
    std::optional<ConvertedSong> models;
};

ConversionResult convertsongfile(const ConversionRequest& request);

// The same for a song file handed over whole (request.song is not looked at): its bytes are
// let go as soon as the song is read, so that they take no room during the conversion.
ConversionResult convertsongfile(const ConversionRequest& request,
                                 std::vector<std::uint8_t> songfile);

} // namespace kv2px2
