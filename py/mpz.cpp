// Arbitrary-precision integer arithmetic over 16-bit digits (see mpz.h for the representation).
//
// The digit-array routines (dig_*) work on raw magnitudes and never allocate; the mpz_* functions
// size their destination first and then call them. A destination may be one of the operands: every
// routine either walks the digits in an order that reads each digit before it is overwritten, or
// works on a copy (noted where it does).

#include "py/mpz.h"
#include "py/mpz_alloc.h"
#include "py/mpz_limbs.h"

#include <assert.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

void (*mpz_background_hook)(void) = nullptr;

// ---- Digit arrays ----

static size_t dig_normalise(const mpz_dig_t *d, size_t len) {
    while (len > 0 && d[len - 1] == 0) {
        --len;
    }
    return len;
}

static int dig_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    for (size_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

static unsigned dig_bits(mpz_dig_t d) {
    return d == 0 ? 0 : 32 - __builtin_clz(d);
}

// ---- 32-bit limbs ----
//
// Digits are stored 16 bits at a time, but the inner loops take two adjacent digits as one 32-bit
// limb (mpz_limbs.h) and carry in 64-bit words: half the steps of a digit-by-digit loop. A limb may
// start at an odd digit.

// (hi * 2^32 + lo) / d and its remainder; hi < d, so the quotient fits a limb.
static inline uint32_t limb_div(uint32_t hi, uint32_t lo, uint32_t d, uint32_t *rem) {
#if defined(__i386__) || defined(__x86_64__)
    uint32_t q, r;
    __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
    *rem = r;
    return q;
#else
    uint64_t n = ((uint64_t)hi << 32) | lo;
    uint32_t q = (uint32_t)(n / d);
    *rem = (uint32_t)(n - (uint64_t)q * d);
    return q;
#endif
}

// Limb k of a magnitude of alen digits (zero beyond its top).
static inline uint32_t dig_limb_at(const mpz_dig_t *a, size_t alen, size_t k) {
    size_t i = 2 * k;
    return i + 1 < alen ? limb_get(a + i) : i < alen ? a[i] : 0;
}

// q := a / d over a's (alen + 1) / 2 limbs, written as whole limbs (q may be a, and needs room for
// an even number of digits); returns a % d. One machine division per limb.
static uint32_t limbs_divrem_1(mpz_dig_t *q, const mpz_dig_t *a, size_t alen, uint32_t d) {
    uint32_t r = 0;
    for (size_t k = (alen + 1) / 2; k-- > 0;) {
        // limb k of a is read before limb k of q (which may be the same) is written
        limb_set(q + 2 * k, limb_div(r, dig_limb_at(a, alen, k), d, &r));
    }
    return r;
}

// out := a + b over n digits each, plus carry_in; returns the carry out. out may be a or b.
static uint32_t dig_add_n(mpz_dig_t *out, const mpz_dig_t *a, const mpz_dig_t *b, size_t n, uint32_t carry_in) {
    uint32_t carry = limbs_add_n(out, a, b, n / 2, carry_in);
    if (n & 1) {
        size_t i = n - 1;
        carry += (uint32_t)a[i] + b[i];
        out[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    return carry;
}

// out := a - b over n digits each, less borrow_in; returns the borrow out. out may be a or b.
static uint32_t dig_sub_n(mpz_dig_t *out, const mpz_dig_t *a, const mpz_dig_t *b, size_t n, uint32_t borrow_in) {
    uint32_t borrow = limbs_sub_n(out, a, b, n / 2, borrow_in);
    if (n & 1) {
        size_t i = n - 1;
        uint32_t t = (uint32_t)a[i] - b[i] - borrow;
        out[i] = (mpz_dig_t)t;
        borrow = (t >> MPZ_DIG_SIZE) & 1;
    }
    return borrow;
}

// out := a + carry over n digits; returns the carry out. Stops early once the carry is spent
// when out is a (the rest is already in place), else copies the rest.
static uint32_t dig_add_carry(mpz_dig_t *out, const mpz_dig_t *a, size_t n, uint32_t carry) {
    size_t i = 0;
    for (; carry != 0 && i < n; ++i) {
        uint32_t t = (uint32_t)a[i] + carry;
        out[i] = (mpz_dig_t)t;
        carry = t >> MPZ_DIG_SIZE;
    }
    if (out != a && i < n) {
        memcpy(out + i, a + i, (n - i) * sizeof(mpz_dig_t));
    }
    return carry;
}

// out := a - borrow over n digits; returns the borrow out. Like dig_add_carry.
static uint32_t dig_sub_borrow(mpz_dig_t *out, const mpz_dig_t *a, size_t n, uint32_t borrow) {
    size_t i = 0;
    for (; borrow != 0 && i < n; ++i) {
        uint32_t t = (uint32_t)a[i] - borrow;
        out[i] = (mpz_dig_t)t;
        borrow = (t >> MPZ_DIG_SIZE) & 1;
    }
    if (out != a && i < n) {
        memcpy(out + i, a + i, (n - i) * sizeof(mpz_dig_t));
    }
    return borrow;
}

// out := a + b with alen >= blen; out has room for alen + 1 digits.
static size_t dig_add(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    uint32_t carry = dig_add_n(out, a, b, blen, 0);
    carry = dig_add_carry(out + blen, a + blen, alen - blen, carry);
    if (carry != 0) {
        out[alen++] = (mpz_dig_t)carry;
    }
    return alen;
}

// out := a - b with a >= b.
static size_t dig_sub(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    uint32_t borrow = dig_sub_n(out, a, b, blen, 0);
    borrow = dig_sub_borrow(out + blen, a + blen, alen - blen, borrow);
    assert(borrow == 0);
    (void)borrow;
    return dig_normalise(out, alen);
}

// out := a * b (schoolbook); out holds alen + blen zeroed digits and overlaps neither operand. The
// digits are taken two at a time, as 32-bit words multiplied into 64 bits: a quarter of the steps
// of a digit-by-digit product. Background work gets a turn once per digit of b: b should be the
// shorter operand.
static size_t dig_mul(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    size_t out_len = alen + blen;
    size_t a_words = alen / 2; // whole words of a; an odd top digit is a word of its own
    for (size_t j = 0; j < blen; j += 2) {
        uint64_t m = j + 1 < blen ? limb_get(b + j) : b[j];
        mpz_dig_t *o = out + j;
        if (m != 0) {
            uint64_t carry = limbs_addmul_1(o, a, a_words, (uint32_t)m);
            size_t k = 2 * a_words; // the next digit of o to receive the carry
            if (alen & 1) {
                uint64_t t = (uint64_t)a[alen - 1] * m + limb_get(o + k) + carry;
                limb_set(o + k, (uint32_t)t);
                carry = t >> 32;
                k += 2;
            }
            // The running sum never exceeds the product, so whatever lies beyond out_len is 0.
            for (; carry != 0; k++) {
                assert(j + k < out_len);
                carry += o[k];
                o[k] = (mpz_dig_t)carry;
                carry >>= MPZ_DIG_SIZE;
            }
        }
        if (mpz_background_hook != nullptr) {
            mpz_background_hook();
            if (j + 1 < blen) {
                mpz_background_hook();
            }
        }
    }
    return dig_normalise(out, out_len);
}

// out := a * m for a multiplier of one limb, written over out's alen + 2 digits (alen + 1 when m
// is below 2^16, which is all the product can need). out may be a.
static size_t dig_mul_limb(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, uint32_t m) {
    uint64_t carry = limbs_mul_1(out, a, alen / 2, m, 0);
    size_t i = alen & ~(size_t)1;
    if (i < alen) {
        carry += (uint64_t)a[i] * m;
        out[i++] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    out[i++] = (mpz_dig_t)carry;
    if (m > MPZ_DIG_MASK) {
        out[i++] = (mpz_dig_t)(carry >> MPZ_DIG_SIZE);
    }
    if (mpz_background_hook != nullptr) {
        mpz_background_hook(); // a turn per multiplier digit, as in the long product
        if (m > MPZ_DIG_MASK) {
            mpz_background_hook();
        }
    }
    return dig_normalise(out, i);
}

// Operands of at least this many digits multiply by splitting (Karatsuba): three half-size
// products instead of four. Below it the schoolbook loop is faster.
#define MPZ_KARATSUBA_MIN_DIG (64)

// x += y over x's xlen digits (the sum fits them); y has ylen <= xlen digits.
static void dig_add_into(mpz_dig_t *x, size_t xlen, const mpz_dig_t *y, size_t ylen) {
    uint32_t carry = dig_add_n(x, x, y, ylen, 0);
    carry = dig_add_carry(x + ylen, x + ylen, xlen - ylen, carry);
    assert(carry == 0);
    (void)carry;
}

// x -= y over x's xlen digits (x >= y); y has ylen <= xlen digits.
static void dig_sub_from(mpz_dig_t *x, size_t xlen, const mpz_dig_t *y, size_t ylen) {
    uint32_t borrow = dig_sub_n(x, x, y, ylen, 0);
    borrow = dig_sub_borrow(x + ylen, x + ylen, xlen - ylen, borrow);
    assert(borrow == 0);
    (void)borrow;
}

// Scratch digits that dig_mul_split needs for operands of at most n digits.
static size_t dig_mul_scratch(size_t n) {
    size_t need = 0;
    while (n >= MPZ_KARATSUBA_MIN_DIG) {
        size_t h = n - n / 2;
        need += 4 * (h + 1);
        n = h + 1;
    }
    return need;
}

// out := a * b with alen >= blen; out holds alen + blen digits (any content) and overlaps neither
// operand. Operands need not be normalised. `scratch` holds dig_mul_scratch(alen) digits.
static void dig_mul_split(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen,
                          mpz_dig_t *scratch) {
    size_t m = alen / 2;
    if (blen < MPZ_KARATSUBA_MIN_DIG) {
        memset(out, 0, (alen + blen) * sizeof(mpz_dig_t));
        dig_mul(out, a, alen, b, blen);
        return;
    }
    if (blen <= m) {
        // Unbalanced: b times slices of a as long as b, each added in at its place.
        memset(out, 0, (alen + blen) * sizeof(mpz_dig_t));
        mpz_dig_t *part = scratch;
        for (size_t lo = 0; lo < alen; lo += blen) {
            size_t n = alen - lo < blen ? alen - lo : blen;
            if (n >= blen) {
                dig_mul_split(part, a + lo, n, b, blen, scratch + 2 * blen);
            } else {
                dig_mul_split(part, b, blen, a + lo, n, scratch + 2 * blen);
            }
            dig_add_into(out + lo, alen + blen - lo, part, n + blen);
        }
        return;
    }
    // a = a1 B^m + a0, b = b1 B^m + b0 (B = 2^16; b1 is not empty since blen > m):
    // a b = a1 b1 B^2m + ((a0 + a1)(b0 + b1) - a0 b0 - a1 b1) B^m + a0 b0
    size_t h = alen - m;  // a1's digits, at least m
    size_t bh = blen - m; // b1's digits, at most h
    mpz_dig_t *sa = scratch;
    mpz_dig_t *sb = sa + h + 1;
    mpz_dig_t *mid = sb + h + 1;
    mpz_dig_t *rest = mid + 2 * (h + 1);
    memcpy(sa, a + m, h * sizeof(mpz_dig_t));
    sa[h] = 0;
    dig_add_into(sa, h + 1, a, m);
    memset(sb, 0, (h + 1) * sizeof(mpz_dig_t));
    memcpy(sb, b + m, bh * sizeof(mpz_dig_t));
    dig_add_into(sb, h + 1, b, m);
    dig_mul_split(mid, sa, h + 1, sb, h + 1, rest);
    dig_mul_split(out, a, m, b, m, rest);
    dig_mul_split(out + 2 * m, a + m, h, b + m, bh, rest);
    dig_sub_from(mid, 2 * (h + 1), out, 2 * m);
    dig_sub_from(mid, 2 * (h + 1), out + 2 * m, h + bh);
    // The middle term is below B^(h + bh + 1) and fits what lies above B^m.
    size_t mid_len = dig_normalise(mid, 2 * (h + 1));
    dig_add_into(out + m, alen + blen - m, mid, mid_len);
}

// out := a << n; out has room for alen + n / 16 + 1 digits. Walks down, so out may be a.
static size_t dig_shl(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, size_t n) {
    size_t nd = n / MPZ_DIG_SIZE;
    unsigned nb = n % MPZ_DIG_SIZE;
    if (nb == 0) {
        for (size_t i = alen; i-- > 0;) {
            out[i + nd] = a[i];
        }
        out[alen + nd] = 0;
    } else {
        out[alen + nd] = (mpz_dig_t)(a[alen - 1] >> (MPZ_DIG_SIZE - nb));
        for (size_t i = alen - 1; i > 0; --i) {
            out[i + nd] = (mpz_dig_t)((a[i] << nb) | (a[i - 1] >> (MPZ_DIG_SIZE - nb)));
        }
        out[nd] = (mpz_dig_t)(a[0] << nb);
    }
    memset(out, 0, nd * sizeof(mpz_dig_t));
    return dig_normalise(out, alen + nd + 1);
}

// out := a >> n (magnitude, truncating). Walks up, so out may be a.
static size_t dig_shr(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, size_t n) {
    size_t nd = n / MPZ_DIG_SIZE;
    unsigned nb = n % MPZ_DIG_SIZE;
    if (nd >= alen) {
        return 0;
    }
    size_t olen = alen - nd;
    for (size_t i = 0; i < olen; ++i) {
        mpz_dbl_dig_t d = a[i + nd];
        if (i + nd + 1 < alen) {
            d |= (mpz_dbl_dig_t)a[i + nd + 1] << MPZ_DIG_SIZE;
        }
        out[i] = (mpz_dig_t)(d >> nb);
    }
    return dig_normalise(out, olen);
}

// True when any of the low n bits of a is set.
static bool dig_any_low_bits(const mpz_dig_t *a, size_t alen, size_t n) {
    size_t nd = n / MPZ_DIG_SIZE;
    for (size_t i = 0; i < nd && i < alen; ++i) {
        if (a[i] != 0) {
            return true;
        }
    }
    unsigned nb = n % MPZ_DIG_SIZE;
    return nd < alen && nb != 0 && (a[nd] & ((1u << nb) - 1)) != 0;
}

// Adds 1 to the magnitude in place; d has room for len + 1 digits.
static size_t dig_increment(mpz_dig_t *d, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (++d[i] != 0) {
            return len;
        }
    }
    d[len] = 1;
    return len + 1;
}

// ---- Storage ----

// Makes room for `need` digits, keeping the value. Heap digits are reallocated to exactly what is
// needed (at least 2); fixed digits must already be large enough.
static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < 2) {
        need = 2;
    }
    if (need > z->alloc) {
        assert(!z->fixed_dig && "a fixed-digit value cannot grow");
        assert(need < (1u << 30) && "digit count beyond the alloc field");
        z->dig = mpz_dig_renew(z->dig, z->alloc, need);
        z->alloc = need;
    }
}

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, int32_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, int32_t val) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z->dig != nullptr && !z->fixed_dig) {
        mpz_dig_del(z->dig, z->alloc);
        z->dig = nullptr;
        z->alloc = 0;
    }
    z->len = 0;
    z->neg = 0;
}

