// The limb runs under big-integer arithmetic checked against digit-by-digit schoolbook loops.

#include "py/mpz_limbs.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Digits = std::vector<mpz_dig_t>;

// 16-bit digits of a run of nl limbs: random, or runs of 0xFFFF and 0x0000 that make every carry
// travel far.
Digits make_digits(std::mt19937 &gen, size_t ndig) {
    // Checks the limb-run primitives under big-integer arithmetic against reference loops that
    // work one 16-bit digit at a time. A run of nl limbs spans 2 * nl digits. make_digits fills
    // the operands, and ref_add, ref_sub and ref_mul compute the expected digits along with the
    // returned carry, borrow or top limb. Each test calls a primitive on pointers offset by zero
    // or one digit, then compares both its return value and the run it wrote. This is repeated
    // with the destination equal to a source.
    Digits d(ndig);
    // The pattern is picked once per array, so a whole run is either random, all 0xFFFF, mostly
    // 0xFFFF, or a mix of 0 and 0xFFFF.
    int style = (int)(gen() % 4);
    for (auto &x : d) {
        switch (style) {
            case 0:
                x = (mpz_dig_t)gen();
                break;
            case 1:
                x = 0xFFFF;
                break;
            case 2:
                // About one digit in eight is random, which cuts the 0xFFFF chain at a random
                // point.
                x = gen() % 8 == 0 ? (mpz_dig_t)gen() : 0xFFFF;
                break;
            default:
                x = gen() % 2 == 0 ? 0 : 0xFFFF;
                break;
        }
    }
    return d;
}

// The same operations one 16-bit digit at a time, with carries and borrows kept apart.
uint32_t ref_add(Digits &out, const Digits &a, const Digits &b, uint32_t carry) {
    // Digit i of a and b is read before out[i] is written, so out may be one of the inputs, as
    // ref_mul relies on. With a carry in of 0 or 1, t stays at most 0x1FFFF, so the carry out
    // stays 0 or 1.
    for (size_t i = 0; i < a.size(); ++i) {
        uint32_t t = (uint32_t)a[i] + b[i] + carry;
        out[i] = (mpz_dig_t)t;
        carry = t >> 16;
    }
    return carry;
}

uint32_t ref_sub(Digits &out, const Digits &a, const Digits &b, uint32_t borrow) {
    for (size_t i = 0; i < a.size(); ++i) {
        // A negative t gets 2^16 added back: 0 - 1 with no borrow in gives t = -1, then borrow 1
        // and digit 0xFFFF.
        int32_t t = (int32_t)a[i] - b[i] - (int32_t)borrow;
        borrow = t < 0;
        out[i] = (mpz_dig_t)(t + (borrow << 16));
    }
    return borrow;
}

// out + sign * (a * m + carry) over a.size() digits, the top limb that leaves the run returned as
// its magnitude (sign 0: out is replaced; 1: added; -1: subtracted).
uint32_t ref_mul(Digits &out, const Digits &a, uint32_t m, uint32_t carry, int sign) {
    // a * m + carry as digits, two digits longer than a
    Digits p(a.size() + 2, 0);
    // mhi weighs one digit more than mlo, so digit i collects a[i] * mlo plus a[i - 1] * mhi. Two
    // such products plus the carry can pass 2^32, hence the 64-bit t and c.
    uint32_t mlo = m & 0xFFFF, mhi = m >> 16;
    uint64_t c = carry;
    // a * m + carry stays below 2^(16 * a.size() + 32), so two extra digits hold all of it.
    for (size_t i = 0; i < a.size() + 2; ++i) {
        uint64_t t = c;
        if (i < a.size()) {
            t += (uint64_t)a[i] * mlo;
        }
        if (i >= 1 && i - 1 < a.size()) {
            t += (uint64_t)a[i - 1] * mhi;
        }
        p[i] = (mpz_dig_t)t;
        c = t >> 16;
    }
    // For an empty run, p is just the carry split in two, so top equals the carry in: a zero-limb
    // limbs_mul_1 has to return cin unchanged.
    uint32_t top = p[a.size()] | ((uint32_t)p[a.size() + 1] << 16);
    Digits low(p.begin(), p.begin() + (long)a.size());
    if (sign == 0) {
        out = low;
        return top;
    }
    if (sign > 0) {
        return top + ref_add(out, out, low, 0); // the run's sum fits a limb above it
    }
    // The borrow is added to top, giving the whole amount the run owes the limb above it.
    return top + ref_sub(out, out, low, 0);
}

// The counts include 0, where only the carry passes through, and odd and larger ones. The
// multipliers cover 0, 1, both 16-bit digit edges, the top bit and the largest limb.
const size_t kLimbCounts[] = {0, 1, 2, 3, 4, 7, 8, 31, 64, 129};
const uint32_t kMultipliers[] = {0, 1, 2, 10, 0xFFFF, 0x10000, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};

