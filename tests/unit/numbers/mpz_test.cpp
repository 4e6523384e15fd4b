// Big-integer arithmetic checked against tables computed by python3 (gen_mpz_vectors.py).

#include "py/mpz.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/gc/heap_fixture.h"

namespace {

// Digits live on the collector's heap.
using Mpz = heap_test::HeapTest<256 * 1024>;

// Tests the big-integer library against rows computed by python3, and against identities that must
// hold for random operands. The structs lay out the table rows from mpz_vectors.inc, mostly as
// signed hex strings, with hashes, bit lengths and float bit patterns as plain numbers. Z owns one
// mpz_t for a test's lifetime: it parses signed hex into the value and prints it back through
// mpz_as_str_size and mpz_as_str_inpl, so most checks compare hex text. expect_normal checks that
// a result is in canonical form. expect_floor_division checks that a quotient and remainder are
// the one pair that floor division allows.
struct BinaryVector {
    const char *a, *b, *sum, *diff, *prod, *quo, *rem, *and_, *or_, *xor_;
    // cmp is -1, 0 or 1; the test reduces mpz_cmp's result to that range before comparing.
    int cmp;
};
struct ShiftVector {
    const char *a;
    size_t n;
    const char *shl, *shr;
};
struct UnaryVector {
    const char *a, *neg, *inv, *abs;
    // hash is the expected mpz_hash, bits the expected mpz_bit_length, and float_bits the bit
    // pattern of mpz_as_float's result.
    int32_t hash;
    size_t bits;
    uint32_t float_bits;
};
struct PowVector {
    const char *a;
    int e;
    const char *result;
};
struct Pow3Vector {
    const char *a, *e, *m, *result;
};
struct InvModVector {
    const char *a, *m;
    // When ok is false, inv is not read; the test instead expects the destination to be left as it
    // was.
    bool ok;
    const char *inv;
};
struct TrueDivVector {
    const char *a, *b;
    uint32_t float_bits;
};
struct StrVector {
    const char *a;
    unsigned base;
    const char *text;
};
struct BytesVector {
    const char *a;
    size_t len;
    // fits is what mpz_as_bytes must return for this length and signedness.
    bool is_signed, fits;
    const char *little_hex; // the value modulo 2^(8 len), little-endian
};

#include "mpz_vectors.inc"

// Owns one value for the duration of a test.
class Z {
  public:
    // Every Z starts as zero, and the hex constructor delegates here first, so set_hex always
    // writes into an initialised value.
    Z() { mpz_init_zero(&z_); }
    explicit Z(const char *hex) : Z() { set_hex(hex); }
    // Copying is deleted, so each mpz_t is deinitialised once, by its one owner.
    Z(const Z &) = delete;
    Z &operator=(const Z &) = delete;
    ~Z() { mpz_deinit(&z_); }

    // A leading '-' becomes the sign flag, and the rest is parsed in base 16. mpz_set_from_str
    // returns how many characters it used, so a table entry with a stray character fails here
    // instead of silently parsing short.
    void set_hex(const char *hex) {
        bool neg = hex[0] == '-';
        const char *digits = hex + (neg ? 1 : 0);
        size_t n = strlen(digits);
        EXPECT_EQ(mpz_set_from_str(&z_, digits, n, neg, 16), n) << hex;
    }
    // mpz_as_str_size gives the buffer size. The written length must stay below that size and must
    // match strlen, which shows that a terminating NUL follows the text.
    std::string str(unsigned base = 16, const char *prefix = nullptr, char base_char = 'a', char comma = 0) const {
        std::vector<char> buf(mpz_as_str_size(&z_, base, prefix, comma));
        size_t len = mpz_as_str_inpl(&z_, base, prefix, base_char, comma, buf.data());
        EXPECT_LT(len, buf.size());
        EXPECT_EQ(strlen(buf.data()), len);
        return std::string(buf.data(), len);
    }
    // Overloading & lets tests write &r where the C functions want a destination mpz_t *, while
    // get() yields the const pointer used for operands. &r and r.get() name the same value, which
    // the aliasing tests depend on.
    mpz_t *operator&() { return &z_; }
    const mpz_t *get() const { return &z_; }

  private:
    mpz_t z_;
};

uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

// Each pair of hex characters becomes one byte, kept in text order.
std::vector<uint8_t> from_hex(const char *hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] != 0; i += 2) {
        out.push_back((uint8_t)std::stoi(std::string(hex + i, 2), nullptr, 16));
    }
    return out;
}

// Zero must never be negative and the top digit never 0.
void expect_normal(const mpz_t *z, const std::string &what) {
    if (z->len == 0) {
        EXPECT_EQ(z->neg, 0u) << what;
    } else {
        EXPECT_NE(z->dig[z->len - 1], 0) << what;
    }
}

