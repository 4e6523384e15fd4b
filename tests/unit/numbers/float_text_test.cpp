// Float text both ways: formatting tables from python3 (gen_float_vectors.py), exact parsing, and a
// sweep over stored float values with the C library as an independent reader.

#include "py/formatfloat.h"
#include "py/parsenum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// One row of the formatting table: the float's bit pattern, the format letter, the precision and
// the expected text.
struct FormatVector {
    uint32_t bits;
    char fmt;
    int prec;
    const char *text;
};
struct ParseVector {
    const char *text;
    uint32_t bits;
};

#include "float_vectors.inc"

// memcpy reinterprets the bits without breaking aliasing rules; to_bits does the reverse.
float from_bits(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

uint32_t to_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

// What a float object keeps of a float: the top 30 bits; reading it back refills the low two bits
// from the two above them.
uint32_t stored(uint32_t bits) {
    // Clears the two low bits: 0x3F800003 becomes 0x3F800000.
    return bits & ~3u;
}
float decode_stored(uint32_t top30) {
    // Worked: 0x3F800004 has bits 2 and 3 equal to 01, so the low bits become 01, giving
    // 0x3F800005.
    return from_bits(top30 | ((top30 >> 2) & 3));
}

// Fills size + 8 bytes with 0x7f, lets the formatter use only size, then checks that the text is
// shorter than size, ends in a NUL and leaves the 8 guard bytes untouched.
std::string format(float f, char fmt, int prec, char sign = 0, size_t size = 33) {
    std::string buf(size + 8, '\x7f');
    size_t n = qk_format_float(f, buf.data(), size, fmt, prec, sign);
    EXPECT_LT(n, size);
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(buf.substr(size), std::string(8, '\x7f')) << "wrote past the buffer";
    return buf.substr(0, n);
}

TEST(FloatFormat, MatchesPythonTables) {
    for (const auto &v : kFormatVectors) {
        // The trace shows the bit pattern in hex, so a failing row can be found in the table.
        SCOPED_TRACE(testing::Message() << std::hex << v.bits << std::dec << " '" << v.fmt << "' " << v.prec);
        EXPECT_EQ(format(from_bits(v.bits), v.fmt, v.prec), v.text);
    }
}

TEST(FloatFormat, SignsInfinitiesAndNaN) {
    struct Case {
        float f;
        char fmt;
        int prec;
        char sign;
        const char *text;
    };
    const Case cases[] = {
        {INFINITY, 'g', 99, 0, "inf"},   {-INFINITY, 'f', 2, 0, "-inf"},
        {INFINITY, 'E', 3, '+', "+INF"}, {NAN, 'g', 99, 0, "nan"},
        {-NAN, 'g', 99, 0, "nan"}, // a NaN never shows a minus sign
        {NAN, 'G', 6, ' ', " NAN"},      {1.5f, 'f', 1, '+', "+1.5"},
        {1.5f, 'e', 1, ' ', " 1.5e+00"}, {-1.5f, 'f', 1, '+', "-1.5"},
        {-0.0f, 'g', 99, 0, "-0"},       {0.0f, 'e', -1, 0, "0.000000e+00"}, // negative precision means 6
        {0.0f, 'g', 0, 0, "0"},          {1e-40f, 'e', 3, 0, "1.000e-40"},   // a subnormal
        {1e30f, 'e', 2, 0, "1.00e+30"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format(c.f, c.fmt, c.prec, c.sign), c.text) << c.text;
    }
}

TEST(FloatFormat, TextIsCutToFitTheBuffer) {
    // 'f' text too long for the buffer falls back to 'g'; precisions shrink to fit.
    EXPECT_EQ(format(1e30f, 'f', 2), "1e+30");
    // 1e30 with 'f' needs 31 integer digits plus ".00", more than either 33 or 19 bytes can hold
    // with the NUL, so both fall back to 'g'.
    EXPECT_EQ(format(1e30f, 'f', 2, 0, 19), "1e+30");
    // 19 bytes leave 18 characters: "123." plus 14 decimals, so precision 40 is cut to 14.
    EXPECT_EQ(format(123.5f, 'f', 40, 0, 19), "123.50000000000000");
    // With the sign: "+", "3.", 11 decimals and "e-01" make the 18 characters that fit.
    EXPECT_EQ(format(1.0f / 3, 'e', 40, '+', 19), "+3.33333300000e-01");
    EXPECT_EQ(format(-1.0f / 3, 'e', 40, 0, 19), "-3.33333300000e-01");
    EXPECT_EQ(format(1.0f / 3, 'g', 40, 0, 19), "0.3333333");
    EXPECT_EQ(format(-3.4028235e38f, 'g', 99, 0, 19), "-3.402823e+38");
    EXPECT_EQ(format(1e16f, 'f', 0, '+', 19), "+10000000000000000");
}

// Every text printed for a stored value reads back (through the C library's reader, which is
// correctly rounded) to the same stored value, and no text with one digit less does.
void check_round_trip(uint32_t top30, uint64_t *checked) {
    float f = decode_stored(top30);
    char text[33];
    // The repr precision must give the shortest text that reads back to the same stored value.
    qk_format_float(f, text, sizeof(text), 'g', QK_FLOAT_PREC_REPR, 0);
    float back = strtof(text, nullptr);
    ASSERT_EQ(stored(to_bits(back)), top30) << "text " << text << " for " << std::hex << top30;
    float mine = 0;
    // The project's parser must take the whole text and agree bit for bit with strtof.
    ASSERT_EQ(qk_parse_float_internal(text, strlen(text), &mine), strlen(text));
    ASSERT_EQ(to_bits(mine), to_bits(back)) << text;
    // count the significant digits: from the first non-zero one to the last non-zero one
    std::string digits;
    // Collects the digits of the mantissa, skipping zeros until the first non-zero one; sign,
    // point and exponent are not collected.
    for (const char *p = text; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && !(digits.empty() && *p == '0')) {
            digits += *p;
        }
    }
    // k counts digits up to the last non-zero one: "0.0125" gives "125" and k = 3, "100" gives k =
    // 1 and no shorter text is tried.
    int k = (int)digits.find_last_not_of('0') + 1;
    if (k > 1) {
        // the nearest (k-1)-digit decimals on either side: the C library's rounding, and one unit
        // of its last digit up and down
        char shorter[40];
        // "%.*e" with k - 2 decimals gives k - 1 significant digits. Worked: 0.0125 with k = 3
        // prints about "1.2e-02"; dropping the point gives 12, and the candidate below becomes
        // "12e-3".
        snprintf(shorter, sizeof(shorter), "%.*e", k - 2, (double)std::fabs(f));
        char *e = strchr(shorter, 'e');
        std::string mant(shorter, e);
        long long digits =
            std::stoll(mant.erase(mant.find('.') == std::string::npos ? mant.size() : mant.find('.'), 1));
        // Tries the rounded value and its neighbours one unit away; zero or negative mantissas are
        // skipped since the candidates stand for |f|.
        for (long long d : {digits - 1, digits, digits + 1}) {
            if (d <= 0) {
                continue;
            }
            std::string cand = std::to_string(d) + "e" + std::to_string(atoi(e + 1) - (k - 2));
            float c = strtof(cand.c_str(), nullptr);
            ASSERT_NE(stored(to_bits(c)), stored(to_bits(std::fabs(f))))
                << cand << " is shorter than " << text << " and reads back the same";
        }
    }
    ++*checked;
}

