#pragma once

// What a converted song file holds, as a musician reads it: a summary, every song's track
// entries, the commands, the three tables with the meaning of every used entry, and every
// pattern as its row groups. The model is built from the file's bytes alone; the text
// renderer and the JSON writer both print it.

#include <array>
#include <string>
#include <vector>

#include "inspect/headroom.h"
#include "inspect/pxdecode.h"
#include "format/readpxsong.h"

namespace kv2px2 {

struct ListingSections {
    bool summary = true;
    bool songs = true;
    bool commands = true;
    bool tables = true;
    bool patterns = true;
};

struct ListedChannel {
    PxChannelTrack track;
    // Index in track.entries of the entry that the end marker's restart offset names, -1 when
    // it names none of this song's entries.
    int restartentry = -1;
    int restartchannel = -1; // 0-based channel of that entry
};

struct ListedSong {
    int number = 0; // from 1
    std::string label; // of its block in the assembler text ("track0" for song 1), else empty
    std::array<ListedChannel, pxchannels> channels;
    // The file keeps no tempo: what comes nearest is the duration of the row group that each
    // channel's first pattern starts with, 0 where a channel plays no pattern or its first
    // pattern has no row group. A group of joined rows lasts longer than the song's first row.
    std::array<int, pxchannels> firstrowframes{};
};

struct ListedCommand {
    int number = 0; // from 1
    // Empty where the file keeps none (the assembler text); bytes that are no printable
    // UTF-8 are escaped, as everywhere the listing shows what a file holds as text.
    std::string name;
    // The assembler text lists attack/decay and sustain/release only up to the last command
    // that has both; the commands after it have none.
    bool envelope = true;
    int ad = 0;
    int sr = 0;
    std::array<int, pxtables> positions{}; // wave, pulse, filter; 1-based, 0 for none
};

struct ListedTableEntry {
    int position = 0; // from 1
    int left = 0;
    int right = 0;
    std::string meaning;
};

// A pattern's row groups are those of its stream. A group's number is its place there, from
// 0: the report names a place in the file as "pattern 4 group 11".
struct ListedPattern {
    int number = 0; // from 0
    std::string label; // of its block in the assembler text ("patt1" for pattern 0), else empty
    PxPatternStream stream;
};

struct PxListing {
    PxFileKind kind = PxFileKind::binary;
    int songcount = 0;
    int patterncount = 0;
    int commandcount = 0;
    std::array<int, pxtables> tablelengths{};
    std::vector<ListedSong> songs;
    std::vector<ListedCommand> commands;
    std::array<std::vector<ListedTableEntry>, pxtables> tables;
    std::vector<ListedPattern> patterns;
    // By the command byte's number, for the row groups; empty for none (0) and where the file
    // keeps no name.
    std::array<std::string, pxmaxcmds + 1> commandnames;
    Headroom headroom; // whatever the sections
    std::vector<std::string> findings;
};

// A row group's event in words: "C-4", "rest", "key off", "slide up", "slide down", "slide to
// C-4".
std::string groupevent(const PxRowGroup& group);

// read must hold a model (read.px not null). Only the sections asked for are filled (the
// summary always is).
PxListing buildlisting(const ReadPxSong& read, const ListingSections& sections = {});

// The listing as text, the chosen sections in order, the headroom, then the validator's findings, or a line
// saying that it found none. Values the listing shows in hex are marked with a $, as the
// assembler text writes them.
std::string renderlisting(const PxListing& listing, const ListingSections& sections);

// "binary song file" or "assembler text".
const char* pxfilekindname(PxFileKind kind);

} // namespace kv2px2