// One r is the destination for every operator in turn, so each operator must fully replace what
// the previous one left behind, such as a longer product before the and.
TEST_F(Mpz, BinaryOperatorsMatchPython) {
    for (const auto &v : kBinaryVectors) {
        SCOPED_TRACE(std::string(v.a) + " op " + v.b);
        Z a(v.a), b(v.b), r;
        mpz_add_inpl(&r, a.get(), b.get());
        EXPECT_EQ(r.str(), v.sum);
        expect_normal(r.get(), "add");
        mpz_sub_inpl(&r, a.get(), b.get());
        EXPECT_EQ(r.str(), v.diff);
        expect_normal(r.get(), "sub");
        mpz_mul_inpl(&r, a.get(), b.get());
        EXPECT_EQ(r.str(), v.prod);
        expect_normal(r.get(), "mul");
        mpz_and_inpl(&r, a.get(), b.get());
        EXPECT_EQ(r.str(), v.and_);
        mpz_or_inpl(&r, a.get(), b.get());
        EXPECT_EQ(r.str(), v.or_);
        mpz_xor_inpl(&r, a.get(), b.get());
        EXPECT_EQ(r.str(), v.xor_);
        expect_normal(r.get(), "xor");
        int c = mpz_cmp(a.get(), b.get());
        EXPECT_EQ((c > 0) - (c < 0), v.cmp);
        // Rows without a quotient skip division.
        if (v.quo != nullptr) {
            Z quo, rem;
            mpz_divmod_inpl(&quo, &rem, a.get(), b.get());
            EXPECT_EQ(quo.str(), v.quo);
            EXPECT_EQ(rem.str(), v.rem);
            expect_normal(quo.get(), "quo");
            expect_normal(rem.get(), "rem");
        }
    }
}

// Every operator must give the same result when it writes over one of its operands.
TEST_F(Mpz, DestinationMayBeAnOperand) {
    using Op = void (*)(mpz_t *, const mpz_t *, const mpz_t *);
    struct Case {
        const char *name;
        Op op;
        // A pointer to a BinaryVector member picks the expected column for each operator.
        const char *BinaryVector::*expected;
    };
    const Case cases[] = {
        {"add", mpz_add_inpl, &BinaryVector::sum},  {"sub", mpz_sub_inpl, &BinaryVector::diff},
        {"mul", mpz_mul_inpl, &BinaryVector::prod}, {"and", mpz_and_inpl, &BinaryVector::and_},
        {"or", mpz_or_inpl, &BinaryVector::or_},    {"xor", mpz_xor_inpl, &BinaryVector::xor_},
    };
    // Taking every fifth row keeps the run short while still trying every operator.
    for (size_t i = 0; i < sizeof(kBinaryVectors) / sizeof(kBinaryVectors[0]); i += 5) {
        const auto &v = kBinaryVectors[i];
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + v.a + " " + v.b);
            Z a(v.a), b(v.b);
            // The destination is the first operand here and the second one below; both must still
            // give the row's result.
            c.op(&a, a.get(), b.get());
            EXPECT_EQ(a.str(), v.*c.expected);
            Z a2(v.a), b2(v.b);
            c.op(&b2, a2.get(), b2.get());
            EXPECT_EQ(b2.str(), v.*c.expected);
        }
        if (v.quo != nullptr) {
            Z a(v.a), b(v.b), rem;
            // The quotient is written over the dividend. Then the quotient is not asked for at
            // all, and the remainder is written over the divisor.
            mpz_divmod_inpl(&a, &rem, a.get(), b.get());
            EXPECT_EQ(a.str(), v.quo);
            EXPECT_EQ(rem.str(), v.rem);
            Z a2(v.a), b2(v.b);
            mpz_divmod_inpl(nullptr, &b2, a2.get(), b2.get());
            EXPECT_EQ(b2.str(), v.rem);
        }
    }
    // x * x with x the destination
    Z x("-123456789abcdef0123");
    // All three pointers name one value, so the multiplier is overwritten by the product.
    mpz_mul_inpl(&x, x.get(), x.get());
    EXPECT_EQ(x.str(), "14b66dc33f6acdca878385a55a1b72d5b4ac9");
}

TEST_F(Mpz, FloorDivisionSignRules) {
    // Python's rules: the quotient rounds toward negative infinity, the remainder takes the
    // divisor's sign; the same on both sides of the machine-word boundaries.
    struct Case {
        const char *a, *b, *quo, *rem;
    };
    // -1 // 0x10000000000 (2^40) is -1 with remainder 2^40 - 1, since -2^40 + 2^40 - 1 = -1. 2^40
    // // -3 rounds down to -0x5555555556, leaving 2^40 - (2^40 + 2) = -2.
    const Case cases[] = {
        {"7", "2", "3", "1"},
        {"-7", "2", "-4", "1"},
        {"7", "-2", "-4", "-1"},
        {"-7", "-2", "3", "-1"},
        {"-6", "2", "-3", "0"},
        {"6", "-3", "-2", "0"},
        {"-1", "10000000000", "-1", "ffffffffff"},
        {"10000000000", "-3", "-5555555556", "-2"},
        {"-10000000000", "-3", "5555555555", "-1"},
        {"-1", "-10000000000", "0", "-1"},
        {"0", "-5", "0", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " // " + c.b);
        Z a(c.a), b(c.b), q, r;
        mpz_divmod_inpl(&q, &r, a.get(), b.get());
        EXPECT_EQ(q.str(), c.quo);
        EXPECT_EQ(r.str(), c.rem);
    }
}