static void mpz_init_copy(mpz_t *z, const mpz_t *src) {
    mpz_init_zero(z);
    mpz_set(z, src);
}

// ---- Setting ----

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    if (src->len != 0) {
        memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t)); // a zero may have no digits at all
    }
    dest->len = src->len;
    dest->neg = src->neg;
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    bool neg = is_signed && val < 0;
    uint64_t mag = neg ? 0 - (uint64_t)val : (uint64_t)val;
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_LL);
    // two 32-bit halves: shifts of 64-bit words by a variable count are slow on this machine
    uint32_t lo = (uint32_t)mag;
    uint32_t hi = (uint32_t)(mag >> 32);
    limb_set(z->dig, lo);
    limb_set(z->dig + 2, hi);
    z->len = hi != 0 ? (hi > MPZ_DIG_MASK ? 4 : 3) : lo != 0 ? (lo > MPZ_DIG_MASK ? 2 : 1) : 0;
    z->neg = neg;
}

void mpz_set_from_int(mpz_t *z, int32_t val) {
    uint32_t mag = val < 0 ? 0u - (uint32_t)val : (uint32_t)val;
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
    size_t len = 0;
    while (mag != 0) {
        z->dig[len++] = (mpz_dig_t)mag;
        mag >>= MPZ_DIG_SIZE;
    }
    z->len = len;
    z->neg = val < 0;
}

