#pragma once

// Bytes from a file (names, file names, lines of a text) made safe to show: what is printable
// UTF-8 stays as it is; every other byte is written as \xNN, so that no control byte, escape
// sequence, line break or bidirectional override of a hostile file reaches a terminal, a page
// or a picture, and every result is valid UTF-8. A backslash is written \\, so that the text
// reads back unambiguously.

#include <string>
#include <string_view>

namespace kv2px2 {

std::string printable(std::string_view bytes);

// The same for a fixed-size name field: up to its first 0 byte.
std::string printablename(const unsigned char* bytes, std::size_t size);

// printable(), then the five characters that XML gives a meaning written as references: the
// text of an SVG element or attribute.
std::string xmltext(std::string_view bytes);

} // namespace kv2px2