TEST(FloatFormat, ShortestTextRoundTripsOverStoredValues) {
    // QK_FLOAT_SWEEP_STRIDE=1 checks every stored value (about an hour); the default stride samples
    // every exponent densely.
#ifdef LARKSPUR_SANITIZE
    uint32_t stride = 8191; // the instrumented build is much slower
#else
    uint32_t stride = 1021;
#endif
    if (const char *s = getenv("QK_FLOAT_SWEEP_STRIDE")) {
        stride = (uint32_t)strtoul(s, nullptr, 0);
    }
    uint64_t checked = 0;
    // Starts at 4, the smallest nonzero stored pattern, and steps by multiples of 4 so the low two
    // bits stay clear; stops below 0x7F800000, infinity. Each pattern is also checked with the
    // sign bit set.
    for (uint64_t w = 4; w < 0x7F800000u; w += 4ull * stride) {
        check_round_trip((uint32_t)w, &checked);
        check_round_trip((uint32_t)w | 0x80000000u, &checked);
        if (HasFatalFailure()) {
            return;
        }
    }
    // every stored value of the binade [1, 2), and of the top binade every seventh
    uint32_t binade_step = stride > 1021 ? 4 * 61 : 4;
    // 0x3F800000 is 1.0 and 0x40000000 is 2.0.
    for (uint32_t w = 0x3F800000u; w < 0x40000000u; w += binade_step) {
        check_round_trip(w, &checked);
        if (HasFatalFailure()) {
            return;
        }
    }
    // 0x7F000000 is 2^127, so this covers the top binade below infinity.
    for (uint32_t w = 0x7F000000u; w < 0x7F800000u; w += 7 * binade_step) {
        check_round_trip(w, &checked);
        if (HasFatalFailure()) {
            return;
        }
    }
    RecordProperty("checked", std::to_string(checked));
    // Worked: the default stride gives about 1.05 million sweep checks, 2.1 million in [1, 2) and
    // 0.3 million in the top binade, over 3.4 million in all; stride 8191 gives about 170
    // thousand.
    EXPECT_GT(checked, stride > 1021 ? 100000u : 3000000u);
}