void mpz_set_from_float(mpz_t *z, float f) {
    assert(isfinite(f));
    if (fabsf(f) < (float)(1 << 29)) {
        // fast path: the truncated value fits a machine word
        mpz_set_from_int(z, (int32_t)f);
        return;
    }
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    int exp = (int)((bits >> 23) & 0xFF) - 127; // at least 29 here
    uint32_t mant = (bits & 0x7FFFFF) | 0x800000;
    mpz_set_from_int(z, (int32_t)mant);
    mpz_shl_inpl(z, z, (size_t)(exp - 23));
    z->neg = (bits >> 31) != 0;
}

static int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c |= 0x20;
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 99;
}

static void str_chunk(unsigned base, uint32_t *chunk, unsigned *ndigits);

// d := d * m + a over len digits (the result fits the room behind them); returns the new length.
static size_t dig_mul_add_small(mpz_dig_t *d, size_t len, uint32_t m, uint32_t a) {
    uint64_t carry = a;
    for (size_t k = 0; k < len; ++k) {
        carry += (uint64_t)d[k] * m;
        d[k] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    while (carry != 0) {
        d[len++] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    return len;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    assert(base >= 2 && base <= 36);
    // Every digit adds at most 6 bits; size the destination once.
    mpz_need_dig(z, len * 6 / MPZ_DIG_SIZE + 1);
    // Text digits are gathered into chunks of as many as fit a limb (nine decimal ones), and each
    // chunk is taken into the value with one pass over its digits.
    uint32_t chunk_mul;
    unsigned chunk_digits;
    str_chunk(base, &chunk_mul, &chunk_digits);
    size_t zlen = 0;
    size_t i = 0;
    uint32_t acc = 0;
    uint32_t mul = 1;
    unsigned n = 0;
    for (; i < len; ++i) {
        if (str[i] == '_') {
            continue;
        }
        unsigned d = (unsigned)digit_value(str[i]);
        if (d >= base) {
            break;
        }
        acc = acc * base + d;
        mul *= base;
        if (++n == chunk_digits) {
            zlen = dig_mul_add_small(z->dig, zlen, mul, acc);
            acc = 0;
            mul = 1;
            n = 0;
        }
    }
    if (n != 0) {
        zlen = dig_mul_add_small(z->dig, zlen, mul, acc);
    }
    z->len = zlen;
    z->neg = neg && zlen != 0;
    return i;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, bool is_signed, size_t len, const uint8_t *buf) {
    size_t ndig = (len + 1) / 2;
    mpz_need_dig(z, ndig + 1);
    memset(z->dig, 0, (ndig + 1) * sizeof(mpz_dig_t));
    bool negative = is_signed && len > 0 && (buf[big_endian ? 0 : len - 1] & 0x80) != 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = big_endian ? buf[len - 1 - i] : buf[i];
        if (negative) {
            b = (uint8_t)~b; // magnitude of a negative two's complement value: ~x + 1
        }
        z->dig[i / 2] |= (mpz_dig_t)(b << (8 * (i % 2)));
    }
    size_t zlen = dig_normalise(z->dig, ndig);
    if (negative) {
        zlen = dig_increment(z->dig, zlen);
    }
    z->len = zlen;
    z->neg = negative;
}

// ---- Queries ----

int mpz_sign(const mpz_t *z) {
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

int mpz_cmp(const mpz_t *a, const mpz_t *b) {
    if (a->neg != b->neg) {
        return a->neg ? -1 : 1;
    }
    int c = dig_cmp(a->dig, a->len, b->dig, b->len);
    return a->neg ? -c : c;
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return (z->len - 1) * MPZ_DIG_SIZE + dig_bits(z->dig[z->len - 1]);
}

int32_t mpz_hash(const mpz_t *z) {
    uint32_t h = 0;
    for (size_t i = z->len; i-- > 0;) {
        h = (h << MPZ_DIG_SIZE) + z->dig[i];
    }
    if (z->neg) {
        h = 0u - h;
    }
    return (int32_t)h;
}

// ---- Conversions ----

// The low 64 bits of the magnitude.
static uint64_t mpz_low_u64(const mpz_t *z) {
    const mpz_dig_t *d = z->dig;
    uint32_t lo, hi;
    switch (z->len) {
        case 0:
            return 0;
        case 1:
            return d[0];
        case 2:
            return limb_get(d);
        case 3:
            lo = limb_get(d);
            hi = d[2];
            break;
        default:
            lo = limb_get(d);
            hi = limb_get(d + 2);
            break;
    }
    return ((uint64_t)hi << 32) | lo;
}

bool mpz_as_int_checked(const mpz_t *z, int32_t *value) {
    if (z->len > 2) {
        return false;
    }
    uint32_t mag = (uint32_t)mpz_low_u64(z);
    if (z->neg) {
        if (mag > 0x80000000u) {
            return false;
        }
        *value = (int32_t)(0u - mag);
    } else {
        if (mag > 0x7FFFFFFFu) {
            return false;
        }
        *value = (int32_t)mag;
    }
    return true;
}

bool mpz_as_uint_checked(const mpz_t *z, uint32_t *value) {
    if (z->neg || z->len > 2) {
        return false;
    }
    *value = (uint32_t)mpz_low_u64(z);
    return true;
}

bool mpz_as_ll_checked(const mpz_t *z, int64_t *value) {
    if (z->len > 4) {
        return false;
    }
    uint64_t mag = mpz_low_u64(z);
    if (z->neg) {
        if (mag > 0x8000000000000000ull) {
            return false;
        }
        *value = (int64_t)(0 - mag);
    } else {
        if (mag > 0x7FFFFFFFFFFFFFFFull) {
            return false;
        }
        *value = (int64_t)mag;
    }
    return true;
}

uint32_t mpz_as_uint_truncated(const mpz_t *z) {
    uint32_t mag = (uint32_t)mpz_low_u64(z);
    return z->neg ? 0u - mag : mag;
}

// Bits [lo, lo + 32) of the magnitude.
static uint32_t mpz_extract_u32(const mpz_t *z, size_t lo) {
    uint64_t acc = 0;
    size_t d0 = lo / MPZ_DIG_SIZE;
    for (size_t k = 3; k-- > 0;) {
        size_t i = d0 + k;
        acc = (acc << MPZ_DIG_SIZE) | (i < z->len ? z->dig[i] : 0);
    }
    return (uint32_t)(acc >> (lo % MPZ_DIG_SIZE));
}

// The float nearest to (q + a little when `sticky`) * 2^e, ties to even, subnormals and overflow
// included: q is cut to the precision available at the value's exponent and rounded once.
static float round_to_float(uint32_t q, int e, bool sticky, bool neg) {
    float r;
    if (q == 0) {
        r = 0.0f;
    } else {
        int len = 32 - __builtin_clz(q);
        int top = e + len - 1; // floor(log2(value))
        int prec = top >= -126 ? 24 : 24 - (-126 - top);
        int drop = len - prec;
        if (drop > 0) {
            if (drop > 32) {
                q = 0; // far below the smallest subnormal: rounds to zero
                e += drop;
            } else {
                uint32_t rest = drop == 32 ? q : (q & ((1u << drop) - 1));
                uint32_t half = 1u << (drop - 1);
                q = drop == 32 ? 0 : q >> drop;
                e += drop;
                if (rest > half || (rest == half && (sticky || (q & 1)))) {
                    ++q;
                }
            }
        }
        r = ldexpf((float)q, e); // exact, or infinity past the float range
    }
    return neg ? -r : r;
}

float mpz_as_float(const mpz_t *z) {
    size_t bits = mpz_bit_length(z);
    if (bits <= 32) {
        return round_to_float((uint32_t)mpz_low_u64(z), 0, false, z->neg);
    }
    if (bits > 160) {
        return z->neg ? -INFINITY : INFINITY;
    }
    size_t lo = bits - 32;
    return round_to_float(mpz_extract_u32(z, lo), (int)lo, dig_any_low_bits(z->dig, z->len, lo), z->neg);
}

float mpz_true_divide_as_float(const mpz_t *a, const mpz_t *b) {
    assert(b->len != 0);
    bool neg = a->neg != b->neg;
    if (a->len == 0) {
        return neg ? -0.0f : 0.0f;
    }
    // Scale so that the quotient has 26 or 27 bits: two more than a float keeps, and a remainder
    // that tells whether anything was cut off.
    long k = (long)mpz_bit_length(b) - (long)mpz_bit_length(a) + 26;
    if (k > 300) {
        return neg ? -0.0f : 0.0f; // below half the smallest subnormal
    }
    if (k < -300) {
        return neg ? -INFINITY : INFINITY;
    }
    mpz_t num, den, quo, rem;
    mpz_init_zero(&num);
    mpz_init_zero(&den);
    mpz_init_zero(&quo);
    mpz_init_zero(&rem);
    mpz_abs_inpl(&num, a);
    mpz_abs_inpl(&den, b);
    if (k >= 0) {
        mpz_shl_inpl(&num, &num, (size_t)k);
    } else {
        mpz_shl_inpl(&den, &den, (size_t)-k);
    }
    mpz_divmod_inpl(&quo, &rem, &num, &den);
    uint32_t q = (uint32_t)mpz_low_u64(&quo);
    bool sticky = rem.len != 0;
    mpz_deinit(&num);
    mpz_deinit(&den);
    mpz_deinit(&quo);
    mpz_deinit(&rem);
    return round_to_float(q, (int)-k, sticky, neg);
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    size_t bits = mpz_bit_length(z);
    bool fits;
    if (len == 0) {
        fits = z->len == 0;
    } else if (!as_signed) {
        fits = !z->neg && bits <= 8 * len;
    } else if (!z->neg) {
        fits = bits <= 8 * len - 1;
    } else {
        // -2^(8 len - 1) is the most negative value that fits
        fits = bits <= 8 * len - 1 || (bits == 8 * len && !dig_any_low_bits(z->dig, z->len, bits - 1));
    }
    unsigned carry = 1;
    for (size_t i = 0; i < len; ++i) {
        size_t d = i / 2;
        unsigned b = d < z->len ? (z->dig[d] >> (8 * (i % 2))) & 0xFF : 0;
        if (z->neg) {
            b = (~b & 0xFF) + carry;
            carry = b >> 8;
            b &= 0xFF;
        }
        buf[big_endian ? len - 1 - i : i] = (uint8_t)b;
    }
    return fits;
}

// Largest power of base that fits a limb, and how many base digits it stands for.
static void str_chunk(unsigned base, uint32_t *chunk, unsigned *ndigits) {
    uint32_t c = base;
    unsigned n = 1;
    while ((uint64_t)c * base <= 0xFFFFFFFFu) {
        c *= base;
        ++n;
    }
    *chunk = c;
    *ndigits = n;
}

// Text building runs backwards (least significant digit first); these write one digit at s and
// put the separator in when a group is complete.
struct str_out {
    char *s;
    size_t emitted;
    unsigned group;
    char comma;
    char base_char;
};

static inline void str_put(str_out *o, unsigned d) {
    if (o->comma && o->emitted > 0 && o->emitted % o->group == 0) {
        *o->s++ = o->comma;
    }
    *o->s++ = (char)(d < 10 ? '0' + d : o->base_char + (d - 10));
    ++o->emitted;
}

// Emits the ndigits base digits of one chunk, or only its significant ones for the top chunk.
template <unsigned Base>
static void str_put_chunk(str_out *o, uint32_t rem, unsigned ndigits, unsigned base, bool top) {
    unsigned b = Base != 0 ? Base : base;
    for (unsigned k = 0; k < ndigits; ++k) {
        if (top && rem == 0) {
            break; // no leading zeros from the top chunk
        }
        str_put(o, rem % b);
        rem /= b;
    }
}

// The digits of a power-of-two base come straight from the bits, least significant first.
static void str_put_pow2(str_out *o, const mpz_t *z, unsigned bits_per_digit) {
    size_t nbits = mpz_bit_length(z);
    for (size_t pos = 0; pos < nbits; pos += bits_per_digit) {
        size_t i = pos / MPZ_DIG_SIZE;
        uint32_t w = z->dig[i];
        if (i + 1 < z->len) {
            w |= (uint32_t)z->dig[i + 1] << MPZ_DIG_SIZE;
        }
        str_put(o, (w >> (pos % MPZ_DIG_SIZE)) & ((1u << bits_per_digit) - 1));
    }
}

size_t mpz_as_str_size(const mpz_t *z, size_t base, const char *prefix, char comma) {
    assert(base >= 2 && base <= 36);
    unsigned log2_base = 31 - __builtin_clz((unsigned)base); // a digit carries at least this many bits
    size_t ndigits = mpz_bit_length(z) / log2_base + 1;
    size_t nsep = comma ? ndigits / (base == 10 ? 3 : 4) : 0;
    return ndigits + nsep + (prefix ? strlen(prefix) : 0) + 2; // sign and NUL
}

// Digits of the magnitude (len digits at dig) in base b, least significant first: exactly `width`
// digits (padded with zeros) when width is not 0, else without leading zeros. The limbs are divided
// down by the largest power of the base that fits a limb, in a copy (on the stack when small, else
// on the heap); each division yields a chunk of digits.
static void str_put_chunks(str_out *o, const mpz_dig_t *dig, size_t len, unsigned b, size_t width) {
    size_t start = o->emitted;
    size_t wl = (len + 1) / 2;
    if (wl > 0) {
        mpz_dig_t local[32];
        mpz_dig_t *work = 2 * wl <= 32 ? local : mpz_dig_new(2 * wl);
        memcpy(work, dig, len * sizeof(mpz_dig_t));
        if (len & 1) {
            work[len] = 0; // the top limb's empty half
        }
        uint32_t chunk;
        unsigned chunk_digits;
        str_chunk(b, &chunk, &chunk_digits);
        while (wl > 0) {
            uint32_t rem = limbs_divrem_1(work, work, 2 * wl, chunk);
            while (wl > 0 && limb_get(work + 2 * (wl - 1)) == 0) {
                --wl;
            }
            if (b == 10) {
                // decimal text is the common case: its digits divide out as a constant
                str_put_chunk<10>(o, rem, chunk_digits, b, wl == 0);
            } else {
                str_put_chunk<0>(o, rem, chunk_digits, b, wl == 0);
            }
        }
        if (work != local) {
            mpz_dig_del(work, 2 * ((len + 1) / 2));
        }
    }
    while (o->emitted - start < width) {
        str_put(o, 0);
    }
}

// Decimal values of at least this many digits are split by divide and conquer.
#define MPZ_STR_SPLIT_MIN_DIG (96)

// Decimal digits of a non-negative z by divide and conquer, as str_put_chunks writes them: z is split
// as q 10^n + r by the largest of the powers pows[0..k] (pows[j] = 10^(9 2^j)) that has at most half
// of z's digits, and r is written as exactly n digits, then q. The chunk loop costs a machine
// division per limb for every nine digits; the splits cost a multiply-and-subtract per pair of limbs
// and leave the chunk loop only short values.
static void str_put_split(str_out *o, const mpz_t *z, size_t width, const mpz_t *pows, size_t k) {
    if (z->len < MPZ_STR_SPLIT_MIN_DIG) {
        str_put_chunks(o, z->dig, z->len, 10, width);
        return;
    }
    size_t j = k;
    while (j > 0 && pows[j].len > (z->len + 1) / 2) {
        --j;
    }
    size_t n = (size_t)9 << j;
    mpz_t q, r;
    mpz_init_zero(&q);
    mpz_init_zero(&r);
    mpz_divmod_inpl(&q, &r, z, &pows[j]);
    if (width != 0 && width <= n) {
        str_put_split(o, &r, width, pows, j); // q is 0
    } else {
        str_put_split(o, &r, n, pows, j);
        str_put_split(o, &q, width != 0 ? width - n : 0, pows, k);
    }
    mpz_deinit(&q);
    mpz_deinit(&r);
}

size_t mpz_as_str_inpl(const mpz_t *z, size_t base, const char *prefix, char base_char, char comma, char *str) {
    assert(base >= 2 && base <= 36);
    unsigned b = (unsigned)base;
    str_out o = {str, 0, b == 10 ? 3u : 4u, comma, base_char};
    if (z->len == 0) {
        *o.s++ = '0';
    } else if ((b & (b - 1)) == 0) {
        str_put_pow2(&o, z, (unsigned)__builtin_ctz(b));
    } else if (b == 10 && z->len >= MPZ_STR_SPLIT_MIN_DIG) {
        // powers 10^9, 10^18, 10^36, ... by squaring, up to about half of z's digits
        mpz_t pows[32];
        size_t k = 0;
        mpz_init_from_int(&pows[0], 1000000000);
        while (k + 1 < sizeof(pows) / sizeof(pows[0]) && 2 * pows[k].len <= z->len) {
            mpz_init_zero(&pows[k + 1]);
            mpz_mul_inpl(&pows[k + 1], &pows[k], &pows[k]);
            ++k;
        }
        mpz_t mag = *z; // the magnitude: the same digits, never written through
        mag.neg = 0;
        str_put_split(&o, &mag, 0, pows, k);
        for (size_t i = 0; i <= k; ++i) {
            mpz_deinit(&pows[i]);
        }
    } else {
        str_put_chunks(&o, z->dig, z->len, b, 0);
    }
    char *s = o.s;
    if (prefix != nullptr) {
        for (size_t i = strlen(prefix); i-- > 0;) {
            *s++ = prefix[i];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    size_t len = (size_t)(s - str);
    for (size_t i = 0, j = len - 1; i < j; ++i, --j) {
        char t = str[i];
        str[i] = str[j];
        str[j] = t;
    }
    str[len] = '\0';
    return len;
}

// ---- Arithmetic ----

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !z->neg;
}

// dest := (-1)^lneg |lhs| + (-1)^rneg |rhs|
static void mpz_add_signed(mpz_t *dest, const mpz_t *lhs, bool lneg, const mpz_t *rhs, bool rneg) {
    if (dig_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
        bool tn = lneg;
        lneg = rneg;
        rneg = tn;
    }
    mpz_need_dig(dest, lhs->len + 1);
    size_t len;
    if (lneg == rneg) {
        len = dig_add(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    } else {
        len = dig_sub(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    }
    dest->len = len;
    dest->neg = len != 0 && lneg;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, lhs->neg, rhs, rhs->neg);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, lhs->neg, rhs, !rhs->neg);
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~z == -z - 1 == -(z + 1)
    mpz_dig_t one_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t one;
    mpz_init_fixed_from_int(&one, one_dig, MPZ_NUM_DIG_FOR_INT, 1);
    bool neg = z->neg;
    mpz_add_signed(dest, z, neg, &one, false);
    dest->neg = dest->len != 0 && !neg;
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    // The product is built in dest, so an operand that is dest is cloned first.
    mpz_t lcopy, rcopy;
    mpz_init_zero(&lcopy);
    mpz_init_zero(&rcopy);
    if (lhs == dest) {
        mpz_init_copy(&lcopy, lhs);
        if (rhs == lhs) {
            rhs = &lcopy;
        }
        lhs = &lcopy;
    }
    if (rhs == dest) {
        mpz_init_copy(&rcopy, rhs);
        rhs = &rcopy;
    }
    bool neg = lhs->neg != rhs->neg;
    if (lhs->len < rhs->len) {
        // the longer operand runs in the inner loop: fewer passes, each longer
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
    }
    size_t len = lhs->len + rhs->len;
    mpz_need_dig(dest, len);
    if (rhs->len <= 2) {
        // one limb: a single pass writes the product without clearing it first
        uint32_t m = rhs->len == 2 ? limb_get(rhs->dig) : rhs->dig[0];
        dest->len = dig_mul_limb(dest->dig, lhs->dig, lhs->len, m);
    } else if (rhs->len < MPZ_KARATSUBA_MIN_DIG) {
        memset(dest->dig, 0, len * sizeof(mpz_dig_t));
        dest->len = dig_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    } else {
        size_t scratch_len = dig_mul_scratch(lhs->len) + 2 * rhs->len;
        mpz_dig_t *scratch = mpz_dig_new(scratch_len);
        dig_mul_split(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len, scratch);
        mpz_dig_del(scratch, scratch_len);
        dest->len = dig_normalise(dest->dig, len);
    }
    dest->neg = neg;
    mpz_deinit(&lcopy);
    mpz_deinit(&rcopy);
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    if (lhs->len == 0 || rhs->neg) {
        mpz_set_from_int(dest, 0);
        return;
    }
    mpz_t x, n;
    mpz_init_copy(&x, lhs);
    mpz_init_copy(&n, rhs);
    mpz_set_from_int(dest, 1);
    while (n.len != 0) {
        if (mpz_is_odd(&n)) {
            mpz_mul_inpl(dest, dest, &x);
        }
        mpz_shr_inpl(&n, &n, 1);
        if (n.len == 0) {
            break;
        }
        mpz_mul_inpl(&x, &x, &x);
    }
    mpz_deinit(&x);
    mpz_deinit(&n);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *m) {
    assert(!rhs->neg && m->len != 0);
    // Work modulo |m| with non-negative residues; move into the sign of m at the end.
    mpz_t mod, x, n, prod;
    mpz_init_zero(&mod);
    mpz_init_zero(&x);
    mpz_init_copy(&n, rhs);
    mpz_init_zero(&prod);
    mpz_abs_inpl(&mod, m);
    bool m_neg = m->neg;
    mpz_divmod_inpl(nullptr, &x, lhs, &mod);
    mpz_t acc;
    mpz_init_from_int(&acc, 1);
    mpz_divmod_inpl(nullptr, &acc, &acc, &mod); // 1 mod 1 is 0
    while (n.len != 0) {
        if (mpz_is_odd(&n)) {
            mpz_mul_inpl(&prod, &acc, &x);
            mpz_divmod_inpl(nullptr, &acc, &prod, &mod);
        }
        mpz_shr_inpl(&n, &n, 1);
        if (n.len == 0) {
            break;
        }
        mpz_mul_inpl(&prod, &x, &x);
        mpz_divmod_inpl(nullptr, &x, &prod, &mod);
    }
    if (m_neg && acc.len != 0) {
        mpz_sub_inpl(&acc, &acc, &mod);
    }
    mpz_set(dest, &acc);
    mpz_deinit(&acc);
    mpz_deinit(&mod);
    mpz_deinit(&x);
    mpz_deinit(&n);
    mpz_deinit(&prod);
}

bool mpz_invmod(mpz_t *dest, const mpz_t *a, const mpz_t *m) {
    assert(m->len != 0 && !m->neg);
    // Extended Euclid on (a mod m, m), tracking only the coefficient of a: r0 = s0 a (mod m).
    mpz_t r0, r1, s0, s1, q, t;
    mpz_init_zero(&r0);
    mpz_init_zero(&q);
    mpz_init_zero(&t);
    mpz_init_copy(&r1, m);
    mpz_divmod_inpl(nullptr, &r0, a, m);
    mpz_init_from_int(&s0, 1);
    mpz_init_from_int(&s1, 0);
    // invariant: r0 == s0 * a and r1 == s1 * a (mod m)
    while (r1.len != 0) {
        mpz_divmod_inpl(&q, &t, &r0, &r1);
        mpz_set(&r0, &r1);
        mpz_set(&r1, &t);
        mpz_mul_inpl(&t, &q, &s1);
        mpz_sub_inpl(&t, &s0, &t);
        mpz_set(&s0, &s1);
        mpz_set(&s1, &t);
    }
    // r0 is now gcd(a, m)
    bool ok = r0.len == 1 && r0.dig[0] == 1;
    if (ok) {
        mpz_divmod_inpl(nullptr, dest, &s0, m);
    } else if (m->len == 1 && m->dig[0] == 1) {
        mpz_set_from_int(dest, 0); // everything is 0 modulo 1
        ok = true;
    }
    mpz_deinit(&r0);
    mpz_deinit(&r1);
    mpz_deinit(&s0);
    mpz_deinit(&s1);
    mpz_deinit(&q);
    mpz_deinit(&t);
    return ok;
}

// Limb k of (a << s) for a magnitude a of alen digits and s < 32: how the top limbs of a long
// division look when the operands are normalised (shifted so that the divisor's top limb has its
// high bit set), which the quotient estimates need and the rest of the division does not.
static inline uint32_t limb_shifted_at(const mpz_dig_t *a, size_t alen, size_t k, unsigned s) {
    uint32_t hi = dig_limb_at(a, alen, k);
    if (s == 0) {
        return hi;
    }
    uint32_t lo = k > 0 ? dig_limb_at(a, alen, k - 1) : 0;
    return (hi << s) | (lo >> (32 - s));
}

// Estimates the quotient limb of a remainder window by a divisor from the window's top three limbs
// (top, next, third) and the divisor's top two (vtop, vnext), all normalised: the top two limbs
// divided by vtop, refined with the next limbs so that the estimate is at most one too large.
static uint32_t limb_estimate(uint32_t top, uint32_t next, uint32_t third, uint32_t vtop, uint32_t vnext) {
    uint32_t qhat, rhat;
    bool rhat_over;
    if (top >= vtop) {
        // top == vtop (the window is below the divisor times 2^32): the estimate caps at 2^32 - 1
        qhat = 0xFFFFFFFFu;
        uint64_t r = (uint64_t)next + vtop;
        rhat = (uint32_t)r;
        rhat_over = (r >> 32) != 0;
    } else {
        qhat = limb_div(top, next, vtop, &rhat);
        rhat_over = false;
    }
    while (!rhat_over && (uint64_t)qhat * vnext > (((uint64_t)rhat << 32) | third)) {
        --qhat;
        uint32_t r = rhat + vtop;
        rhat_over = r < rhat;
        rhat = r;
    }
    return qhat;
}

// The divisor of a long division: its digits (vl >= 2 limbs, the top one possibly half empty), the
// shift that normalises it, and its top two limbs normalised.
struct long_divisor {
    const mpz_dig_t *dig;
    size_t len; // digits
    size_t vl;  // limbs
    unsigned s;
    uint32_t top; // the top limb as it is
    uint32_t vtop, vnext;
};

static long_divisor long_divisor_make(const mpz_dig_t *dig, size_t len) {
    long_divisor v;
    v.dig = dig;
    v.len = len;
    v.vl = (len + 1) / 2;
    uint32_t top = dig_limb_at(dig, len, v.vl - 1);
    v.s = (unsigned)__builtin_clz(top);
    v.top = top;
    uint32_t next = limb_get(dig + 2 * (v.vl - 2));
    uint32_t third = v.vl >= 3 ? limb_get(dig + 2 * (v.vl - 3)) : 0;
    v.vtop = v.s == 0 ? top : (top << v.s) | (next >> (32 - v.s));
    v.vnext = v.s == 0 ? next : (next << v.s) | (third >> (32 - v.s));
    return v;
}

// u[0, vl] -= qhat * v over the divisor's vl limbs and the limb above them; returns whether the
// result went negative (it is then left as its two's complement).
static bool limbs_submul(mpz_dig_t *u, const long_divisor *v, uint32_t qhat) {
    size_t vl = v->vl;
    // the whole limbs below the top one, then the top one read as its digits (it may be half of one)
    uint64_t carry = limbs_submul_1(u, v->dig, vl - 1, qhat);
    uint64_t p = (uint64_t)qhat * v->top + carry;
    carry = p >> 32;
    mpz_dig_t *ut = u + 2 * (vl - 1);
    uint32_t ui = limb_get(ut);
    uint32_t pl = (uint32_t)p;
    uint32_t borrow = ui < pl;
    limb_set(ut, ui - pl);
    uint64_t t = (uint64_t)limb_get(u + 2 * vl) - carry - borrow;
    limb_set(u + 2 * vl, (uint32_t)t);
    return (t >> 63) != 0;
}

// Long division of limbs: u (ul + 1 limbs, the dividend with an empty top limb) by v, in place
// (schoolbook, Knuth's algorithm D). Each quotient limb is estimated from the remainder's top limbs
// (limb_estimate, on the values shifted as if normalised, which the subtraction itself does not
// need), multiplied back and subtracted, and corrected by adding the divisor back when the
// subtraction went negative. Leaves the quotient's ul - vl + 1 limbs in q and the remainder in u's
// low vl limbs.
static void limbs_divmod_knuth(mpz_dig_t *q, mpz_dig_t *u, size_t ul, const long_divisor *v) {
    size_t vl = v->vl;
    size_t ulen = 2 * (ul + 1);
    for (size_t j = ul - vl + 1; j-- > 0;) {
        mpz_dig_t *uj = u + 2 * j;
        uint32_t qhat =
            limb_estimate(limb_shifted_at(u, ulen, j + vl, v->s), limb_shifted_at(u, ulen, j + vl - 1, v->s),
                          limb_shifted_at(u, ulen, j + vl - 2, v->s), v->vtop, v->vnext);
        if (limbs_submul(uj, v, qhat)) {
            // one too large: add the divisor back; the carry out cancels the negative top
            --qhat;
            uint32_t c = dig_add_n(uj, uj, v->dig, v->len, 0);
            dig_add_carry(uj + v->len, uj + v->len, 2 * (vl + 1) - v->len, c);
        }
        limb_set(q + 2 * j, qhat);
    }
}

// For a quotient of one limb: the quotient of u (ulen digits, vl or vl + 1 limbs) by v when its
// estimate is exact, with whether the remainder is non-zero; false (nothing decided) when the
// quotient needs two limbs or its estimate is one too large. Reads the operands only, so it needs
// no working copy, and most of the time only their top limbs.
static bool limbs_div_one(const mpz_dig_t *u, size_t ulen, const long_divisor *v, uint32_t *quo, bool *rem_nonzero) {
    size_t vl = v->vl;
    uint32_t top = limb_shifted_at(u, ulen, vl, v->s);
    if (limb_shifted_at(u, ulen, vl + 1, v->s) != 0 || top >= v->vtop) {
        return false; // u may be 2^32 v or more
    }
    uint32_t next = limb_shifted_at(u, ulen, vl - 1, v->s);
    uint32_t third = limb_shifted_at(u, ulen, vl - 2, v->s);
    uint32_t qhat = limb_estimate(top, next, third, v->vtop, v->vnext);
    if (vl >= 3) {
        // With c = vl - 2 and D = (u >> 32c) - qhat (v >> 32c), computed from three limbs of u and
        // two of v, u - qhat v lies between D 2^32c - 2^32(c + 1) and D 2^32c + 2^32c (the limbs
        // below c add less than one unit of 2^32c on u's side and less than qhat units on v's).
        // So D >= 2^32 means qhat is exact and leaves a non-zero remainder, which is what the
        // estimate gives nearly always: no pass over the operands is needed.
        size_t c = vl - 2;
        uint64_t p0 = (uint64_t)qhat * limb_get(v->dig + 2 * c);
        uint64_t p1 = (uint64_t)qhat * v->top + (p0 >> 32); // below 2^64 - 2^32
        uint32_t u0 = dig_limb_at(u, ulen, c);
        uint64_t uhi = ((uint64_t)dig_limb_at(u, ulen, c + 2) << 32) | dig_limb_at(u, ulen, c + 1);
        uint32_t b0 = u0 < (uint32_t)p0;
        if (uhi > p1 + b0) {
            *quo = qhat;
            *rem_nonzero = true;
            return true;
        }
    }
    // Otherwise one pass: the sign of u - qhat v, and whether it is zero.
    uint64_t carry = 0;
    uint32_t borrow = 0;
    uint32_t any = 0;
    for (size_t i = 0; i < vl; ++i) {
        uint32_t vi = i + 1 < vl ? limb_get(v->dig + 2 * i) : v->top;
        uint64_t p = (uint64_t)qhat * vi + carry;
        carry = p >> 32;
        uint64_t t = (uint64_t)dig_limb_at(u, ulen, i) - (uint32_t)p - borrow;
        any |= (uint32_t)t;
        borrow = (uint32_t)(t >> 63);
    }
    uint64_t t = (uint64_t)dig_limb_at(u, ulen, vl) - carry - borrow;
    if ((t >> 63) != 0) {
        return false; // u - qhat v is negative
    }
    *quo = qhat;
    *rem_nonzero = (any | (uint32_t)t) != 0;
    return true;
}

void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    assert(rhs->len != 0 && "division by zero");
    assert(quo == nullptr || quo != rem);
    bool lneg = lhs->neg;
    bool rneg = rhs->neg;
    bool floor_fix = lneg != rneg; // the quotient is negative: round it down, not toward zero
    size_t ulen = lhs->len;
    size_t vlen = rhs->len;

    if (dig_cmp(lhs->dig, ulen, rhs->dig, vlen) < 0) {
        // |lhs| < |rhs|: quotient 0, remainder lhs; or, rounding down, -1 and lhs + rhs (which has
        // the divisor's sign). The remainder first: quo may be an operand.
        if (rem != nullptr) {
            if (floor_fix && ulen != 0) {
                mpz_add_inpl(rem, lhs, rhs);
            } else {
                mpz_set(rem, lhs);
            }
        }
        if (quo != nullptr) {
            mpz_set_from_int(quo, floor_fix && ulen != 0 ? -1 : 0);
        }
        return;
    }

    size_t ul = (ulen + 1) / 2; // limbs
    size_t vl = (vlen + 1) / 2;
    size_t ql = vl == 1 ? ul : ul - vl + 1;

    if (vl >= 2 && ul <= vl + 1 && rem == nullptr) {
        // A quotient of at most one limb, and no remainder wanted (as in a // b with a and b of
        // about the same size): decided from the operands as they are, without a working copy.
        long_divisor v = long_divisor_make(rhs->dig, vlen);
        uint32_t qv;
        bool rem_nonzero;
        if (limbs_div_one(lhs->dig, ulen, &v, &qv, &rem_nonzero)) {
            uint64_t mag = (uint64_t)qv + (floor_fix && rem_nonzero);
            mpz_set_from_ll(quo, floor_fix ? -(long long)mag : (long long)mag, true);
            return;
        }
    }

    // Without a quotient wanted (a remainder only, as in modular powers), a short quotient goes to the
    // machine stack instead of a heap block that is freed again at once.
    mpz_t qtmp;
    mpz_dig_t qlocal[32];
    mpz_init_zero(&qtmp);
    if (quo == nullptr && 2 * ql + 1 <= (sizeof(qlocal) / sizeof(qlocal[0]))) {
        qtmp.dig = qlocal;
        qtmp.alloc = (sizeof(qlocal) / sizeof(qlocal[0]));
        qtmp.fixed_dig = 1;
    }
    mpz_t *q = quo != nullptr ? quo : &qtmp;
    size_t qlen;
    size_t rlen;
    mpz_dig_t rdig[2];
    const mpz_dig_t *rsrc;
    mpz_dig_t local[64];
    mpz_dig_t *work = nullptr;
    size_t work_len = 0;

    if (vl == 1) {
        // a divisor of one limb: short division straight from the operand's digits, one machine
        // division per limb
        uint32_t d = dig_limb_at(rhs->dig, vlen, 0);
        mpz_need_dig(q, 2 * ql + 1); // room for the floor correction's carry
        mpz_dig_t *qd = q->dig;
        // lhs is read after q grew (q may be lhs)
        uint32_t r = limbs_divrem_1(qd, lhs->dig, ulen, d);
        qlen = dig_normalise(qd, 2 * ql);
        if (floor_fix && r != 0) {
            qlen = dig_increment(qd, qlen);
            r = d - r;
        }
        limb_set(rdig, r);
        rsrc = rdig;
        rlen = dig_normalise(rdig, 2);
    } else {
        // u: a copy of the dividend with an empty top limb, which becomes the remainder; v: the
        // divisor where it is, or a copy when the quotient is written over it.
        work_len = 2 * (ul + 1) + (quo == rhs ? vlen : 0);
        work = work_len <= (sizeof(local) / sizeof(local[0])) ? local : mpz_dig_new(work_len);
        mpz_dig_t *u = work;
        memcpy(u, lhs->dig, ulen * sizeof(mpz_dig_t));
        memset(u + ulen, 0, (2 * (ul + 1) - ulen) * sizeof(mpz_dig_t));
        const mpz_dig_t *vd = rhs->dig;
        if (quo == rhs) {
            mpz_dig_t *vcopy = work + 2 * (ul + 1);
            memcpy(vcopy, rhs->dig, vlen * sizeof(mpz_dig_t));
            vd = vcopy;
        }
        long_divisor v = long_divisor_make(vd, vlen);
        mpz_need_dig(q, 2 * ql + 1);
        limbs_divmod_knuth(q->dig, u, ul, &v);
        qlen = dig_normalise(q->dig, 2 * ql);
        rlen = dig_normalise(u, vlen);
        if (floor_fix && rlen != 0) {
            // one more in magnitude for the quotient, divisor minus remainder for the remainder
            qlen = dig_increment(q->dig, qlen);
            rlen = dig_sub(u, vd, vlen, u, rlen);
        }
        rsrc = u;
    }
    q->len = qlen;
    q->neg = qlen != 0 && floor_fix;
    if (rem != nullptr) {
        mpz_need_dig(rem, rlen);
        memcpy(rem->dig, rsrc, rlen * sizeof(mpz_dig_t));
        rem->len = rlen;
        rem->neg = rlen != 0 && rneg;
    }
    mpz_deinit(&qtmp);
    if (work != nullptr && work != local) {
        mpz_dig_del(work, work_len);
    }
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t n) {
    if (lhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    bool neg = lhs->neg;
    size_t len = lhs->len;
    mpz_need_dig(dest, len + n / MPZ_DIG_SIZE + 1);
    dest->len = dig_shl(dest->dig, lhs->dig, len, n);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t n) {
    bool neg = lhs->neg;
    bool lost = neg && dig_any_low_bits(lhs->dig, lhs->len, n);
    size_t len = lhs->len;
    size_t keep = n / MPZ_DIG_SIZE >= len ? 0 : len - n / MPZ_DIG_SIZE;
    mpz_need_dig(dest, keep + 1);
    size_t rlen = keep == 0 ? 0 : dig_shr(dest->dig, lhs->dig, len, n);
    if (lost) {
        rlen = dig_increment(dest->dig, rlen); // round toward negative infinity
    }
    dest->len = rlen;
    dest->neg = neg && rlen != 0;
}

enum bitwise_op { BITWISE_AND, BITWISE_OR, BITWISE_XOR };

// Each operand is taken in two's complement (magnitude negated with ~d + carry for a negative
// value, sign-extended with 0xFFFF), combined digit by digit, and a negative result is turned back
// into a magnitude the same way.
static void mpz_bitwise(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bitwise_op op) {
    bool lneg = lhs->neg;
    bool rneg = rhs->neg;
    bool neg;
    switch (op) {
        case BITWISE_AND:
            neg = lneg && rneg;
            break;
        case BITWISE_OR:
            neg = lneg || rneg;
            break;
        default:
            neg = lneg != rneg;
            break;
    }
    size_t llen = lhs->len;
    size_t rlen = rhs->len;
    size_t n = llen > rlen ? llen : rlen;
    mpz_need_dig(dest, n + 1);
    const mpz_dig_t *ld = lhs->dig; // read after any reallocation of dest
    const mpz_dig_t *rd = rhs->dig;
    mpz_dbl_dig_t lc = lneg, rc = rneg, oc = neg;
    mpz_dig_t *out = dest->dig;
    for (size_t i = 0; i < n; ++i) {
        mpz_dbl_dig_t l = i < llen ? ld[i] : 0;
        mpz_dbl_dig_t r = i < rlen ? rd[i] : 0;
        if (lneg) {
            l = (~l & MPZ_DIG_MASK) + lc;
            lc = l >> MPZ_DIG_SIZE;
        }
        if (rneg) {
            r = (~r & MPZ_DIG_MASK) + rc;
            rc = r >> MPZ_DIG_SIZE;
        }
        mpz_dbl_dig_t o;
        switch (op) {
            case BITWISE_AND:
                o = l & r;
                break;
            case BITWISE_OR:
                o = l | r;
                break;
            default:
                o = l ^ r;
                break;
        }
        o &= MPZ_DIG_MASK;
        if (neg) {
            o = (~o & MPZ_DIG_MASK) + oc;
            oc = o >> MPZ_DIG_SIZE;
        }
        out[i] = (mpz_dig_t)o;
    }
    size_t len = n;
    if (neg && oc != 0) {
        out[len++] = 1; // the magnitude 2^(16 n)
    }
    len = dig_normalise(out, len);
    dest->len = len;
    dest->neg = neg && len != 0;
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BITWISE_AND);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BITWISE_OR);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitwise(dest, lhs, rhs, BITWISE_XOR);
}
