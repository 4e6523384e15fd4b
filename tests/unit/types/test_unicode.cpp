// The UTF-8 helpers: the word-at-a-time counting and walking agree with a byte-by-byte reference on
// texts of every alignment and mix; encoding and decoding round-trip.
#include <gtest/gtest.h>

#include <string>

#include "py/unicode.h"

namespace {

size_t ref_charlen(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) {
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

size_t ref_offset_of(const std::string &s, size_t n) {
    for (size_t i = 0; i < s.size(); i++) {
        if (((unsigned char)s[i] & 0xC0) != 0x80) {
            if (n == 0) {
                return i;
            }
            n--;
        }
    }
    return s.size();
}

// Texts mixing ASCII runs with 2-, 3- and 4-byte characters, from a fixed seed.
std::string random_text(unsigned &seed, size_t chars) {
    static const char *const pieces[] = {
        "a",    "Z",       "0", " ", "\xC3\xA9", "\xD0\x96", "\xE2\x82\xAC", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
        "abcd", "efghijkl"};
    std::string s;
    for (size_t i = 0; i < chars; i++) {
        seed = seed * 1103515245 + 12345;
        s += pieces[(seed >> 16) % (sizeof(pieces) / sizeof(pieces[0]))];
    }
    return s;
}

TEST(Utf8, CountingAndWalkingMatchTheReference) {
    unsigned seed = 7;
    for (int round = 0; round < 200; round++) {
        std::string s = random_text(seed, round % 37);
        // every starting alignment
        for (size_t skip = 0; skip < 4 && skip <= s.size(); skip++) {
            std::string t = s.substr(skip);
            // (a leading continuation byte counts as nothing, as in the reference)
            const byte *p = (const byte *)t.data();
            ASSERT_EQ(utf8_charlen(p, t.size()), ref_charlen(t)) << round << "/" << skip;
            size_t n = ref_charlen(t);
            for (size_t k = 0; k <= n + 1; k++) {
                ASSERT_EQ(utf8_offset_of(p, t.size(), k), ref_offset_of(t, k)) << round << "/" << skip << "/" << k;
            }
        }
        EXPECT_TRUE(utf8_check((const byte *)s.data(), s.size()));
    }
}

TEST(Utf8, CheckFindsABadByteAnywhereInLongAsciiRuns) {
    // A stray continuation byte, a lead byte without its continuation, an invalid byte, an overlong
    // form or a character cut off by the end is found at every position of a long ASCII text, and a
    // valid character at any position passes.
    const char *bad[] = {"\x80", "\xC3" "a", "\xFF", "\xE2\x82" "a", "\xC0\xAF"};
    for (size_t pos = 0; pos < 48; pos++) {
        for (const char *b : bad) {
            std::string t = std::string(pos, 'a') + b + std::string(47 - pos, 'b');
            EXPECT_FALSE(utf8_check((const byte *)t.data(), t.size())) << pos << " " << (unsigned char)b[0];
        }
        std::string good = std::string(pos, 'a') + "\xE2\x82\xAC" + std::string(47 - pos, 'b');
        EXPECT_TRUE(utf8_check((const byte *)good.data(), good.size())) << pos;
        std::string cut = std::string(pos + 16, 'a') + "\xF0\x9F\x98";
        EXPECT_FALSE(utf8_check((const byte *)cut.data(), cut.size())) << pos;
    }
}

TEST(Utf8, EncodeAndDecodeRoundTrip) {
    struct Case {
        unichar c;
        size_t len;
    } cases[] = {{0, 1}, {0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}};
    for (const Case &c : cases) {
        byte buf[4];
        ASSERT_EQ(utf8_encode(c.c, buf), c.len);
        EXPECT_EQ(utf8_lead_len(buf[0]), c.len);
        EXPECT_EQ(utf8_get_char(buf), c.c);
        EXPECT_TRUE(utf8_check(buf, c.len)) << c.c;
    }
}

TEST(Utf8, CharacterClassesCoverAscii) {
    EXPECT_TRUE(unichar_isspace('\t') && unichar_isspace('\r') && unichar_isspace(' '));
    EXPECT_FALSE(unichar_isspace('\x1c') || unichar_isspace(0xA0));
    EXPECT_EQ(unichar_toupper('q'), (unichar)'Q');
    EXPECT_EQ(unichar_tolower('Q'), (unichar)'q');
    EXPECT_EQ(unichar_toupper(0xE9), 0xE9u) << "other letters map to themselves";
    EXPECT_EQ(unichar_xdigit_value('f'), 15u);
    EXPECT_EQ(unichar_xdigit_value('A'), 10u);
    EXPECT_FALSE(unichar_isxdigit('g'));
}

} // namespace
