// Float to text (see formatfloat.h): digit generation with exact integers, then layout.
//
// The shortest digits come from the classic free-format method: the value x and the interval of
// reals that read back to x's stored value, [lo, hi), are scaled by a power of ten so that x is
// below 1; digits are peeled off one at a time until the digits so far, or the next number up at the
// same length, lie inside the interval. The interval is not centred on x (a float object forgets the
// two low mantissa bits), which the method handles by keeping the distance to each end separately.

#include "py/formatfloat.h"

#include "py/floatexact.h"

#include <assert.h>
#include <math.h>
#include <string.h>

// Decimal digits of a value: d[0] d[1] ... d[n-1] with d[0] in the 10^e10 place and nothing but
// zeros after the last one (which is not 0). n == 0 is zero.
typedef struct {
    char d[12];
    int n;
    int e10;
} digits_t;

typedef qk_floatexact_t big_t;

static void big_mul10(big_t *a) {
    qk_floatexact_mul_add(a, 10, 0);
}

// R := x = sig * 2^exp and S := 1, both multiplied by 2^-exp when exp is negative.
static void set_ratio(big_t *r, big_t *s, uint32_t sig, int exp) {
    qk_floatexact_set(r, sig);
    qk_floatexact_set(s, 1);
    if (exp >= 0) {
        qk_floatexact_shl(r, exp);
    } else {
        qk_floatexact_shl(s, -exp);
    }
}

// Divides R / S by 10^k.
static void scale_ratio(big_t *r, big_t *s, int k) {
    if (k >= 0) {
        qk_floatexact_mul_pow10(s, k);
    } else {
        qk_floatexact_mul_pow10(r, -k);
    }
}

// floor(log10(x)) for x = sig * 2^exp > 0, exactly.
static int floor_log10(uint32_t sig, int exp) {
    int e = (int)floor(log10((double)sig) + exp * 0.30102999566398120);
    for (;;) {
        big_t r, s;
        set_ratio(&r, &s, sig, exp);
        scale_ratio(&r, &s, e);
        if (qk_floatexact_cmp(&r, &s) < 0) {
            --e; // x < 10^e
            continue;
        }
        big_t s10 = s;
        big_mul10(&s10);
        if (qk_floatexact_cmp(&r, &s10) >= 0) {
            ++e; // x >= 10^(e + 1)
            continue;
        }
        return e;
    }
}

// Next digit of R / S (which is below 1): R := 10 R mod S.
static int next_digit(big_t *r, const big_t *s) {
    big_mul10(r);
    int d = 0;
    while (qk_floatexact_cmp(r, s) >= 0) {
        qk_floatexact_sub(r, s);
        ++d;
    }
    return d;
}

static void trim(digits_t *dg) {
    while (dg->n > 0 && dg->d[dg->n - 1] == '0') {
        --dg->n;
    }
}

// The shortest digits that read back to the stored value of the positive float with bits a (whose
// top 30 bits are not all zero), nearest to the value among those of that length.
static void shortest_digits(uint32_t a, digits_t *out) {
    uint32_t g0 = a & ~3u;
    uint32_t sig, ml, mh;
    int exp, el, eh;
    qk_float_bits_parts(a, &sig, &exp);
    qk_float_bits_midpoint(g0 - 1, &ml, &el); // lo: reads back to g0 (ties go to the even g0)
    qk_float_bits_midpoint(g0 + 3, &mh, &eh); // hi: reads back to g0 + 4, so excluded
    int emin = exp < el ? exp : el;
    emin = eh < emin ? eh : emin;
    uint64_t x = (uint64_t)sig << (exp - emin);
    uint64_t lo = (uint64_t)ml << (el - emin);
    uint64_t hi = (uint64_t)mh << (eh - emin);

    big_t r, s, m_minus, m_plus;
    set_ratio(&r, &s, 0, emin);
    qk_floatexact_set(&r, x);
    qk_floatexact_set(&m_minus, x - lo);
    qk_floatexact_set(&m_plus, hi - x);
    if (emin > 0) {
        qk_floatexact_shl(&r, emin);
        qk_floatexact_shl(&m_minus, emin);
        qk_floatexact_shl(&m_plus, emin);
    }
    // smallest k with x < 10^k, from an estimate that is never above it, so that the first digit
    // is x's own leading digit and every candidate of one length sits at the same places
    int k = (int)floor(log10((double)x) + emin * 0.30102999566398120) - 1;
    if (k >= 0) {
        qk_floatexact_mul_pow10(&s, k);
    } else {
        qk_floatexact_mul_pow10(&r, -k);
        qk_floatexact_mul_pow10(&m_minus, -k);
        qk_floatexact_mul_pow10(&m_plus, -k);
    }
    while (qk_floatexact_cmp(&r, &s) >= 0) {
        big_mul10(&s);
        ++k;
    }

    out->n = 0;
    out->e10 = k - 1;
    for (;;) {
        big_mul10(&m_minus);
        big_mul10(&m_plus);
        int d = next_digit(&r, &s);
        bool low_ok = qk_floatexact_cmp(&r, &m_minus) <= 0; // the digits so far are >= lo
        big_t up = r;
        qk_floatexact_add(&up, &m_plus);
        bool high_ok = qk_floatexact_cmp(&up, &s) > 0; // one more in the last digit is < hi
        if (low_ok && high_ok) {
            // both fit: the nearer one, the even one on a tie
            big_t twice = r;
            qk_floatexact_add(&twice, &r);
            int c = qk_floatexact_cmp(&twice, &s);
            if (c > 0 || (c == 0 && (d & 1))) {
                ++d;
            }
        } else if (high_ok) {
            ++d;
        }
        if (d == 10) {
            // only possible for the first digit: the power of ten above x is the nearest
            out->d[out->n++] = '1';
            ++out->e10;
            break;
        }
        out->d[out->n++] = (char)('0' + d);
        if (low_ok || high_ok) {
            break;
        }
    }
    trim(out);
}

