/*
 * Turns arbitrary bytes into displayable text in one forward pass, copying what passes and
 * escaping the rest. printable() does the decoding work, asking printablesequence() about whatever
 * is neither plain ASCII nor a backslash. printablename() only finds the length before handing
 * over, and xmltext() runs a second pass over the finished result. No state is kept between calls.
 */
#include "printable.h"

#include <cstdint>

namespace kv2px2 {

namespace {

void appendescaped(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
}

// Length of the UTF-8 sequence at i whose code point is printable; 0 for anything else.
std::size_t printablesequence(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 >= 0x20 && b0 < 0x7f) return 1;
    std::size_t n = 0;
    char32_t cp = 0;
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        n = 2;
        cp = b0 & 0x1fu;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        n = 3;
        cp = b0 & 0x0fu;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        n = 4;
        cp = b0 & 0x07u;
    } else {
        // Control bytes, 0x7f, stray continuation bytes and leads that no valid sequence has
        // (0xc0, 0xc1, 0xf5 and up) end here.
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3fu);
    }
    // Overlong forms, surrogates and code points past the last are no UTF-8.
    const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    // For example, e0 80 af decodes to 0x2f, below the 0x800 that three bytes need, so it is
    // refused.
    if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    // C1 controls, line and paragraph separators, bidirectional controls, and code points
    // that are no characters.
    if (cp >= 0x80 && cp <= 0x9f) return 0;
    if (cp == 0x2028 || cp == 0x2029 || cp == 0x200e || cp == 0x200f) return 0;
    if ((cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069)) return 0;
    // The mask drops the plane and the lowest bit, so 0xfffe, 0xffff, 0x1fffe and 0x1ffff all
    // match.
    if ((cp & 0xfffe) == 0xfffe || (cp >= 0xfdd0 && cp <= 0xfdef)) return 0;
    return n;
}

} // namespace

std::string printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // A run of plain characters goes as it stands.
        std::size_t end = i;
        while (end < bytes.size() && bytes[end] != '\\' &&
               static_cast<unsigned char>(bytes[end]) >= 0x20 &&
               static_cast<unsigned char>(bytes[end]) < 0x7f) {
            ++end;
        }
        if (end > i) {
            out.append(bytes.substr(i, end - i));
            i = end;
            continue;
        }
        // Must come before printablesequence(), which would accept a backslash as plain ASCII and
        // leave it single.
        if (bytes[i] == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        const std::size_t n = printablesequence(bytes, i);
        if (n == 0) {
            appendescaped(out, static_cast<unsigned char>(bytes[i]));
            // Only the lead byte is consumed, so the bytes after it are judged afresh: e2 41
            // becomes \xe2A.
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string printablename(const unsigned char* bytes, std::size_t size) {
    std::size_t n = 0;
    while (n < size && bytes[n] != 0) ++n;
    // Without a 0 byte n equals size, so a completely filled field needs no terminator.
    return printable(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

std::string xmltext(std::string_view bytes) {
    const std::string text = printable(bytes);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
        // Leaves from where it is, so ordinary characters gather into one append: a<b copies a,
        // adds the reference, then sets from to 2 and leaves b for the final append.
        default: continue;
        }
        out.append(text, from, i - from);
        out += entity;
        from = i + 1;
    }
    out.append(text, from, text.size() - from);
    return out;
}

} // namespace kv2px2
