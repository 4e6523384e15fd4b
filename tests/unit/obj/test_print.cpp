// The print engine (qk_printf conversions, flags, width, precision, %S) and vstr buffers.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "py/formatfloat.h"
#include "py/gc.h"
#include "py/objfloat.h"
#include "py/print.h"
#include "py/vstr.h"
#include "supervisor/shared/translate/compressed_string.h"
#include "tests/unit/obj/obj_test_util.h"

using namespace heap_test;
using namespace obj_test;

namespace {

using Print = HeapTest<16 * 1024>;

template <typename... Args>
std::string fmt(const char *format, Args... args) {
    string_print p;
    int n = qk_printf(&p.print, format, args...);
    EXPECT_EQ((size_t)n, p.out.size()) << format;
    return p.out;
}

TEST_F(Print, IntegerConversions) {
    struct {
        std::string got, want;
    } cases[] = {
        {fmt("%d", 0), "0"},
        {fmt("%d", -42), "-42"},
        {fmt("%d", INT32_MIN), "-2147483648"},
        {fmt("%u", 4294967295u), "4294967295"},
        {fmt("%x", 0xBEEFu), "beef"},
        {fmt("%X", 0xBEEFu), "BEEF"},
        {fmt("%5d|", 42), "   42|"},
        {fmt("%-5d|", 42), "42   |"},
        {fmt("%05d", -42), "-0042"},
        {fmt("%+d", 7), "+7"},
        {fmt("% d", 7), " 7"},
        {fmt("%02X", 0x5u), "05"},
        {fmt("%*d", 4, 1), "   1"},
        {fmt("%-*d|", 3, 1), "1  |"},
        {fmt("%.3d", 7), "007"},
        {fmt("%6.3d|", -7), "  -007|"},
        {fmt("%lld", -1234567890123LL), "-1234567890123"},
        {fmt("%llx", 0x123456789ABCULL), "123456789abc"},
        {fmt("%ld", 123456L), "123456"},
        {fmt("%p", (void *)0x1234), "1234"},
        {fmt("%P", (void *)0xabcd), "ABCD"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST_F(Print, TextConversions) {
    struct {
        std::string got, want;
    } cases[] = {
        {fmt("%s", "abc"), "abc"},
        {fmt("%.2s", "abc"), "ab"},
        {fmt("%5s|", "ab"), "   ab|"},
        {fmt("%-5s|", "ab"), "ab   |"},
        {fmt("%.*s", 1, "abc"), "a"},
        {fmt("%s", (const char *)nullptr), "(null)"},
        {fmt("%c%c", 'o', 'k'), "ok"},
        {fmt("%c", 0xE9), "\xc3\xa9"},
        {fmt("%c", 0x1F600), "\xf0\x9f\x98\x80"},
        {fmt("%q", (qstr)QK_QSTR___init__), "__init__"},
        {fmt("%.4q", (qstr)QK_QSTR___init__), "__in"},
        {fmt("[%10q]", (qstr)QK_QSTR_dict), "[      dict]"},
        {fmt("%b %b", 1, 0), "true false"},
        {fmt("100%%"), "100%"},
        {fmt("%k"), "%k"},
        {fmt("no conversions"), "no conversions"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST_F(Print, FloatConversions) {
    struct {
        std::string got, want;
    } cases[] = {
        {fmt("%f", 1.5), "1.500000"},
        {fmt("%.2f", 3.14159), "3.14"},
        {fmt("%e", 12345.0), "1.234500e+04"},
        {fmt("%E", 0.5), "5.000000E-01"},
        {fmt("%g", 0.0001), "0.0001"},
        {fmt("%G", 1e-10), "1E-10"},
        {fmt("%8.3f|", -2.5), "  -2.500|"},
        {fmt("%08.3f", -2.5), "-002.500"},
        {fmt("%+.1f", 2.0), "+2.0"},
        {fmt("%f", (double)INFINITY), "inf"},
        {fmt("%F", -(double)INFINITY), "-INF"},
        {fmt("%05f", (double)NAN), "  nan"},
        {fmt("%.0f", 0.5f), "0"},
        {fmt("%.0f", 2.5f), "2"}, // ties to even
        {fmt("%.0f", 3.5f), "4"},
        // Single precision: a double argument is rounded to float first, and the digits are those of
        // the float's shortest text, with zeros after them, never its binary expansion.
        {fmt("%.10f", 0.1), "0.1000000000"},
        {fmt("%.3e", 0.1), "1.000e-01"},
        {fmt("%.12g", 0.1), "0.1"},
        // A float object keeps 30 bits: 1/3 and 2^24 share them with floats whose shortest common
        // texts are 0.3333333 and 1.677722e+07.
        {fmt("%.20f", 1.0 / 3), "0.33333330000000000000"},
        {fmt("%.8e", 16777216.0), "1.67772200e+07"},
        // Fewer digits than the shortest text are rounded from the exact value: 2.675f lies below
        // 2.675.
        {fmt("%.2f", 2.675), "2.67"},
        {fmt("%.1e", 0.25), "2.5e-01"},
        {fmt("%g", 123456789.0), "1.23457e+08"},
        {fmt("%e", 0.0), "0.000000e+00"},
        {fmt("%g", -0.0), "-0"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

// The significant digits of a float text: the mantissa's digits without leading or trailing zeros.
std::string significant_digits(const std::string &text) {
    std::string d;
    for (char c : text.substr(0, text.find_first_of("eE"))) {
        if (c >= '0' && c <= '9' && (c != '0' || !d.empty())) {
            d += c;
        }
    }
    while (!d.empty() && d.back() == '0') {
        d.pop_back();
    }
    return d;
}

TEST_F(Print, FloatConversionsAgreeWithRepr) {
    // Over a sample of float objects of every magnitude: %.16g chooses fixed notation for the same
    // exponents as repr and prints the repr's text, and %e with as many digits as the repr has keeps
    // them. The special representation precision gives the repr itself.
    uint32_t bits = 0x3DCCCCCD; // 0.1f first, then a fixed pseudo-random walk
    for (int i = 0; i < 20000; i++, bits = bits * 1664525u + 1013904223u) {
        float raw;
        memcpy(&raw, &bits, sizeof(raw));
        if (!isfinite(raw)) {
            continue;
        }
        qk_obj_t o = qk_obj_new_float(raw);
        float f = qk_obj_float_get(o); // the value a program formats
        std::string r = repr(o);
        if (r.size() > 2 && r.compare(r.size() - 2, 2, ".0") == 0 && r.find('e') == std::string::npos) {
            r.resize(r.size() - 2); // repr's marker that the text is a float
        }
        ASSERT_EQ(fmt("%.16g", (double)f), r) << std::hex << bits;
        string_print p;
        qk_print_float(&p.print, f, 'g', 0, ' ', 0, QK_FLOAT_PREC_REPR);
        ASSERT_EQ(p.out, r) << std::hex << bits;
        std::string digits = significant_digits(r);
        if (!digits.empty()) {
            ASSERT_EQ(significant_digits(fmt("%.*e", (int)digits.size() - 1, (double)f)), digits) << std::hex << bits;
        }
    }
}

TEST_F(Print, CompressedMessages) {
    qk_rom_error_text_t msg = QK_ERROR_TEXT("name too long");
    EXPECT_EQ(fmt("%S", msg), "name too long");
    EXPECT_EQ(fmt("%.3S", msg), "nam");
    EXPECT_EQ(fmt("%.0S", msg), "");
    EXPECT_EQ(fmt("%.13S", msg), "name too long");
    EXPECT_EQ(fmt("%.40S", msg), "name too long");
    EXPECT_EQ(fmt("%-15S|", msg), "name too long  |");
    string_print p;
    qk_cprintf(&p.print, QK_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)QK_QSTR_list, "str");
    EXPECT_EQ(p.out, "list indices must be integers, not str");
}

TEST_F(Print, PaddingHelpers) {
    string_print p;
    EXPECT_EQ(qk_print_strn(&p.print, "ab", 2, PF_FLAG_CENTER_ADJUST, '*', 7), 7);
    EXPECT_EQ(p.out, "**ab***");
    p.out.clear();
    qk_print_int(&p.print, 255, 0, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0);
    qk_print_int(&p.print, 5, 0, 2, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0);
    qk_print_int(&p.print, (qk_uint_t)-8, 1, 8, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0);
    EXPECT_EQ(p.out, "0xff0b101-0o10");
    EXPECT_EQ(qk_print_str(&p.print, ""), 0);
}

TEST_F(Print, StdoutPrinterTurnsNewlinesIntoCrLf) {
    testing::internal::CaptureStdout();
    qk_printf(&qk_sys_stdout_print, "a\nb\n\nc");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\r\nb\r\n\r\nc");
    // a "\r" already in front of the "\n" is not doubled, also across writes
    testing::internal::CaptureStdout();
    qk_printf(&qk_sys_stdout_print, "d\r\ne\r");
    qk_printf(&qk_sys_stdout_print, "\nf\n");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "d\r\ne\r\nf\r\n");
}

TEST_F(Print, VstrGrowthRule) {
    vstr_t v;
    vstr_init(&v, 4);
    EXPECT_EQ(v.alloc, 4u);
    vstr_add_str(&v, "abc");
    EXPECT_EQ(v.alloc, 4u);
    vstr_add_str(&v, "de"); // len 3 + 2 = 5: (5 & ~7) + 24 = 24
    EXPECT_EQ(v.alloc, 24u);
    vstr_add_strn(&v, "0123456789012345678901", 22); // 5 + 22 = 27: 24 + 24 = 48
    EXPECT_EQ(v.alloc, 48u);
    EXPECT_EQ(v.len, 27u);
    EXPECT_EQ(std::string(vstr_null_terminated_str(&v)), "abcde0123456789012345678901");
    // The storage is a block the collector does not scan.
    EXPECT_NE(gc_nbytes(v.buf), 0u);
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(Print, VstrAppendsPiecesOfEveryLengthAtEveryFill) {
    // Short pieces are copied inline while they fit: each length from 0 to 20 appended after every
    // fill level of a 16-byte buffer gives the same text as a std::string; a piece that fits
    // exactly does not grow the buffer, one byte more does.
    const char src[] = "abcdefghijklmnopqrstuvwxyz";
    for (size_t fill = 0; fill <= 16; fill++) {
        for (size_t n = 0; n <= 20; n++) {
            vstr_t v;
            vstr_init(&v, 16);
            vstr_add_strn(&v, src + 6, fill);
            char *before = v.buf;
            vstr_add_strn(&v, src, n);
            std::string want = std::string(src + 6, fill) + std::string(src, n);
            ASSERT_EQ(std::string(v.buf, v.len), want) << fill << " " << n;
            if (fill + n <= 16) {
                EXPECT_EQ(v.alloc, 16u) << fill << " " << n;
                EXPECT_EQ(v.buf, before);
            } else {
                EXPECT_GT(v.alloc, 16u) << fill << " " << n;
            }
            vstr_clear(&v);
        }
    }
    // an empty vstr without a buffer takes an empty piece, then a real one
    vstr_t v;
    vstr_init(&v, 0);
    vstr_add_strn(&v, src, 0);
    EXPECT_EQ(v.len, 0u);
    vstr_add_strn(&v, src, 3);
    EXPECT_EQ(std::string(v.buf, v.len), "abc");
    vstr_clear(&v);
}

TEST_F(Print, VstrGrowsGeometricallyWhenAppending) {
    // 8000 single bytes: each regrowth gives at least half the old size again, so the buffer is
    // copied about 15 times, not once every 24 bytes; a size hint still gets no more than it asks.
    vstr_t v;
    vstr_init(&v, 16);
    size_t regrowths = 0;
    for (int i = 0; i < 8000; i++) {
        size_t before = v.alloc;
        vstr_add_byte(&v, (byte)('a' + i % 26));
        if (v.alloc != before) {
            regrowths++;
            EXPECT_GE(v.alloc, before + before / 2) << i;
            EXPECT_EQ(v.alloc % 8, 0u) << i;
        }
    }
    EXPECT_LE(regrowths, 20u);
    EXPECT_EQ(v.len, 8000u);
    EXPECT_EQ(v.buf[7999], (char)('a' + 7999 % 26));
    size_t before = v.alloc;
    vstr_hint_size(&v, before); // len 8000 + before more bytes: exactly the rule's size
    EXPECT_EQ(v.alloc, ((8000 + before) & ~(size_t)7) + 24);
    vstr_clear(&v);
}

TEST_F(Print, VstrEditing) {
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_char(&v, 'a');
    vstr_add_char(&v, 0xE9);
    vstr_add_char(&v, 0x20AC);
    vstr_add_char(&v, 0x1F600);
    EXPECT_EQ(std::string(v.buf, v.len), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    vstr_reset(&v);
    vstr_add_str(&v, "hello");
    vstr_ins_byte(&v, 0, '>');
    vstr_ins_char(&v, 3, 0xE9);
    EXPECT_EQ(std::string(v.buf, v.len), ">he\xc3\xa9llo");
    vstr_cut_out_bytes(&v, 3, 2);
    EXPECT_EQ(std::string(v.buf, v.len), ">hello");
    vstr_cut_head_bytes(&v, 1);
    vstr_cut_tail_bytes(&v, 2);
    EXPECT_EQ(std::string(v.buf, v.len), "hel");
    vstr_cut_tail_bytes(&v, 10);
    EXPECT_EQ(v.len, 0u);
    vstr_printf(&v, "%d-%s", 12, "x");
    EXPECT_EQ(std::string(v.buf, v.len), "12-x");
    char *p = vstr_add_len(&v, 3);
    memcpy(p, "abc", 3);
    EXPECT_EQ(std::string(v.buf, v.len), "12-xabc");
    vstr_clear(&v);
}

TEST_F(Print, FixedVstrDoesNotGrow) {
    char buf[8];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(buf), buf);
    vstr_add_str(&v, "1234567");
    EXPECT_EQ(vstr_null_terminated_str(&v), buf);
    EXPECT_EQ(raised([&] { vstr_add_str(&v, "89"); }), "RuntimeError: ");
    EXPECT_EQ(v.len, 7u);
    EXPECT_EQ(v.buf, buf);
    EXPECT_EQ(std::string(buf), "1234567");
}

TEST_F(Print, SpillVstrLeavesItsBufferForTheHeapWhenOutgrown) {
    // Text that fits stays in the caller's buffer; the first growth beyond it copies the text to a
    // heap block, which then grows and is freed like any other, and the caller's buffer is left as
    // it was.
    char buf[8];
    vstr_t v;
    vstr_init_spill(&v, sizeof(buf), buf);
    vstr_add_str(&v, "1234567");
    EXPECT_EQ(vstr_null_terminated_str(&v), buf);
    EXPECT_EQ(gc_nbytes(v.buf), 0u) << "still the caller's buffer";
    vstr_add_str(&v, "89abc");
    ASSERT_NE(v.buf, buf);
    EXPECT_NE(gc_nbytes(v.buf), 0u);
    EXPECT_FALSE(v.fixed_buf);
    EXPECT_EQ(std::string(v.buf, v.len), "123456789abc");
    EXPECT_EQ(std::string(buf, 7), "1234567");
    for (int i = 0; i < 500; i++) {
        vstr_add_byte(&v, (byte)('a' + i % 26));
    }
    EXPECT_EQ(v.len, 512u);
    EXPECT_EQ(v.buf[511], (char)('a' + 499 % 26));
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);
    // a size hint and an insertion spill as well; a text that never outgrows the buffer is not moved
    vstr_init_spill(&v, sizeof(buf), buf);
    vstr_add_str(&v, "abc");
    vstr_hint_size(&v, 100);
    EXPECT_NE(v.buf, buf);
    EXPECT_EQ(std::string(v.buf, v.len), "abc");
    vstr_clear(&v);
    vstr_init_spill(&v, sizeof(buf), buf);
    vstr_add_str(&v, "abcdefgh");
    vstr_ins_byte(&v, 0, '>');
    EXPECT_NE(v.buf, buf);
    EXPECT_EQ(std::string(v.buf, v.len), ">abcdefgh");
    vstr_clear(&v);
    vstr_init_spill(&v, sizeof(buf), buf);
    vstr_add_str(&v, "ab");
    vstr_clear(&v); // nothing to free
    EXPECT_EQ(v.buf, nullptr);
}

TEST_F(Print, VstrAsPrintTarget) {
    vstr_t v;
    qk_print_t print;
    vstr_init_print(&v, 16, &print);
    qk_obj_print_helper(&print, tuple({str("a"), QK_OBJ_NEW_SMALL_INT(1)}), PRINT_REPR);
    EXPECT_EQ(std::string(v.buf, v.len), "('a', 1)");
    vstr_clear(&v);
}

} // namespace
