#pragma once

// What a converted song file holds, as a musician reads it: a summary, every song's track
// entries, the commands, the three tables with the meaning of every used entry, and every
// pattern as its row groups. The model is built from the file's bytes alone; the text
// renderer and the JSON writer both print it.

#include <array>
#include <string>
#include <vector>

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
    std::array<ListedChannel, pxchannels> channels;
};

struct ListedCommand {
    int number = 0; // from 1
    std::string name; // empty where the file keeps none (the assembler text)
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

struct ListedGroup {
    PxRowGroup group;
    std::string event;       // "C-4", "rest", "key off", "slide up", "slide down", "slide to C-4"
    std::string commandname; // of its command, empty for none or no name
};

struct ListedPattern {
    int number = 0; // from 0
    PxPatternStream stream;
    std::vector<ListedGroup> groups;
};

inline constexpr std::array<const char*, pxtables> tablenames{"wave", "pulse", "filter"};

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
    std::vector<std::string> findings;
};

// read must hold a model (read.px not null). Only the sections asked for are filled (the
// summary always is).
PxListing buildlisting(const ReadPxSong& read, const ListingSections& sections = {});

// The listing as text, the chosen sections in order, then the validator's findings.
std::string renderlisting(const PxListing& listing, const ListingSections& sections);

// "binary song file" or "assembler text".
const char* pxfilekindname(PxFileKind kind);

} // namespace kv2px2