TEST_F(Mpz, ShiftsMatchPython) {
    for (const auto &v : kShiftVectors) {
        SCOPED_TRACE(std::string(v.a) + " shift " + std::to_string(v.n));
        Z a(v.a), r;
        // r is reused for both shifts. expect_normal follows the right shift, which can drop high
        // digits or reach zero.
        mpz_shl_inpl(&r, a.get(), v.n);
        EXPECT_EQ(r.str(), v.shl);
        mpz_shr_inpl(&r, a.get(), v.n);
        EXPECT_EQ(r.str(), v.shr);
        expect_normal(r.get(), "shr");
        mpz_shr_inpl(&a, a.get(), v.n); // in place
        EXPECT_EQ(a.str(), v.shr);
    }
}

TEST_F(Mpz, UnaryOperationsHashAndFloat) {
    for (const auto &v : kUnaryVectors) {
        SCOPED_TRACE(v.a);
        Z a(v.a), r;
        // r is reused for negation, bitwise not (-a - 1) and absolute value in turn.
        mpz_neg_inpl(&r, a.get());
        EXPECT_EQ(r.str(), v.neg);
        mpz_not_inpl(&r, a.get());
        EXPECT_EQ(r.str(), v.inv);
        mpz_abs_inpl(&r, a.get());
        EXPECT_EQ(r.str(), v.abs);
        EXPECT_EQ(mpz_hash(a.get()), v.hash);
        EXPECT_EQ(mpz_bit_length(a.get()), v.bits);
        EXPECT_EQ(float_bits(mpz_as_float(a.get())), v.float_bits);
        // The expected sign comes from the text: a leading minus gives -1, the string 0 gives 0,
        // and anything else gives 1.
        EXPECT_EQ(mpz_sign(a.get()), v.a[0] == '-' ? -1 : strcmp(v.a, "0") == 0 ? 0 : 1);
    }
}

TEST_F(Mpz, PowerMatchesPython) {
    for (const auto &v : kPowVectors) {
        SCOPED_TRACE(std::string(v.a) + " ** " + std::to_string(v.e));
        Z a(v.a), e, r;
        // The exponent is a machine int and is made into an mpz first.
        mpz_set_from_int(&e, v.e);
        mpz_pow_inpl(&r, a.get(), e.get());
        EXPECT_EQ(r.str(), v.result);
    }
    // negative exponents give 0 at this level (the int type turns them into float powers)
    Z two("2"), minus_one("-1"), r;
    mpz_pow_inpl(&r, two.get(), minus_one.get());
    EXPECT_EQ(r.str(), "0");
}

TEST_F(Mpz, ModularPowerMatchesPython) {
    for (const auto &v : kPow3Vectors) {
        SCOPED_TRACE(std::string("pow(") + v.a + ", " + v.e + ", " + v.m + ")");
        Z a(v.a), e(v.e), m(v.m), r;
        mpz_pow3_inpl(&r, a.get(), e.get(), m.get());
        EXPECT_EQ(r.str(), v.result);
        // The base and the destination are the same value here.
        mpz_pow3_inpl(&a, a.get(), e.get(), m.get()); // in place
        EXPECT_EQ(a.str(), v.result);
    }
}

TEST_F(Mpz, ModularInverseMatchesPython) {
    for (const auto &v : kInvModVectors) {
        SCOPED_TRACE(std::string("pow(") + v.a + ", -1, " + v.m + ")");
        // r starts as 7, so when mpz_invmod returns false, r must still print as 7.
        Z a(v.a), m(v.m), r("7");
        EXPECT_EQ(mpz_invmod(&r, a.get(), m.get()), v.ok);
        EXPECT_EQ(r.str(), v.ok ? v.inv : "7");
    }
}

TEST_F(Mpz, TrueDivisionRoundsOnce) {
    for (const auto &v : kTrueDivVectors) {
        SCOPED_TRACE(std::string(v.a) + " / " + v.b);
        Z a(v.a), b(v.b);
        // Comparing bit patterns demands exactly the float the row holds, not a neighbouring one.
        EXPECT_EQ(float_bits(mpz_true_divide_as_float(a.get(), b.get())), v.float_bits);
    }
}

TEST_F(Mpz, TextInEveryBase) {
    for (const auto &v : kStrVectors) {
        SCOPED_TRACE(std::string(v.a) + " base " + std::to_string(v.base));
        Z a(v.a);
        EXPECT_EQ(a.str(v.base), v.text);
        // and back, in either letter case
        std::string text = v.text;
        // The sign is split off because mpz_set_from_str takes it as a flag and parses only
        // digits.
        bool neg = text[0] == '-';
        std::string digits = text.substr(neg ? 1 : 0);
        for (int upper = 0; upper < 2; ++upper) {
            std::string d = digits;
            if (upper) {
                for (char &ch : d) {
                    ch = (char)toupper(ch);
                }
            }
            Z back;
            // The whole digit string must be used, in lower and upper case alike.
            EXPECT_EQ(mpz_set_from_str(&back, d.data(), d.size(), neg, v.base), d.size());
            EXPECT_EQ(mpz_cmp(back.get(), a.get()), 0);
        }
    }
}