// Each hard text must come out to the same exact bits through both parsing entry points.
TEST(FloatParse, ExactRoundingOfHardTexts) {
    for (const auto &v : kParseVectors) {
        SCOPED_TRACE(v.text);
        float f = -1;
        EXPECT_EQ(qk_parse_float_internal(v.text, strlen(v.text), &f), strlen(v.text));
        EXPECT_EQ(to_bits(f), v.bits);
        qk_parse_dec_t r;
        // With imaginary and complex forms both off, a plain decimal must come back as a real.
        qk_parse_decimal_text(v.text, strlen(v.text), false, false, &r);
        EXPECT_EQ(r.kind, QK_PARSE_DEC_REAL);
        EXPECT_EQ(to_bits(r.real), v.bits);
    }
}

TEST(FloatParse, RandomTextsAgreeWithTheCLibrary) {
    // A fixed seed keeps the 200000 texts the same on every run.
    std::mt19937 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        std::string t;
        int ndig = 1 + (int)(rng() % 25);
        // point == ndig never matches inside the loop, so some texts have no point; point 0 puts
        // it before the first digit.
        int point = (int)(rng() % (ndig + 1));
        for (int d = 0; d < ndig; ++d) {
            if (d == point) {
                t += '.';
            }
            t += (char)('0' + rng() % 10);
        }
        // Exponents run from -55 to 44, covering overflow, underflow and subnormal results.
        int exp = (int)(rng() % 100) - 55;
        t += "e" + std::to_string(exp);
        float f = 0;
        ASSERT_EQ(qk_parse_float_internal(t.data(), t.size(), &f), t.size()) << t;
        ASSERT_EQ(to_bits(f), to_bits(strtof(t.c_str(), nullptr))) << t;
    }
}

