// Compressed messages: every listed text round-trips through encoder and decoder, the edge cases
// of the format (empty text, interned-string escape, byte classes after non-ASCII), %S, and the
// compile-time resolution of QK_ERROR_TEXT.
#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <string>
#include <vector>

#include "py/print.h"
#include "py/qstr.h"
#include "supervisor/shared/translate/compressed_string.h"
#include "supervisor/shared/translate/decompress.h"
#include "tests/unit/gc/heap_fixture.h"

using namespace heap_test;

namespace {

using Messages = HeapTest<4 * 1024>;

std::string decode(qk_rom_error_text_t msg) {
    std::vector<char> buf(decompress_length(msg));
    return std::string(decompress(msg, buf.data()));
}

// The message list in its stored order, escapes resolved as the encoder does.
std::vector<std::string> read_message_list() {
    std::ifstream f(LARKSPUR_SOURCE_DIR "/supervisor/shared/translate/messages.txt");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::string text;
        for (size_t i = 0; i < line.size(); i++) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                char n = line[++i];
                text += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
            } else {
                text += line[i];
            }
        }
        out.push_back(text);
    }
    return out;
}

qk_rom_error_text_t message_at(size_t i) {
    return reinterpret_cast<qk_rom_error_text_t>(&qk_compressed_messages[qk_compressed_message_offsets[i]]);
}

TEST_F(Messages, EveryListedMessageRoundTrips) {
    std::vector<std::string> list = read_message_list();
    ASSERT_EQ(list.size(), QK_MESSAGE_COUNT);
    EXPECT_EQ(list.size(), 310u);
    for (size_t i = 0; i < list.size(); i++) {
        qk_rom_error_text_t msg = message_at(i);
        ASSERT_EQ(decompress_length(msg), list[i].size() + 1) << i;
        ASSERT_EQ(decode(msg), list[i]) << "message " << i;
    }
}

TEST_F(Messages, ErrorTextResolvesToTheStoredMessage) {
    // The lookup is a constant expression: it costs nothing at run time.
    static_assert(qk_message_offset("division by zero") < sizeof(qk_compressed_messages));
    static_assert(qk_message_offset("en_US") != qk_message_offset("full"));
    struct {
        qk_rom_error_text_t msg;
        const char *text;
    } cases[] = {
        {QK_ERROR_TEXT("division by zero"), "division by zero"},
        {QK_ERROR_TEXT("en_US"), "en_US"},
        {QK_ERROR_TEXT("  File \"%q\", line %d"), "  File \"%q\", line %d"},
        {QK_ERROR_TEXT("\r\nCode done running.\r\n"), "\r\nCode done running.\r\n"},
        {QK_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"),
         "unsupported format character '%c' (0x%x) at index %d"},
        {QK_ERROR_TEXT("char not in range(0x110000)"), "char not in range(0x110000)"},
    };
    std::vector<std::string> list = read_message_list();
    for (auto c : cases) {
        EXPECT_EQ(decode(c.msg), c.text);
        // The same object as the stored message of that text.
        size_t index = 0;
        while (index < list.size() && list[index] != c.text) {
            index++;
        }
        ASSERT_LT(index, list.size());
        EXPECT_EQ(c.msg, message_at(index));
    }
    // The two texts with this build's addresses.
    EXPECT_NE(decode(QK_ERROR_TEXT("\r\nPlease file an issue with your program at "
                                   "https://github.com/larkspur-dev/larkspur/issues."))
                  .find("larkspur-dev"),
              std::string::npos);
}

TEST_F(Messages, LengthByteZeroDecodesToEmptyWithoutReadingBits) {
    // Nothing follows the length byte: reading a bit would run past the object.
    static const uint8_t empty_msg[1] = {0};
    qk_rom_error_text_t msg = reinterpret_cast<qk_rom_error_text_t>(empty_msg);
    EXPECT_EQ(decompress_length(msg), 1u);
    char buf[1] = {'x'};
    EXPECT_EQ(decompress(msg, buf), buf);
    EXPECT_EQ(buf[0], '\0');
}

