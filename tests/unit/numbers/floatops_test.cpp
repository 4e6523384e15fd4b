// Python's floor rules and hashing for small integers and floats, checked against tables made with
// python3's own // and % (floats: on the single-precision values, results rounded to single).

#include "py/floatops.h"
#include "py/mpz.h"
#include "py/smallint.h"

#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <cstring>

#include "tests/unit/gc/heap_fixture.h"

namespace {

using FloatHash = heap_test::HeapTest<16 * 1024>;

// Checks the small-integer and single-precision helpers against expected tables: floor division,
// modulo and multiplication overflow for small integers, then divmod, modulo, power and hashing
// for floats. Each test walks a table and names the failing operands in the streamed message. bits
// copies a float's bytes into a uint32_t, so results are compared as exact bit patterns. That
// tells -0.0 from 0.0 and catches a result that is one unit off in the last place. The hash tests
// run inside a heap fixture because they build big integers to compare against.
uint32_t bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

// Dividends and divisors sit at the small range's ends (-2^30 and 2^30 - 1), at ±1, ±2, ±7 and at
// zero. The quotient rounds toward negative infinity and the remainder takes the divisor's sign:
// -7 // 2 gives -4 with remainder 1, since -4 * 2 + 1 = -7. The row -2^30 // -1 expects 2^30, one
// past the small range, so the helper's int32_t result has to carry it.
TEST(SmallInt, FloorDivisionAndModuloMatchPython) {
    struct Case {
        int32_t a, b, quo, rem;
    };
    const Case cases[] = {
        {-1073741824, -1073741824, 1, 0},
        {-1073741824, -1073741823, 1, -1},
        {-1073741824, -7, 153391689, -1},
        {-1073741824, -2, 536870912, 0},
        {-1073741824, -1, 1073741824, 0},
        {-1073741824, 1, -1073741824, 0},
        {-1073741824, 2, -536870912, 0},
        {-1073741824, 7, -153391690, 6},
        {-1073741824, 1073741823, -2, 1073741822},
        {-1073741823, -1073741824, 0, -1073741823},
        {-1073741823, -1073741823, 1, 0},
        {-1073741823, -7, 153391689, 0},
        {-1073741823, -2, 536870911, -1},
        {-1073741823, -1, 1073741823, 0},
        {-1073741823, 1, -1073741823, 0},
        {-1073741823, 2, -536870912, 1},
        {-1073741823, 7, -153391689, 0},
        {-1073741823, 1073741823, -1, 0},
        {-7, -1073741824, 0, -7},
        {-7, -1073741823, 0, -7},
        {-7, -7, 1, 0},
        {-7, -2, 3, -1},
        {-7, -1, 7, 0},
        {-7, 1, -7, 0},
        {-7, 2, -4, 1},
        {-7, 7, -1, 0},
        {-7, 1073741823, -1, 1073741816},
        {-2, -1073741824, 0, -2},
        {-2, -1073741823, 0, -2},
        {-2, -7, 0, -2},
        {-2, -2, 1, 0},
        {-2, -1, 2, 0},
        {-2, 1, -2, 0},
        {-2, 2, -1, 0},
        {-2, 7, -1, 5},
        {-2, 1073741823, -1, 1073741821},
        {-1, -1073741824, 0, -1},
        {-1, -1073741823, 0, -1},
        {-1, -7, 0, -1},
        {-1, -2, 0, -1},
        {-1, -1, 1, 0},
        {-1, 1, -1, 0},
        {-1, 2, -1, 1},
        {-1, 7, -1, 6},
        {-1, 1073741823, -1, 1073741822},
        {0, -1073741824, 0, 0},
        {0, -1073741823, 0, 0},
        {0, -7, 0, 0},
        {0, -2, 0, 0},
        {0, -1, 0, 0},
        {0, 1, 0, 0},
        {0, 2, 0, 0},
        {0, 7, 0, 0},
        {0, 1073741823, 0, 0},
        {1, -1073741824, -1, -1073741823},
        {1, -1073741823, -1, -1073741822},
        {1, -7, -1, -6},
        {1, -2, -1, -1},
        {1, -1, -1, 0},
        {1, 1, 1, 0},
        {1, 2, 0, 1},
        {1, 7, 0, 1},
        {1, 1073741823, 0, 1},
        {2, -1073741824, -1, -1073741822},
        {2, -1073741823, -1, -1073741821},
        {2, -7, -1, -5},
        {2, -2, -1, 0},
        {2, -1, -2, 0},
        {2, 1, 2, 0},
        {2, 2, 1, 0},
        {2, 7, 0, 2},
        {2, 1073741823, 0, 2},
        {7, -1073741824, -1, -1073741817},
        {7, -1073741823, -1, -1073741816},
        {7, -7, -1, 0},
        {7, -2, -4, -1},
        {7, -1, -7, 0},
        {7, 1, 7, 0},
        {7, 2, 3, 1},
        {7, 7, 1, 0},
        {7, 1073741823, 0, 7},
        {1073741823, -1073741824, -1, -1},
        {1073741823, -1073741823, -1, 0},
        {1073741823, -7, -153391689, 0},
        {1073741823, -2, -536870912, -1},
        {1073741823, -1, -1073741823, 0},
        {1073741823, 1, 1073741823, 0},
        {1073741823, 2, 536870911, 1},
        {1073741823, 7, 153391689, 0},
        {1073741823, 1073741823, 1, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qk_small_int_floor_divide(c.a, c.b), c.quo) << c.a << " // " << c.b;
        EXPECT_EQ(qk_small_int_modulo(c.a, c.b), c.rem) << c.a << " % " << c.b;
    }
}

// The cases put the limit at -2^30 and 2^30 - 1: 32768 * 32768 = 2^30 overflows, while -32768 *
// 32768 = -2^30 does not. Two rows go past int32_t itself: 65536 * 65536 = 2^32 and -46341 * 46341
// = -2147488281. So the answer has to be right even where a 32-bit product would wrap.
TEST(SmallInt, MultiplicationOverflowAtTheSmallRange) {
    struct Case {
        int32_t x, y;
        bool overflow;
    };
    const Case cases[] = {
        {32768, 32767, false},   // 1073709056
        {32768, 32768, true},    // 2^30
        {-32768, 32768, false},  // -2^30 is the smallest small integer
        {-1073741824, -1, true}, // 2^30
        {-1073741824, 1, false}, {1073741823, 1, false},
        {1073741823, 2, true},   {65536, 65536, true}, // wraps to 0 in 32 bits: must still count as overflow
        {0, -1073741824, false}, {-46341, 46341, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qk_small_int_mul_overflow(c.x, c.y), c.overflow) << c.x << " * " << c.y;
    }
}

TEST(FloatOps, DivmodAndModuloMatchPython) {
    struct Case {
        float x, y, quo, rem;
    };
    const Case cases[] = {
        {7.0f, 2.0f, 3.0f, 1.0f},
        {7.0f, -2.0f, -4.0f, -1.0f},
        {-7.0f, 2.0f, -4.0f, 1.0f},
        {-7.0f, -2.0f, 3.0f, -1.0f},
        {-0.0f, 5.0f, -0.0f, 0.0f},
        {0.0f, -5.0f, -0.0f, -0.0f},
        {-0.0f, -5.0f, 0.0f, -0.0f},
        {5.5f, 2.0f, 2.0f, 1.5f},
        {-5.5f, 2.0f, -3.0f, 0.5f},
        {1.0f, 0.1f, 9.0f, 0.09999998658895493f},
        {-1.0f, 0.1f, -10.0f, 1.4901161193847656e-08f},
        {1e30f, 3.0f, 3.333333383491554e+29f, 0.0f},
        {3.0f, 1e30f, 0.0f, 3.0f},
        {-3.0f, 1e30f, -1.0f, 1e30f},
        {0.5f, -0.25f, -2.0f, -0.0f},
        {1e-30f, -1e30f, -1.0f, -1e30f},
    };
    for (const auto &c : cases) {
        float q, r;
        qk_float_divmod(c.x, c.y, &q, &r);
        // Comparing bit patterns makes the sign of a zero part of the check, as in -0.0 // 5
        // giving -0.0 with remainder 0.0.
        EXPECT_EQ(bits(q), bits(c.quo)) << c.x << " // " << c.y << " gave " << q;
        EXPECT_EQ(bits(r), bits(c.rem)) << c.x << " % " << c.y << " gave " << r;
        // qk_float_modulo must agree bit for bit with the remainder that qk_float_divmod writes.
        EXPECT_EQ(bits(qk_float_modulo(c.x, c.y)), bits(c.rem)) << c.x << " % " << c.y;
    }
}

// qk_float_pow returns a kind instead of a bare result. Per the rows, a zero base of either sign
// under a negative exponent gives ZERO_DIV, and a negative base under a finite exponent that is
// not an integer gives COMPLEX. Otherwise it gives OK and stores the power through the pointer.
// 1.0f / 3 is only the float nearest one third, so -8 raised to it is COMPLEX rather than -2.
TEST(FloatOps, PowerCases) {
    struct Case {
        float x, y;
        qk_float_pow_kind_t kind;
        float result;
    };
    const Case cases[] = {
        {0.0f, -1.0f, QK_FLOAT_POW_ZERO_DIV, 0},      {-0.0f, -0.5f, QK_FLOAT_POW_ZERO_DIV, 0},
        {-8.0f, 1.0f / 3, QK_FLOAT_POW_COMPLEX, 0},   {-2.0f, 0.5f, QK_FLOAT_POW_COMPLEX, 0},
        {-8.0f, 2.0f, QK_FLOAT_POW_OK, 64.0f},        {-2.0f, -1.0f, QK_FLOAT_POW_OK, -0.5f},
        {2.0f, -1.0f, QK_FLOAT_POW_OK, 0.5f},         {0.0f, 0.0f, QK_FLOAT_POW_OK, 1.0f},
        {-2.0f, INFINITY, QK_FLOAT_POW_OK, INFINITY}, // not finite: no complex detour
        {4.0f, 0.5f, QK_FLOAT_POW_OK, 2.0f},
    };
    for (const auto &c : cases) {
        // The sentinel -123 is read back only for OK rows; what r holds after an error kind is not
        // checked.
        float r = -123.0f;
        EXPECT_EQ(qk_float_pow(c.x, c.y, &r), c.kind) << c.x << " ** " << c.y;
        if (c.kind == QK_FLOAT_POW_OK) {
            EXPECT_EQ(bits(r), bits(c.result)) << c.x << " ** " << c.y;
        }
    }
}

// Each base plus k/64, for k from 1 to 63, is exact in single precision, giving 189 values
// strictly between two integers. truncf rounds toward zero, so -3 + k/64 is set against the hash
// of -2.
TEST_F(FloatHash, FractionsBetweenTwoIntegersSpreadOut) {
    // Values in [2, 3) and the like no longer share the integer's hash, nor one another's.
    std::set<int32_t> seen;
    int n = 0;
    for (float base : {2.0f, -3.0f, 1000.0f}) {
        for (int k = 1; k < 64; k++) {
            float f = base + (float)k / 64.0f;
            int32_t h = qk_float_hash(f);
            EXPECT_NE(h, qk_float_hash(truncf(f))) << f;
            EXPECT_EQ(h, qk_float_hash(f)) << "stable";
            seen.insert(h);
            n++;
        }
    }
    // The set keeps one entry per distinct hash, so its size equals the 189 inserted only if no
    // two fractions collided.
    EXPECT_EQ(seen.size(), (size_t)n);
    // The sign has to feed a fraction's hash, or ±0.5 would match.
    EXPECT_NE(qk_float_hash(0.5f), qk_float_hash(-0.5f));
}

// NaN and both infinities hash to 0, and -0.0 hashes like 0. 2^30 lies just past the small range
// and -2^31 is INT32_MIN, yet both still hash to their own value.
TEST_F(FloatHash, MatchesTheIntegerOfTheSameValue) {
    struct Case {
        float f;
        int32_t hash;
    };
    const Case cases[] = {
        {2.0f, 2},
        {-3.0f, -3},
        {0.0f, 0},
        {-0.0f, 0},
        {NAN, 0},
        {INFINITY, 0},
        {-INFINITY, 0},
        {1073741824.0f, 1073741824},
        {-2147483648.0f, INT32_MIN},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qk_float_hash(c.f), c.hash) << c.f;
    }
    // Every integral float hashes like the integer of the same value (the big-integer fold).
    for (float f : {2147483648.0f, 4294967296.0f, 1e10f, -1e10f, 1e20f, 3.4e38f, -3.4e38f, 16777216.0f * 3,
                    2147483904.0f, -2147483904.0f, 1073741824.0f * 3}) {
        // Past int32_t, the float is turned exactly into a big integer and compared with that
        // integer's hash. 2147483904.0f is 2^31 + 256, the next float above 2^31, since floats
        // there are 256 apart.
        mpz_t z;
        mpz_init_zero(&z);
        mpz_set_from_float(&z, f);
        EXPECT_EQ(qk_float_hash(f), mpz_hash(&z)) << f;
        mpz_deinit(&z);
    }
}

} // namespace
