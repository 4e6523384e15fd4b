// Arbitrary-precision integers: construction, comparison and conversions.
#include "py/mpz.h"

#include <assert.h>
#include <string.h>

#include "py/malloc.h"

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

// Drops leading zero digits; zero is never negative.
static void mpz_normalise(mpz_t *z) {
    while (z->len > 0 && z->dig[z->len - 1] == 0) {
        z->len -= 1;
    }
    if (z->len == 0) {
        z->neg = 0;
    }
}

static void mpz_set_magnitude(mpz_t *z, unsigned long long mag) {
    size_t n = 0;
    while (mag != 0) {
        z->dig[n++] = (mpz_dig_t)mag;
        mag >>= MPZ_DIG_SIZE;
    }
    z->len = n;
    mpz_normalise(z);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, qk_int_t val) {
    z->fixed_dig = 1;
    z->alloc = dig_alloc;
    z->dig = dig;
    z->neg = val < 0;
    mpz_set_magnitude(z, val < 0 ? (unsigned long long)(-(long long)val) : (unsigned long long)val);
    if (z->len == 0) {
        z->neg = 0;
    }
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig) {
        m_free(z->dig);
        z->dig = nullptr;
        z->alloc = 0;
        z->len = 0;
    }
}

// Grows the digit array to exactly need digits (at least 2); borrowed digits cannot grow.
static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < 2) {
        need = 2;
    }
    if (z->dig == nullptr || z->alloc < need) {
        assert(!z->fixed_dig && "a borrowed digit array is sized for its value by the caller");
        // Digits hold no pointers: the block is not scanned (a reallocation keeps that).
        mpz_dig_t *dig = z->dig == nullptr ? (mpz_dig_t *)m_malloc_without_collect(need * sizeof(mpz_dig_t))
                                           : (mpz_dig_t *)m_realloc(z->dig, need * sizeof(mpz_dig_t));
        z->dig = dig;
        z->alloc = need;
    }
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_LL);
    unsigned long long mag;
    if (is_signed && val < 0) {
        z->neg = 1;
        mag = 0 - (unsigned long long)val;
    } else {
        z->neg = 0;
        mag = (unsigned long long)val;
    }
    mpz_set_magnitude(z, mag);
}

int mpz_cmp(const mpz_t *z1, const mpz_t *z2) {
    if (z1->neg != z2->neg) {
        return z1->neg ? -1 : 1;
    }
    int sign = z1->neg ? -1 : 1;
    if (z1->len != z2->len) {
        return z1->len < z2->len ? -sign : sign;
    }
    for (size_t i = z1->len; i-- > 0;) {
        if (z1->dig[i] != z2->dig[i]) {
            return z1->dig[i] < z2->dig[i] ? -sign : sign;
        }
    }
    return 0;
}

bool mpz_as_int_checked(const mpz_t *z, qk_int_t *value) {
    if (z->len > MPZ_NUM_DIG_FOR_INT) {
        return false;
    }
    qk_uint_t mag = 0;
    for (size_t i = z->len; i-- > 0;) {
        mag = (mag << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (z->neg) {
        if (mag > 0x80000000u) {
            return false;
        }
        *value = (qk_int_t)(0 - mag);
    } else {
        if (mag > 0x7FFFFFFFu) {
            return false;
        }
        *value = (qk_int_t)mag;
    }
    return true;
}

qk_uint_t mpz_as_uint_truncated(const mpz_t *z) {
    qk_uint_t mag = 0;
    for (size_t i = z->len < MPZ_NUM_DIG_FOR_INT ? z->len : MPZ_NUM_DIG_FOR_INT; i-- > 0;) {
        mag = (mag << MPZ_DIG_SIZE) | z->dig[i];
    }
    return z->neg ? 0 - mag : mag;
}

qk_int_t mpz_hash(const mpz_t *z) {
    qk_uint_t h = 0;
    for (size_t i = z->len; i-- > 0;) {
        h = (h << MPZ_DIG_SIZE) + z->dig[i];
    }
    return (qk_int_t)(z->neg ? 0 - h : h);
}

qk_float_t mpz_as_float(const mpz_t *z) {
    qk_float_t f = 0;
    for (size_t i = z->len; i-- > 0;) {
        f = f * 65536.0f + (qk_float_t)z->dig[i];
    }
    return z->neg ? -f : f;
}

size_t mpz_as_str_size(const mpz_t *z, size_t base, const char *prefix, char comma) {
    size_t bits = z->len * MPZ_DIG_SIZE;
    size_t log_base = 1;
    while (((size_t)2 << log_base) <= base) {
        log_base++;
    }
    size_t digits = bits / log_base + 3;
    if (comma) {
        digits += digits / (base == 10 ? 3 : 4);
    }
    return digits + (prefix != nullptr ? strlen(prefix) : 0) + 2;
}

size_t mpz_as_str_inpl(const mpz_t *z, size_t base, const char *prefix, char base_char, char comma, char *str) {
    char *s = str;
    if (z->len == 0) {
        if (prefix != nullptr) {
            while (*prefix) {
                *s++ = *prefix++;
            }
        }
        *s++ = '0';
        *s = '\0';
        return s - str;
    }
    // Repeated division of a copy of the digits by the base, least significant text digit first.
    mpz_dig_t copy_small[16];
    mpz_dig_t *dig = z->len <= 16 ? copy_small : (mpz_dig_t *)m_malloc_without_collect(z->len * sizeof(mpz_dig_t));
    memcpy(dig, z->dig, z->len * sizeof(mpz_dig_t));
    size_t len = z->len;
    size_t group = base == 10 ? 3 : 4;
    size_t n_digits = 0;
    while (len > 0) {
        mpz_dbl_dig_t rem = 0;
        for (size_t i = len; i-- > 0;) {
            mpz_dbl_dig_t cur = (rem << MPZ_DIG_SIZE) | dig[i];
            dig[i] = (mpz_dig_t)(cur / base);
            rem = cur % base;
        }
        while (len > 0 && dig[len - 1] == 0) {
            len--;
        }
        if (comma && n_digits > 0 && n_digits % group == 0) {
            *s++ = comma;
        }
        *s++ = (char)(rem < 10 ? '0' + rem : base_char + rem - 10);
        n_digits++;
    }
    if (dig != copy_small) {
        m_free(dig);
    }
    if (prefix != nullptr) {
        size_t plen = strlen(prefix);
        while (plen > 0) {
            *s++ = prefix[--plen];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    // Reverse in place.
    for (char *a = str, *b = s - 1; a < b; a++, b--) {
        char t = *a;
        *a = *b;
        *b = t;
    }
    *s = '\0';
    return s - str;
}