// The rows show the layout. The prefix comes after a minus sign. Base 10 groups digits by three
// from the right, while bases 2 and 16 group by four, and base_char sets the case of letter
// digits. 0x12d687 is 1234567, printed as 1,234,567, while 999 stays ungrouped.
TEST_F(Mpz, TextPrefixSeparatorsAndCase) {
    struct Case {
        const char *hex;
        unsigned base;
        const char *prefix;
        char base_char, comma;
        const char *text;
    };
    const Case cases[] = {
        {"12d687", 10, nullptr, 'a', ',', "1,234,567"},
        {"3e8", 10, nullptr, 'a', ',', "1,000"},
        {"3e7", 10, nullptr, 'a', ',', "999"},
        {"-12345", 16, "0x", 'a', '_', "-0x1_2345"},
        {"abcdef", 16, "0X", 'A', 0, "0XABCDEF"},
        {"0", 16, "0x", 'a', '_', "0x0"},
        {"-5", 2, "0b", 'a', '_', "-0b101"},
        {"ff", 2, "0b", 'a', '_', "0b1111_1111"},
        {"-de0b6b3a7640000", 10, nullptr, 'a', ',', "-1,000,000,000,000,000,000"},
        {"1ff", 8, "0o", 'a', 0, "0o777"},
    };
    for (const auto &c : cases) {
        Z a(c.hex);
        EXPECT_EQ(a.str(c.base, c.prefix, c.base_char, c.comma), c.text);
    }
}

// The return value is the count of characters used. Parsing stops at the first character that is
// not a digit of the base: '8' in base 8 uses none, so the value stays 0. An underscore is used up
// without adding a digit, so '_' alone uses one character and gives 0.
TEST_F(Mpz, ParsingStopsAtTheFirstNonDigitAndSkipsUnderscores) {
    struct Case {
        const char *text;
        unsigned base;
        size_t consumed;
        const char *hex;
    };
    const Case cases[] = {
        {"1_000_000", 10, 9, "f4240"},
        {"12345678901234567890x", 10, 20, "ab54a98ceb1f0ad2"},
        {"ffz", 16, 2, "ff"},
        {"102", 2, 2, "2"},
        {"zz", 36, 2, "50f"},
        {"", 10, 0, "0"},
        {"_", 10, 1, "0"},
        {"8", 8, 0, "0"},
        {"42 ", 10, 2, "2a"},
        {"7-", 10, 1, "7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Z z;
        EXPECT_EQ(mpz_set_from_str(&z, c.text, strlen(c.text), false, c.base), c.consumed);
        EXPECT_EQ(z.str(), c.hex);
    }
    Z z;
    // Asking for a negative zero still leaves the sign flag clear.
    mpz_set_from_str(&z, "0", 1, true, 10); // -0 is plain 0
    EXPECT_EQ(z.get()->neg, 0u);
}

TEST_F(Mpz, BytesBothOrdersSignedAndUnsigned) {
    for (const auto &v : kBytesVectors) {
        SCOPED_TRACE(std::string(v.a) + " len " + std::to_string(v.len) + (v.is_signed ? " signed" : ""));
        Z a(v.a);
        std::vector<uint8_t> little = from_hex(v.little_hex);
        std::vector<uint8_t> big(little.rbegin(), little.rend());
        // One extra byte preset to 0xA5 guards the end, so mpz_as_bytes must write exactly len
        // bytes.
        std::vector<uint8_t> buf(v.len + 1, 0xA5);
        // false as the second argument gives little-endian order and true gives big-endian. Even
        // when the value does not fit, the bytes are still compared with the row's bytes, while
        // the return value reports whether it fit.
        EXPECT_EQ(mpz_as_bytes(a.get(), false, v.is_signed, v.len, buf.data()), v.fits);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.end() - 1), little);
        EXPECT_EQ(buf.back(), 0xA5) << "wrote past the buffer";
        EXPECT_EQ(mpz_as_bytes(a.get(), true, v.is_signed, v.len, buf.data()), v.fits);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.end() - 1), big);
        // Only values that fit read back to themselves.
        if (v.fits) {
            // reading the bytes back the same way gives the value
            Z back;
            mpz_set_from_bytes(&back, false, v.is_signed, little.size(), little.data());
            EXPECT_EQ(mpz_cmp(back.get(), a.get()), 0);
            mpz_set_from_bytes(&back, true, v.is_signed, big.size(), big.data());
            EXPECT_EQ(mpz_cmp(back.get(), a.get()), 0);
        }
    }
    // unsigned reading of 0xFF 0xFF is 65535, signed -1
    const uint8_t ff[] = {0xFF, 0xFF};
    Z u, s;
    mpz_set_from_bytes(&u, true, false, 2, ff);
    mpz_set_from_bytes(&s, true, true, 2, ff);
    EXPECT_EQ(u.str(), "ffff");
    EXPECT_EQ(s.str(), "-1");
    // Little-endian 00 80 is 0x8000, whose top bit makes it -0x8000 when read as signed.
    const uint8_t min16[] = {0x00, 0x80};
    mpz_set_from_bytes(&s, false, true, 2, min16);
    EXPECT_EQ(s.str(), "-8000");
}