TEST_F(Messages, MessageThatIsOneInternedString) {
    // A message whose whole text is an interned name (with an id the escape can hold) is stored as
    // a single escape: the escape's code plus 11 bits of id fit in at most 3 bytes after the
    // length byte. "full" is one; every other such message is held to the same size.
    std::vector<std::string> list = read_message_list();
    size_t checked = 0;
    bool saw_full = false;
    for (size_t i = 0; i < list.size(); i++) {
        qstr q = qstr_find_strn(list[i].data(), list[i].size());
        if (q == 0 || q >= (1u << 11)) {
            continue;
        }
        qk_rom_error_text_t msg = message_at(i);
        EXPECT_EQ(decode(msg), list[i]);
        size_t next_offset = sizeof(qk_compressed_messages);
        const uint8_t *start = &msg->data;
        for (size_t j = 0; j < QK_MESSAGE_COUNT; j++) {
            const uint8_t *other = &qk_compressed_messages[qk_compressed_message_offsets[j]];
            if (other > start && (size_t)(other - qk_compressed_messages) < next_offset) {
                next_offset = (size_t)(other - qk_compressed_messages);
            }
        }
        size_t stored = next_offset - (size_t)(start - qk_compressed_messages);
        EXPECT_LE(stored, 1u + 3u) << list[i];
        saw_full |= list[i] == "full";
        checked++;
    }
    EXPECT_TRUE(saw_full);
    EXPECT_GE(checked, 1u);
    EXPECT_EQ(decode(QK_ERROR_TEXT("full")), "full");
}

