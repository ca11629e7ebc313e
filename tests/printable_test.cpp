/*
 * Checks how bytes become displayable text: printable keeps printable UTF-8 and writes other bytes
 * as \x escapes, printablename does so up to the first zero, and xmltext also replaces markup
 * characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "printable.h"

namespace kv2px2 {

namespace {

TEST(Printable, KeepsPrintableTextAndEscapesTheRest) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // In a broken sequence only the bad bytes are escaped: after the lone 0xc3 the characters }
    // and 9 stay as they are. A backslash is doubled so that a literal \x41 cannot pass for an
    // escaped byte.
    const Case cases[] = {
        {"ascii", "lead 1", "lead 1"},
        {"utf-8 letters", "B\xc3\xa4ss \xe2\x99\xaa", "B\xc3\xa4ss \xe2\x99\xaa"},
        {"four-byte sequence", "\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},
        {"escape sequence", "\x1b[2Jx", "\\x1b[2Jx"},
        {"line break and tab", "a\nb\tc", "a\\x0ab\\x09c"},
        {"nul and delete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"a lone byte of no sequence", "~\xc3}9\xae", "~\\xc3}9\\xae"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"cut sequence at the end", "ok\xe2\x99", "ok\\xe2\\x99"},
        {"C1 control", "\xc2\x85", "\\xc2\\x85"},
        {"right-to-left override", "a\xe2\x80\xae" "b", "a\\xe2\\x80\\xaeb"},
        {"line separator", "\xe2\x80\xa8", "\\xe2\\x80\\xa8"},
        {"backslash", "a\\x41", "a\\\\x41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(c.in), c.out);
    }
}

TEST(Printable, NamesStopAtTheirFirstZero) {
    const unsigned char name[10] = {'k', 'i', 'c', 'k', 0, 'x', 'y', 0, 0, 0};
    EXPECT_EQ(printablename(name, sizeof name), "kick");
    // No zero here, so the given size ends the name.
    const unsigned char full[3] = {'a', 0xff, 'b'};
    EXPECT_EQ(printablename(full, sizeof full), "a\\xffb");
}

TEST(Printable, XmlTextHasNoMarkupAndNoControlBytes) {
    EXPECT_EQ(xmltext("<a href=\"x\">&'\x01"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;\\x01");
}

} // namespace

} // namespace kv2px2