TEST_F(Mpz, MachineIntegersAtTheBoundaries) {
    struct Case {
        const char *hex;
        bool fits_int;
        int32_t int_value;
        bool fits_uint;
        uint32_t uint_value;
        bool fits_ll;
        int64_t ll_value;
        int32_t truncated;
    };
    const Case cases[] = {
        {"0", true, 0, true, 0, true, 0, 0},
        {"3fffffff", true, 0x3FFFFFFF, true, 0x3FFFFFFF, true, 0x3FFFFFFF, 0x3FFFFFFF},
        {"40000000", true, 0x40000000, true, 0x40000000, true, 0x40000000, 0x40000000},
        {"7fffffff", true, INT32_MAX, true, 0x7FFFFFFF, true, INT32_MAX, INT32_MAX},
        {"80000000", false, 0, true, 0x80000000u, true, 0x80000000ll, INT32_MIN},
        {"-80000000", true, INT32_MIN, false, 0, true, -0x80000000ll, INT32_MIN},
        {"-80000001", false, 0, false, 0, true, -0x80000001ll, INT32_MAX},
        {"ffffffff", false, 0, true, 0xFFFFFFFFu, true, 0xFFFFFFFFll, -1},
        {"100000000", false, 0, false, 0, true, 0x100000000ll, 0},
        {"-1", true, -1, false, 0, true, -1, -1},
        {"7fffffffffffffff", false, 0, false, 0, true, INT64_MAX, -1},
        {"-8000000000000000", false, 0, false, 0, true, INT64_MIN, 0},
        {"8000000000000000", false, 0, false, 0, false, 0, 0},
        {"-8000000000000001", false, 0, false, 0, false, 0, -1},
        {"123456789abcdef12", false, 0, false, 0, false, 0, (int32_t)0xABCDEF12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        Z a(c.hex);
        // Each output starts at 12345 and is compared only when the value fits; what a failed
        // conversion leaves behind is not checked.
        int32_t i = 12345;
        EXPECT_EQ(mpz_as_int_checked(a.get(), &i), c.fits_int);
        if (c.fits_int) {
            EXPECT_EQ(i, c.int_value);
        }
        uint32_t u = 12345;
        EXPECT_EQ(mpz_as_uint_checked(a.get(), &u), c.fits_uint);
        if (c.fits_uint) {
            EXPECT_EQ(u, c.uint_value);
        }
        int64_t ll = 12345;
        EXPECT_EQ(mpz_as_ll_checked(a.get(), &ll), c.fits_ll);
        if (c.fits_ll) {
            EXPECT_EQ(ll, c.ll_value);
            Z back;
            // true reads ll as signed, so every value that fits rebuilds the original.
            mpz_set_from_ll(&back, ll, true);
            EXPECT_EQ(mpz_cmp(back.get(), a.get()), 0);
        }
        // The truncated value is the low 32 bits of the two's complement. -0x80000001 leaves
        // 0x7FFFFFFF, 2^32 leaves 0, and 0x123456789abcdef12 leaves 0xabcdef12, which reads as
        // negative.
        EXPECT_EQ((int32_t)mpz_as_uint_truncated(a.get()), c.truncated);
    }
    Z z;
    // With false, the same 64 bits are read unsigned, giving 2^64 - 1.
    mpz_set_from_ll(&z, -1, false); // read as unsigned
    EXPECT_EQ(z.str(), "ffffffffffffffff");
    mpz_set_from_ll(&z, INT64_MIN, true);
    EXPECT_EQ(z.str(), "-8000000000000000");
    mpz_set_from_int(&z, INT32_MIN);
    EXPECT_EQ(z.str(), "-80000000");
}

// Truncation toward zero turns -2.5 into -2 and -0.99 into a plain 0. The last row is the largest
// finite float, negated: 0xffffff times 2^104, so its hex is six f digits followed by 26 zeros.
TEST_F(Mpz, FromFloatTruncatesTowardZero) {
    struct Case {
        float f;
        const char *hex;
    };
    const Case cases[] = {
        {0.0f, "0"},
        {-0.0f, "0"},
        {0.99f, "0"},
        {-0.99f, "0"},
        {-2.5f, "-2"},
        {536870848.0f, "1fffffc0"},    // just below 2^29
        {536870912.0f, "20000000"},    // 2^29, built from the bits
        {-1073741824.0f, "-40000000"}, // -2^30
        {4294967296.0f, "100000000"},
        {1e20f, "56bc7600000000000"},
        {-3.4028234663852886e38f, "-ffffff00000000000000000000000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.f);
        Z z;
        mpz_set_from_float(&z, c.f);
        EXPECT_EQ(z.str(), c.hex);
    }
}

TEST_F(Mpz, FixedDigitsServeAsOperandsWithoutAllocation) {
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t small;
    // The value lives in the caller's array of MPZ_NUM_DIG_FOR_INT digits; fixed_dig marks that,
    // and dig points at the array.
    mpz_init_fixed_from_int(&small, dig, MPZ_NUM_DIG_FOR_INT, -1073741824);
    EXPECT_EQ(small.fixed_dig, 1u);
    EXPECT_EQ(small.dig, dig);
    Z big("10000000000"), r;
    // A fixed value works as an ordinary operand: 2^40 times -2^30 is -2^70.
    mpz_mul_inpl(&r, big.get(), &small);
    EXPECT_EQ(r.str(), "-400000000000000000");
    mpz_set_from_int(&small, INT32_MIN); // fits the two digits: no growth
    EXPECT_EQ(small.dig, dig);
    mpz_deinit(&small); // leaves the caller's digits alone
    // After deinit, len is 0, which is the zero form that expect_normal accepts.
    EXPECT_EQ(small.len, 0u);
}

// q * b + r == a with r between 0 and b (on b's side): the one pair that floor division allows.
void expect_floor_division(const Z &a, const Z &b, const Z &q, const Z &r) {
    // q * b + r is rebuilt and compared with a. Then |r| is compared with |b|, and the sign of r
    // with the sign of b.
    Z back;
    mpz_mul_inpl(&back, q.get(), b.get());
    mpz_add_inpl(&back, back.get(), r.get());
    EXPECT_EQ(mpz_cmp(back.get(), a.get()), 0) << "q * b + r != a";
    Z abs_r, abs_b;
    mpz_abs_inpl(&abs_r, r.get());
    mpz_abs_inpl(&abs_b, b.get());
    EXPECT_LT(mpz_cmp(abs_r.get(), abs_b.get()), 0) << "|r| >= |b|";
    // For 7 // -2 the pair -4, -1 passes. The pair -3, 1 also rebuilds 7 but fails here, because
    // that r sits on the wrong side.
    EXPECT_TRUE(mpz_is_zero(r.get()) || mpz_is_neg(r.get()) == mpz_is_neg(b.get())) << "r not on b's side";
    expect_normal(q.get(), "quo");
    expect_normal(r.get(), "rem");
}

TEST_F(Mpz, LimbDivisionEstimateCorrections) {
    // Dividends and divisors (hex) whose 32-bit quotient estimates overshoot so that the divisor
    // is added back, or whose remainder's top limb equals the divisor's (the estimate caps at
    // 2^32 - 1); found by simulating the long division on 32-bit limbs.
    const char *const cases[][2] = {
        {"4000000138c38c2ae0869dcacd5c7d8e09694bda", "8000000071871853fffffffe"},
        {"51638a3f549c32bea2c7147d3b26ccb79695aa44600255cb164ebd21", "8000000000000000fffffffe7fffffff"},
        {"2712cfe860617c243e112295a416acf139730e3ecfeed0b2dae2c7a", "2712cfe887744c0cc5856ea27ffffff"},
        {"12b6f45249dd4b9083eaeb6863693592df8354c41b59841ef4a8c0", "161b2ea0b00000000f96ff725ad0eb"},
        {"d6f097a580000000290f6858b45e87d091e04e9585821996", "d6f097a580000000ffffffff"},
        {"cc866c0a337993f47a469a326276f19f00585bb8", "fffffffeffffffff7fffffff"},
        {"10000000060ffffffc056806a1a", "10000000161"},
        {"a080c6a5afbf9cac80b91b2f5e0d0fc5", "a080c6a5ffffffff"},
        {"a309b1a6d40992e66c0db7f8217ebcc0386d152d454cfe2b", "ffffffffbaf8713100000000"},
        {"800000008015a595802b4b5c6643d39bb194b92", "80000000fffffff"},
        {"800000008c181ea7eb4a439894f87e65", "800000008c181ea8"},
        // quotients of one limb whose estimate is one too large
        {"8b568d2db7291d0aa4fb51ff", "497b75092fffffffd"},
        {"fffffd3e372806bd9a444412", "a10c67fd9fffffffc"},
        {"3c1a6e815d104c11ffffffffecb899d6", "c78633074fffffffffffffffc"},
        {"16d988cca210f15bfffffffffdf37452", "b26d0b944ffffffffffffffff"},
    };
    for (const auto &c : cases) {
        // The two low bits of signs negate the dividend and the divisor, so each magnitude pair is
        // tried under all four sign combinations.
        for (int signs = 0; signs < 4; ++signs) {
            std::string a_hex = std::string(signs & 1 ? "-" : "") + c[0];
            std::string b_hex = std::string(signs & 2 ? "-" : "") + c[1];
            SCOPED_TRACE(a_hex + " // " + b_hex);
            Z a(a_hex.c_str()), b(b_hex.c_str()), q, r, q_only, r_only;
            mpz_divmod_inpl(&q, &r, a.get(), b.get());
            expect_floor_division(a, b, q, r);
            // asking for one of the two takes other paths
            mpz_divmod_inpl(&q_only, nullptr, a.get(), b.get());
            mpz_divmod_inpl(nullptr, &r_only, a.get(), b.get());
            EXPECT_EQ(mpz_cmp(q_only.get(), q.get()), 0);
            EXPECT_EQ(mpz_cmp(r_only.get(), r.get()), 0);
        }
    }
}

// Values with runs of 0x0000, 0xFFFF and 0x8000 digits (where carries and quotient estimates go
// wrong) and odd or even lengths on both sides of every limb and size boundary.
std::string random_hex(std::mt19937 &gen, size_t ndig) {
    // About half the 16-bit digits come from the six edge patterns and the rest are random. The
    // leading '1' makes the top 16-bit digit exactly 1, so a value has exactly ndig digits and is
    // never zero. About half the values get a minus sign.
    static const char *const picks[] = {"0000", "ffff", "8000", "7fff", "0001", "fffe"};
    std::string hex = "1"; // the top digit is never 0
    for (size_t i = 1; i < ndig; ++i) {
        if (gen() % 2 == 0) {
            hex += picks[gen() % 6];
        } else {
            char buf[5];
            snprintf(buf, sizeof(buf), "%04x", (unsigned)(gen() & 0xFFFF));
            hex += buf;
        }
    }
    if (gen() % 2 == 0) {
        hex = "-" + hex;
    }
    return hex;
}

TEST_F(Mpz, RandomOperandsKeepTheIdentities) {
    std::mt19937 gen(1207);
    // The sizes straddle 16, 32 and 64 digits and their neighbours. Since random_hex never yields
    // zero, every b is a valid divisor.
    const size_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 32, 33, 34, 63, 64, 65, 66, 67, 130};
    for (int round = 0; round < 400; ++round) {
        size_t la = sizes[gen() % std::size(sizes)];
        size_t lb = sizes[gen() % std::size(sizes)];
        std::string ha = random_hex(gen, la), hb = random_hex(gen, lb);
        SCOPED_TRACE(ha + " op " + hb);
        Z a(ha.c_str()), b(hb.c_str());
        // floor division, all three ways of asking for it
        Z q, r, q_only, r_only;
        mpz_divmod_inpl(&q, &r, a.get(), b.get());
        expect_floor_division(a, b, q, r);
        mpz_divmod_inpl(&q_only, nullptr, a.get(), b.get());
        mpz_divmod_inpl(nullptr, &r_only, a.get(), b.get());
        EXPECT_EQ(mpz_cmp(q_only.get(), q.get()), 0);
        EXPECT_EQ(mpz_cmp(r_only.get(), r.get()), 0);
        // (a + b) - b == a and (a - b) + b == a
        Z s, back;
        mpz_add_inpl(&s, a.get(), b.get());
        mpz_sub_inpl(&back, s.get(), b.get());
        EXPECT_EQ(mpz_cmp(back.get(), a.get()), 0);
        mpz_sub_inpl(&s, a.get(), b.get());
        mpz_add_inpl(&back, s.get(), b.get());
        EXPECT_EQ(mpz_cmp(back.get(), a.get()), 0);
        // (a * b) // b == a exactly
        Z p, pq, pr;
        mpz_mul_inpl(&p, a.get(), b.get());
        // Dividing the product by b must give a back, with no remainder.
        mpz_divmod_inpl(&pq, &pr, p.get(), b.get());
        EXPECT_EQ(mpz_cmp(pq.get(), a.get()), 0);
        EXPECT_TRUE(mpz_is_zero(pr.get()));
        // decimal text reads back as the same value
        std::string dec = a.str(10);
        bool neg = dec[0] == '-';
        Z parsed;
        // Adding the bool neg skips the minus sign, which mpz_set_from_str does not read.
        mpz_set_from_str(&parsed, dec.c_str() + neg, dec.size() - neg, neg, 10);
        EXPECT_EQ(mpz_cmp(parsed.get(), a.get()), 0) << dec;
    }
}

TEST_F(Mpz, ShortQuotientsFromTheTopLimbs) {
    // a = q v + r with q of at most a limb or just above, and remainders at the edges: 0, 1, v - 1,
    // a few units of the limbs that the quotient-only division reads, and random ones. The
    // quotient alone is decided from the top limbs when the remainder is large enough and by a
    // pass over the operands otherwise; both must agree with the full division for every sign.
    std::mt19937 gen(31337);
    const char *const quotients[] = {"0",    "1",        "2",        "9",         "ffff",     "10000",
                                     "7fff", "ffffffff", "fffffffe", "100000000", "100000001"};
    const size_t divisor_digits[] = {3, 4, 5, 6, 7, 8, 9, 12, 17, 40};
    for (size_t vd : divisor_digits) {
        for (const char *qhex : quotients) {
            for (int rkind = 0; rkind < 6; ++rkind) {
                std::string vhex = random_hex(gen, vd);
                // The divisor is kept positive here; the sign loop below adds the negative cases.
                if (vhex[0] == '-') {
                    vhex.erase(0, 1);
                }
                Z v(vhex.c_str()), q(qhex), r;
                switch (rkind) {
                    case 0:
                        break;
                    case 1:
                        mpz_set_from_int(&r, 1);
                        break;
                    case 2: { // v - 1
                        Z one;
                        mpz_set_from_int(&one, 1);
                        mpz_sub_inpl(&r, v.get(), one.get());
                        break;
                    }
                    case 3: // below the two limbs the top-limb test leaves out
                        // This builds a value below 5 * 2^32, then reduces it below v with a
                        // division that asks only for the remainder.
                        mpz_set_from_ll(&r, (long long)(gen() % 5) << 32 | gen(), true);
                        mpz_divmod_inpl(nullptr, &r, r.get(), v.get()); // short divisors
                        break;
                    case 4: { // v shifted down: a small value in the digits the test reads
                        // vd is at least 3, so the shift covers 1 to vd - 1 whole digits. Since
                        // v's top digit is 1, r stays at least 1 and below v.
                        size_t shift = 16 * (1 + gen() % (vd - 1));
                        mpz_shr_inpl(&r, v.get(), shift);
                        break;
                    }
                    default: { // random below v
                        std::string rhex = random_hex(gen, vd);
                        if (rhex[0] == '-') {
                            rhex.erase(0, 1);
                        }
                        r.set_hex(rhex.c_str());
                        mpz_divmod_inpl(nullptr, &r, r.get(), v.get());
                        break;
                    }
                }
                // With 0 <= r < v, q is the floor quotient of a = q * v + r when both signs are
                // positive, which signs == 0 checks against q directly.
                Z a;
                mpz_mul_inpl(&a, q.get(), v.get());
                mpz_add_inpl(&a, a.get(), r.get());
                for (int signs = 0; signs < 4; ++signs) {
                    Z sa, sv;
                    // Fresh copies for each sign combination keep a and v intact for the next one.
                    mpz_set(&sa, a.get());
                    mpz_set(&sv, v.get());
                    if (signs & 1) {
                        mpz_neg_inpl(&sa, sa.get());
                    }
                    if (signs & 2) {
                        mpz_neg_inpl(&sv, sv.get());
                    }
                    SCOPED_TRACE(sa.str() + " // " + sv.str());
                    Z fq, fr, q_only;
                    mpz_divmod_inpl(&fq, &fr, sa.get(), sv.get());
                    expect_floor_division(sa, sv, fq, fr);
                    mpz_divmod_inpl(&q_only, nullptr, sa.get(), sv.get());
                    EXPECT_EQ(mpz_cmp(q_only.get(), fq.get()), 0);
                    expect_normal(q_only.get(), "quo");
                    if (signs == 0) {
                        EXPECT_EQ(mpz_cmp(q_only.get(), q.get()), 0);
                    }
                }
            }
        }
    }
}

TEST_F(Mpz, OneLimbDivisors) {
    // Divisors of one limb, with and without their top bit, of one or two digits, over dividends
    // of every length up to many limbs, with the quotient written over the dividend too.
    std::mt19937 gen(2718);
    // The divisors cover the 16-bit and 32-bit edges: with and without the top bit, fitting in one
    // digit (up to 0xFFFF) or needing two.
    const uint32_t divisors[] = {1,           2,           3,           7,        10,         1000003,
                                 1000000000,  0xFFFF,      0x10000,     0x10001,  0x7FFFFFFF, 0x80000000u,
                                 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 998244353};
    const size_t lengths[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 15, 16, 17, 33, 100, 257};
    for (uint32_t d : divisors) {
        for (size_t len : lengths) {
            for (int round = 0; round < 3; ++round) {
                std::string hex = random_hex(gen, len);
                char dhex[16];
                // The divisor is printed as hex so Z can parse it; 16 characters hold any 32-bit
                // value with its terminator.
                snprintf(dhex, sizeof(dhex), "%x", d);
                SCOPED_TRACE(hex + " divmod " + dhex);
                Z a(hex.c_str()), b(dhex), q, r;
                mpz_divmod_inpl(&q, &r, a.get(), b.get());
                expect_floor_division(a, b, q, r);
                // the quotient written over the dividend, and the remainder alone
                Z inplace(hex.c_str()), r_only;
                // Only the quotient is asked for, and it is written over the dividend.
                mpz_divmod_inpl(&inplace, nullptr, inplace.get(), b.get());
                EXPECT_EQ(mpz_cmp(inplace.get(), q.get()), 0);
                mpz_divmod_inpl(nullptr, &r_only, a.get(), b.get());
                EXPECT_EQ(mpz_cmp(r_only.get(), r.get()), 0);
            }
        }
    }
}

TEST_F(Mpz, LongMultiplicationLetsBackgroundWorkRun) {
    // The hook is a plain function pointer, so the lambda captures nothing and counts through a
    // static instead.
    static int calls;
    calls = 0;
    mpz_background_hook = [] { ++calls; };
    Z a("123456789abcdef0123456789"), b("fedcba987654"); // 7 digits by 3 digits
    Z r;
    mpz_mul_inpl(&r, a.get(), b.get());
    // The hook is cleared right after the multiplication, so no later code calls back into this
    // test's counter.
    mpz_background_hook = nullptr;
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(r.str(), "121fa00ad77d7092d9643346938cc93d71ef4");
}

} // namespace