TEST(MpzLimbs, AddAndSubtractRunsMatchDigitLoops) {
    std::mt19937 gen(4242);
    for (size_t nl : kLimbCounts) {
        for (int round = 0; round < 40; ++round) {
            // offset 1 puts every limb across a pair boundary of the underlying array
            size_t off = gen() % 2;
            Digits a = make_digits(gen, 2 * nl + off), b = make_digits(gen, 2 * nl + off);
            Digits a_run(a.begin() + (long)off, a.end()), b_run(b.begin() + (long)off, b.end());
            uint32_t cin = gen() % 2;
            SCOPED_TRACE(testing::Message() << "limbs " << nl << " offset " << off << " carry " << cin);

            Digits want(2 * nl);
            uint32_t want_c = ref_add(want, a_run, b_run, cin);
            Digits out(2 * nl + off);
            EXPECT_EQ(limbs_add_n(out.data() + off, a.data() + off, b.data() + off, nl, cin), want_c);
            EXPECT_EQ(Digits(out.begin() + (long)off, out.end()), want);
            // in place over either operand
            Digits x = a;
            EXPECT_EQ(limbs_add_n(x.data() + off, x.data() + off, b.data() + off, nl, cin), want_c);
            EXPECT_EQ(Digits(x.begin() + (long)off, x.end()), want);
            x = b;
            EXPECT_EQ(limbs_add_n(x.data() + off, a.data() + off, x.data() + off, nl, cin), want_c);
            EXPECT_EQ(Digits(x.begin() + (long)off, x.end()), want);

            want_c = ref_sub(want, a_run, b_run, cin);
            EXPECT_EQ(limbs_sub_n(out.data() + off, a.data() + off, b.data() + off, nl, cin), want_c);
            EXPECT_EQ(Digits(out.begin() + (long)off, out.end()), want);
            x = a;
            EXPECT_EQ(limbs_sub_n(x.data() + off, x.data() + off, b.data() + off, nl, cin), want_c);
            EXPECT_EQ(Digits(x.begin() + (long)off, x.end()), want);
            x = b;
            EXPECT_EQ(limbs_sub_n(x.data() + off, a.data() + off, x.data() + off, nl, cin), want_c);
            EXPECT_EQ(Digits(x.begin() + (long)off, x.end()), want);
        }
    }
}

TEST(MpzLimbs, MultiplyRunsMatchDigitLoops) {
    std::mt19937 gen(77);
    for (size_t nl : kLimbCounts) {
        for (uint32_t m : kMultipliers) {
            for (int round = 0; round < 6; ++round) {
                size_t off = gen() % 2;
                Digits a = make_digits(gen, 2 * nl + off), o = make_digits(gen, 2 * nl + off);
                Digits a_run(a.begin() + (long)off, a.end()), o_run(o.begin() + (long)off, o.end());
                // Every third round uses the largest carry in, 0xFFFFFFFF, which drives the
                // returned top limb to its limit.
                uint32_t cin = round % 3 == 0 ? 0xFFFFFFFFu : (uint32_t)gen();
                SCOPED_TRACE(testing::Message() << "limbs " << nl << " m " << m << " offset " << off);

                Digits want = o_run;
                uint32_t want_c = ref_mul(want, a_run, m, cin, 0);
                // out starts as random digits, which shows that limbs_mul_1 replaces the run
                // rather than adding to it.
                Digits out = o;
                EXPECT_EQ(limbs_mul_1(out.data() + off, a.data() + off, nl, m, cin), want_c);
                EXPECT_EQ(Digits(out.begin() + (long)off, out.end()), want);
                Digits x = a; // in place
                EXPECT_EQ(limbs_mul_1(x.data() + off, x.data() + off, nl, m, cin), want_c);
                EXPECT_EQ(Digits(x.begin() + (long)off, x.end()), want);

                want = o_run;
                // limbs_addmul_1 and limbs_submul_1 take no carry in. The reference adds or
                // subtracts a * m and returns the limb carried or borrowed out of the run.
                want_c = ref_mul(want, a_run, m, 0, 1);
                out = o;
                EXPECT_EQ(limbs_addmul_1(out.data() + off, a.data() + off, nl, m), want_c);
                EXPECT_EQ(Digits(out.begin() + (long)off, out.end()), want);

                want = o_run;
                want_c = ref_mul(want, a_run, m, 0, -1);
                out = o;
                EXPECT_EQ(limbs_submul_1(out.data() + off, a.data() + off, nl, m), want_c);
                EXPECT_EQ(Digits(out.begin() + (long)off, out.end()), want);
            }
        }
    }
}

} // namespace