TEST(FloatParse, DecimalTextRules) {
    struct Case {
        const char *text;
        bool allow_imag, force_complex;
        qk_parse_dec_kind_t kind;
        float real, imag;
    };
    const auto R = QK_PARSE_DEC_REAL, I = QK_PARSE_DEC_IMAG, C = QK_PARSE_DEC_COMPLEX, X = QK_PARSE_DEC_SYNTAX;
    const Case cases[] = {
        {"  1.5  ", false, false, R, 1.5f, 0},
        {"-2.5e-3", false, false, R, -2.5e-3f, 0},
        {"+.5", false, false, R, 0.5f, 0},
        {"5.", false, false, R, 5.0f, 0},
        {"1_0.2_5", false, false, R, 10.25f, 0},
        {"Infinity", false, false, R, INFINITY, 0},
        {"-inf", false, false, R, -INFINITY, 0},
        {"iNf", false, false, R, INFINITY, 0},
        {".", false, false, X, 0, 0},
        {"", false, false, X, 0, 0},
        {"1.5.", false, false, X, 0, 0},
        {"1e", false, false, X, 0, 0},
        {"1e+", false, false, X, 0, 0},
        {"--1", false, false, X, 0, 0},
        {"1 2", false, false, X, 0, 0},
        {"infinit", false, false, X, 0, 0},
        {"2j", false, false, X, 0, 0},
        {"2j", true, false, I, 0, 2.0f},
        {"2.5J ", true, false, I, 0, 2.5f},
        {"j", true, false, I, 0, 1.0f},
        {"-j", true, false, I, 0, -1.0f},
        {"1+2j", true, false, X, 0, 0},
        {"1+2j", false, true, C, 1.0f, 2.0f},
        {" -1.5-2e1j ", false, true, C, -1.5f, -20.0f},
        {"1+j", false, true, C, 1.0f, 1.0f},
        {"3", false, true, C, 3.0f, 0},
        {"3j", false, true, C, 0, 3.0f},
        {"1+2", false, true, X, 0, 0},
        {"1+2jj", false, true, X, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        qk_parse_dec_t r;
        qk_parse_decimal_text(c.text, strlen(c.text), c.allow_imag, c.force_complex, &r);
        EXPECT_EQ(r.kind, c.kind);
        // Values are compared only when parsing succeeded, and bitwise, so the sign of zero
        // counts.
        if (c.kind != X) {
            EXPECT_EQ(to_bits(r.real), to_bits(c.real));
            EXPECT_EQ(to_bits(r.imag), to_bits(c.imag));
        }
    }
    // NaN is checked with isnan since it never equals itself, and -0.0 by its bits since it
    // compares equal to 0.0.
    qk_parse_dec_t r;
    qk_parse_decimal_text("nan", 3, false, false, &r);
    EXPECT_TRUE(std::isnan(r.real));
    qk_parse_decimal_text("-0.0", 4, false, false, &r);
    EXPECT_EQ(to_bits(r.real), 0x80000000u);
}

// A small result must fit in -1073741823..1073741823, that is ±(2^30 - 1); anything wider is
// reported as big.
TEST(IntParse, TextRulesAndBases) {
    struct Case {
        const char *text;
        int base;
        qk_parse_int_kind_t kind;
        int32_t value;
        unsigned used_base;
    };
    const auto S = QK_PARSE_INT_SMALL, B = QK_PARSE_INT_BIG, X = QK_PARSE_INT_SYNTAX, BB = QK_PARSE_INT_BAD_BASE;
    const Case cases[] = {
        {"0", 0, S, 0, 0},
        {"000", 0, S, 0, 0},
        {"0777", 0, X, 0, 0}, // leading zeros: only zeros are digits
        {"0_0", 0, S, 0, 0},
        {"0x_ff", 0, S, 255, 16},
        {"0XfF", 0, S, 255, 16},
        {"0o17", 0, S, 15, 8},
        {"0b101", 0, S, 5, 2},
        {"0b101", 2, S, 5, 2},
        {"0b1", 16, S, 0xB1, 16}, // not a prefix in base 16
        {"0x10", 16, S, 16, 16},
        {"0x10", 10, X, 0, 10},
        {"1__0", 10, S, 10, 10},
        {"  -42  ", 10, S, -42, 10},
        {"+7", 0, S, 7, 10},
        {"\t12\n", 0, S, 12, 10},
        {"zz", 36, S, 1295, 36},
        {"ZZ", 36, S, 1295, 36},
        {"12", 2, X, 0, 2},
        {"", 10, X, 0, 10},
        {"-", 10, X, 0, 10},
        {"0x", 16, X, 0, 16},
        {"1 2", 10, X, 0, 10},
        {"1.5", 10, X, 0, 10},
        {"12", 1, BB, 0, 1},
        {"12", 37, BB, 0, 37},
        {"12", -1, BB, 0, 0},
        {"1073741823", 10, S, 1073741823, 10},
        {"-1073741823", 10, S, -1073741823, 10},
        {"1073741824", 10, B, 0, 10},
        {"-1073741824", 10, B, 0, 10},
        {"0x3fffffff", 0, S, 0x3FFFFFFF, 16},
        {"0x40000000", 0, B, 0, 16},
        {"123456789012345678901234567890", 0, B, 0, 10},
        {"1234567890123456789012345678x", 0, X, 0, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        qk_parse_int_t r;
        qk_parse_int_text(c.text, strlen(c.text), c.base, &r);
        EXPECT_EQ(r.kind, c.kind);
        // The value is compared only for small results and the chosen base for every kind but a
        // bad base.
        if (c.kind == S) {
            EXPECT_EQ(r.value, c.value);
        }
        if (c.kind != BB) {
            EXPECT_EQ(r.base, c.used_base);
        }
    }
    // For a big result the sign is kept apart and the digits are returned as a raw span after the
    // prefix, underscores included.
    qk_parse_int_t r;
    const char *text = " -0x_1_0000_0000_0000 ";
    qk_parse_int_text(text, strlen(text), 0, &r);
    ASSERT_EQ(r.kind, QK_PARSE_INT_BIG);
    EXPECT_TRUE(r.neg);
    EXPECT_EQ(std::string(r.digits, r.digits_len), "_1_0000_0000_0000");
}

// qk_parse_num_base returns how many prefix characters it skipped and updates the base: a prefix
// is taken only when it matches the given base or the base is 0, and with base 0 a leading zero
// without a prefix gives base 1.
TEST(IntParse, BasePrefixRule) {
    struct Case {
        const char *text;
        unsigned base_in, base_out;
        size_t skipped;
    };
    const Case cases[] = {
        {"0x1", 0, 16, 2}, {"0X1", 16, 16, 2}, {"0x1", 8, 8, 0},   {"0o7", 0, 8, 2}, {"0O7", 8, 8, 2},
        {"0b1", 0, 2, 2},  {"0B1", 2, 2, 2},   {"0b1", 16, 16, 0}, {"07", 0, 1, 0},  {"0", 0, 1, 0},
        {"7", 0, 10, 0},   {"", 0, 10, 0},     {"0z", 36, 36, 0},
    };
    for (const auto &c : cases) {
        unsigned base = c.base_in;
        EXPECT_EQ(qk_parse_num_base(c.text, strlen(c.text), &base), c.skipped) << c.text;
        EXPECT_EQ(base, c.base_out) << c.text;
    }
}

} // namespace
