#pragma once

// The picture of one song as SVG text that any browser opens: the three channels as lanes of
// a piano roll over time, each lane with a pitch axis of note names; notes that both sides
// play alike, notes only in the song and notes only in the file in three colours, each note's
// start visible even where one pitch repeats; each finding marked where it happens, its words
// on hover, the mark one that a page showing the picture focuses from the keyboard, named by
// those words and saying the numbers of the findings it marks; a time axis in frames and in
// rows of the song's starting tempo.
//
// Bounded whatever the song: a song too long to draw every frame in a pixel column of its own
// is drawn narrower (several frames to a column, notes of one pitch that then touch merged),
// and only the first findings are marked, with a line saying how many more there are, so that
// the text stays within svgmaxbytes and svgmaxelements. Every text from outside (names, words)
// is written through xmltext(), so that the result is well-formed XML.

#include <cstddef>
#include <string>

#include "inspect/picture.h"

namespace kv2px2 {

// What a browser opens without stalling its page: a picture of a few thousand elements and a
// few hundred KB lays out in well under a tenth of a second, where the 106,000 elements of a
// song drawn one rectangle per note took seconds.
inline constexpr std::size_t svgmaxbytes = 320 * 1024;
inline constexpr std::size_t svgmaxelements = 2000;

std::string songsvg(const SongPicture& picture);

} // namespace kv2px2