// x rounded to a multiple of 10^last_pos (ties to even), for the positive float with bits a.
static void rounded_digits(uint32_t a, int last_pos, digits_t *out) {
    uint32_t sig;
    int exp;
    qk_float_bits_parts(a, &sig, &exp);
    int e = floor_log10(sig, exp);
    int count = e - last_pos + 1;
    out->n = 0;
    out->e10 = last_pos;
    big_t r, s;
    set_ratio(&r, &s, sig, exp);
    if (count <= 0) {
        // below one unit of the last place: rounds to 0 or to one unit
        if (count == 0) {
            scale_ratio(&r, &s, last_pos);
            big_t twice = r;
            qk_floatexact_add(&twice, &r);
            if (qk_floatexact_cmp(&twice, &s) > 0) {
                out->d[out->n++] = '1';
            }
        }
        return;
    }
    scale_ratio(&r, &s, e + 1);
    out->e10 = e;
    for (int i = 0; i < count; ++i) {
        out->d[out->n++] = (char)('0' + next_digit(&r, &s));
    }
    big_t twice = r;
    qk_floatexact_add(&twice, &r);
    int c = qk_floatexact_cmp(&twice, &s);
    if (c > 0 || (c == 0 && ((out->d[out->n - 1] - '0') & 1))) {
        int i = out->n - 1;
        while (i >= 0 && out->d[i] == '9') {
            out->d[i--] = '0';
        }
        if (i >= 0) {
            ++out->d[i];
        } else {
            out->d[0] = '1'; // 99.9 became 100.0
            out->n = 1;
            out->e10 = e + 1;
        }
    }
    trim(out);
}

static char digit_at(const digits_t *dg, int pos) {
    int i = dg->e10 - pos;
    return dg->n > 0 && i >= 0 && i < dg->n ? dg->d[i] : '0';
}

static int exponent_of(const digits_t *dg) {
    return dg->n > 0 ? dg->e10 : 0;
}

static size_t fixed_len(const digits_t *dg, int decimals) {
    int x = exponent_of(dg);
    return (size_t)((x >= 0 ? x + 1 : 1) + (decimals > 0 ? decimals + 1 : 0));
}

static size_t exp_len(const digits_t *dg, int decimals) {
    int x = exponent_of(dg);
    return (size_t)(1 + (decimals > 0 ? decimals + 1 : 0) + (x >= 100 || x <= -100 ? 5 : 4));
}

static char *emit_fixed(char *s, const digits_t *dg, int decimals) {
    int x = exponent_of(dg);
    for (int pos = x >= 0 ? x : 0; pos >= 0; --pos) {
        *s++ = digit_at(dg, pos);
    }
    if (decimals > 0) {
        *s++ = '.';
        for (int pos = -1; pos >= -decimals; --pos) {
            *s++ = digit_at(dg, pos);
        }
    }
    return s;
}

