#pragma once

// What the picture of one song shows, made by the comparison and drawn by songsvg: the notes of
// both sides, each marked as agreeing (the same note at the same frame on both sides), only in
// the song or only in the file, and one mark per finding with its words.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "song/sourcesong.h"

namespace kv2px2 {

enum class NoteClass : std::uint8_t {
    agree,    // both sides start the note at the same frame
    songonly, // the song plays it, the file does not (or not there)
    fileonly, // the file plays it, the song does not (or not there)
};

struct DrawnNote {
    int frame = 0; // where it starts, in the song's frames, or the file's for a file-only note
    int end = 0;   // where the next note or key-off of its side ends it
    int pitch = 0; // note number, C-0 being 0; may lie below 0 with a transpose
    NoteClass kind = NoteClass::agree;
};

struct PictureMark {
    int frame = 0;
    int channel = 0;  // from 1
    int pitch = -1;   // of the note it concerns; -1 for a mark that concerns no one note
    std::string words; // what the finding says, as the text report says it (raw bytes)
};

struct SongPicture {
    int song = 0;            // from 1
    std::string songname;    // as given (raw bytes)
    std::string filename;    // as given (raw bytes)
    int frames = 0;          // the longer side's
    int starttempo = 0;      // frames per row at the song's start; 0 when unknown
    std::string heading;     // "song 2: 3 findings" (raw bytes)
    std::array<std::vector<DrawnNote>, channels> notes; // by channel, in frame order
    // One per finding, in the order the findings are numbered (frame order): marks[i] is
    // the song's finding i + 1.
    std::vector<PictureMark> marks;
};

} // namespace kv2px2