// ---- Hand-made tables: one table per class group, chosen so that each table decodes a different
// symbol from the same bits. ----
//
// Table 0 (start, space): codes of 2 bits: 00 'A', 01 escape, 10 0xF6 ('ö'), 11 word 0.
// Table 1 (letters, non-ASCII): 1 bit: 0 'x', 1 'y'.
// Table 2 (digits, punctuation, '%'): 1 bit: 0 '!', 1 ' '.
constexpr uint8_t hand_class_map[7] = {0, 1, 1, 2, 2, 2, 1};
constexpr uint8_t hand_lengths[3 * QK_MESSAGE_MAX_CODE_LEN] = {
    0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
constexpr uint16_t hand_values_offset[3] = {0, 4, 6};
constexpr uint8_t hand_values[8] = {'A', 1, 0xF6, 128, 'x', 'y', '!', ' '};
constexpr uint8_t hand_wlencount[2] = {0, 1}; // no word of 2 bytes, one of 3
constexpr char hand_words[] = "abc";
const char *hand_qstr_text(uint16_t id, size_t *len) {
    return (const char *)qstr_data(id, len);
}
const qk_message_tables_t hand_tables = {
    hand_class_map, hand_lengths, hand_values_offset, hand_values, hand_wlencount, 2, hand_words, hand_qstr_text};

std::string hand_decode(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> msg(bytes);
    std::vector<char> buf(msg[0] + 1u);
    qk_decompress_with_tables(&hand_tables, reinterpret_cast<qk_rom_error_text_t>(msg.data()), buf.data());
    return std::string(buf.data());
}

TEST_F(Messages, ClassAfterMultiByteCharacterIsSix) {
    // 10 -> 'ö', two bytes ending in 0xB6: class 6 selects table 1, where 0 is 'x'.
    EXPECT_EQ(hand_decode({3, 0b10000000}), "\xC3\xB6x");
    // Letters keep table 1: 10 0 1 1 -> 'ö', 'x', 'y', 'y'.
    EXPECT_EQ(hand_decode({5, 0b10011000}), "\xC3\xB6xyy");
    // An upper-case letter selects table 1 too: 00 1 -> 'A', 'y'.
    EXPECT_EQ(hand_decode({2, 0b00100000}), "Ay");
    // Word 0 ("abc") ends with a letter: 11 0 -> "abc", 'x'.
    EXPECT_EQ(hand_decode({4, 0b11000000}), "abcx");
}

TEST_F(Messages, EscapeReadsElevenBitsOfInternedStringId) {
    // 01 (escape), 00000010001 (id 17, __init__), then '_' is punctuation: table 2, where 1 is a
    // space; after the space table 0 again: 00 -> 'A'.
    std::string expected = std::string("__init__") + " A";
    EXPECT_EQ(hand_decode({(uint8_t)expected.size(), 0b01000000, 0b10001100, 0b00000000}), expected);
    EXPECT_EQ(QK_QSTR___init__, 17);
}

TEST_F(Messages, PercentSHonoursPrecision) {
    qk_rom_error_text_t msg = QK_ERROR_TEXT("Stack overflow. Increase stack size.");
    struct {
        const char *fmt;
        std::string out;
    } cases[] = {
        {"%S", "Stack overflow. Increase stack size."},
        {"%.3S", "Sta"},
        {"[%.0S]", "[]"},
        {"%.100S", "Stack overflow. Increase stack size."},
        {"%.36S", "Stack overflow. Increase stack size."},
        {"%.35S", "Stack overflow. Increase stack size"},
    };
    for (auto &c : cases) {
        string_print p;
        qk_printf(&p.print, c.fmt, msg);
        EXPECT_EQ(p.out, c.out) << c.fmt;
    }
}

TEST_F(Messages, CompressedFormatPrinting) {
    string_print p;
    qk_cprintf(&p.print, QK_ERROR_TEXT("%q length must be %d-%d"), (qstr)QK_QSTR_value, 1, 9);
    EXPECT_EQ(p.out, "value length must be 1-9");
}

// The build-time check names every text that is used in a source but missing from the list.
TEST(MessageTool, CheckRejectsTextsMissingFromTheList) {
    std::string dir = testing::TempDir();
    std::string src = dir + "/uses.cpp";
    std::string list = dir + "/sources.txt";
    {
        std::ofstream f(src);
        f << "// QK_ERROR_TEXT(\"in a comment is ignored\")\n"
          << "x = QK_ERROR_TEXT(\"division by zero\");\n"
          << "y = QK_ERROR_TEXT(\"no such \" \"message here\");\n";
        std::ofstream l(list);
        l << src << "\n";
    }
    std::string cmd =
        std::string("python3 " LARKSPUR_SOURCE_DIR "/tools/gen_messages.py check --messages " LARKSPUR_SOURCE_DIR
                    "/supervisor/shared/translate/messages.txt --root ") +
        dir + " --sources " + list + " 2>&1";
    FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof(buf), pipe) != nullptr) {
        out += buf;
    }
    int status = pclose(pipe);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("uses.cpp:3"), std::string::npos) << out;
    EXPECT_NE(out.find("no such message here"), std::string::npos) << out;
    EXPECT_EQ(out.find("division by zero"), std::string::npos) << out;
    EXPECT_EQ(out.find("in a comment"), std::string::npos) << out;
}

// QK_ERROR_TEXT with a text outside the list does not compile; one inside does.
TEST(MessageTool, UnknownErrorTextIsACompileError) {
    std::string dir = testing::TempDir();
    struct {
        const char *text;
        bool compiles;
    } cases[] = {{"division by zero", true}, {"division by zer0", false}};
    for (auto c : cases) {
        std::string src = dir + "/error_text.cpp";
        {
            std::ofstream f(src);
            f << "#include \"supervisor/shared/translate/compressed_string.h\"\n"
              << "qk_rom_error_text_t t() { return QK_ERROR_TEXT(\"" << c.text << "\"); }\n";
        }
        std::string cmd = std::string("c++ -std=gnu++20 -m32 -fsyntax-only -I" LARKSPUR_SOURCE_DIR
                                      " -I" LARKSPUR_BINARY_DIR "/genhdr ") +
            src + " 2>&1";
        FILE *pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof(buf), pipe) != nullptr) {
            out += buf;
        }
        int status = pclose(pipe);
        EXPECT_EQ(status == 0, c.compiles) << c.text << "\n" << out;
        if (!c.compiles) {
            EXPECT_NE(out.find("QK_ERROR_TEXT_is_not_in_messages_txt"), std::string::npos) << out;
        }
    }
}

} // namespace