static char *emit_exp(char *s, const digits_t *dg, int decimals, bool upper) {
    int x = exponent_of(dg);
    *s++ = digit_at(dg, x);
    if (decimals > 0) {
        *s++ = '.';
        for (int pos = x - 1; pos >= x - decimals; --pos) {
            *s++ = digit_at(dg, pos);
        }
    }
    *s++ = upper ? 'E' : 'e';
    *s++ = x < 0 ? '-' : '+';
    int ax = x < 0 ? -x : x;
    if (ax >= 100) {
        *s++ = (char)('0' + ax / 100);
    }
    *s++ = (char)('0' + ax / 10 % 10);
    *s++ = (char)('0' + ax % 10);
    return s;
}

// The digits of the value with `want` significant digits, or with the last at 10^last_pos: the
// shortest digits when they are no longer than asked, else x rounded from its exact value.
static void digits_to_sig(uint32_t a, const digits_t *shortest, int want, digits_t *out) {
    if (shortest->n <= want) {
        *out = *shortest;
        return;
    }
    uint32_t sig;
    int exp;
    qk_float_bits_parts(a, &sig, &exp);
    rounded_digits(a, floor_log10(sig, exp) - want + 1, out);
}

static void digits_to_pos(uint32_t a, const digits_t *shortest, int last_pos, digits_t *out) {
    if (shortest->n == 0 || shortest->e10 - shortest->n + 1 >= last_pos) {
        *out = *shortest;
        return;
    }
    rounded_digits(a, last_pos, out);
}

size_t qk_format_float(float f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    assert(buf_size >= 19);
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    bool upper = fmt >= 'A' && fmt <= 'Z';
    fmt = (char)(fmt | 0x20);
    char *s = buf;
    if ((bits >> 31) != 0 && !isnan(f)) {
        *s++ = '-';
    } else if (sign != 0) {
        *s++ = sign;
    }
    size_t avail = buf_size - 1 - (size_t)(s - buf); // room for the text after the sign
    if (isinf(f) || isnan(f)) {
        memcpy(s, isinf(f) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan"), 3);
        s += 3;
        *s = '\0';
        return (size_t)(s - buf);
    }

    bool repr = fmt == 'g' && prec == QK_FLOAT_PREC_REPR;
    if (prec < 0) {
        prec = 6;
    }
    if (prec > (int)avail) {
        prec = (int)avail; // more could never fit
    }
    uint32_t a = bits & 0x7FFFFFFFu;
    digits_t shortest;
    shortest.n = 0;
    shortest.e10 = 0;
    if ((a & ~3u) != 0) {
        shortest_digits(a, &shortest);
    }

    digits_t dg;
    if (fmt == 'f') {
        // Too many decimals for the buffer are cut; a value of 10^16 or more whose text does not fit
        // is written as 'g' instead.
        for (int p = prec; p >= 0; --p) {
            digits_to_pos(a, &shortest, -p, &dg);
            if (fixed_len(&dg, p) <= avail) {
                s = emit_fixed(s, &dg, p);
                *s = '\0';
                return (size_t)(s - buf);
            }
            if (exponent_of(&dg) >= 16) {
                break;
            }
        }
        fmt = 'g';
    }
    if (fmt == 'e') {
        for (int p = prec;; --p) {
            digits_to_sig(a, &shortest, p + 1, &dg);
            if (exp_len(&dg, p) <= avail || p == 0) {
                s = emit_exp(s, &dg, p, upper);
                break;
            }
        }
        *s = '\0';
        return (size_t)(s - buf);
    }

    // 'g': fixed notation for exponents from -4 up to below the limit, trailing zeros dropped
    int p = repr ? 9 : prec == 0 ? 1 : prec;
    int limit = repr ? 16 : p;
    for (;; --p, limit = repr ? limit : p) {
        digits_to_sig(a, &shortest, p, &dg);
        int x = exponent_of(&dg);
        int decimals = dg.n - 1 - x;
        if (x >= -4 && x < limit) {
            decimals = decimals > 0 ? decimals : 0;
            if (fixed_len(&dg, decimals) <= avail || p == 1) {
                s = emit_fixed(s, &dg, decimals);
                break;
            }
        } else {
            decimals = dg.n > 1 ? dg.n - 1 : 0;
            if (exp_len(&dg, decimals) <= avail || p == 1) {
                s = emit_exp(s, &dg, decimals, upper);
                break;
            }
        }
    }
    *s = '\0';
    return (size_t)(s - buf);
}
