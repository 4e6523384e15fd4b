// Inner loops of big-integer arithmetic over runs of 32-bit limbs: add, subtract, multiply by one
// limb and multiply-accumulate, each returning the carry (or borrow) out of the run.
//
// Digits are stored 16 bits at a time; a limb is two adjacent digits, low digit first, which is the
// machine's byte order, so a limb may start at any digit. On x86 the add and subtract runs keep the
// carry in the processor's carry flag (adc/sbb, with an index that counts up to zero so that the
// loop test leaves the flag alone) and the multiplying runs take the 64-bit product of one `mull`;
// elsewhere portable loops with 64-bit intermediates compute the same.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "py/mpz.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a pair of digits reads as one limb");
static_assert(MPZ_DIG_SIZE == 16, "two digits make a limb");

static inline uint32_t limb_get(const mpz_dig_t *d) {
    uint32_t v;
    memcpy(&v, d, sizeof(v));
    return v;
}
static inline void limb_set(mpz_dig_t *d, uint32_t v) {
    memcpy(d, &v, sizeof(v));
}

// The address sanitizer keeps a register of its own, which leaves the multiplying runs too few;
// it checks the portable loops' memory accesses instead.
#if defined(__i386__) && !defined(MPZ_LIMBS_PORTABLE) && !defined(__SANITIZE_ADDRESS__)
#define MPZ_LIMBS_ASM 1
#else
#define MPZ_LIMBS_ASM 0
#endif

// out := a + b + carry over nl limbs; returns the carry out (0 or 1). out may be a or b.
static inline uint32_t limbs_add_n(mpz_dig_t *out, const mpz_dig_t *a, const mpz_dig_t *b, size_t nl, uint32_t carry) {
#if MPZ_LIMBS_ASM
    // The first nl % 4 limbs one at a time, then four at a time: that loop counts up to zero in
    // ecx, which jecxz tests without touching the carry flag.
    size_t head = nl & 3;
    uint32_t t = carry;
    if (head != 0) {
        ptrdiff_t i = -(ptrdiff_t)head;
        __asm__ volatile("shrl $1, %[t]\n\t" // the carry flag takes the carry in
                         "1:\n\t"
                         "movl (%[a],%[i],4), %[t]\n\t"
                         "adcl (%[b],%[i],4), %[t]\n\t"
                         "movl %[t], (%[o],%[i],4)\n\t"
                         "incl %[i]\n\t"
                         "jnz 1b\n\t"
                         "setc %b[t]\n\t"
                         "movzbl %b[t], %[t]"
                         : [t] "+q"(t), [i] "+r"(i)
                         : [a] "r"(a + 2 * head), [b] "r"(b + 2 * head), [o] "r"(out + 2 * head)
                         : "cc", "memory");
    }
    if (nl == head) {
        return t;
    }
    ptrdiff_t i = -(ptrdiff_t)(nl - head);
    __asm__ volatile("shrl $1, %[t]\n\t"
                     "1:\n\t"
                     "movl (%[a],%[i],4), %[t]\n\t"
                     "adcl (%[b],%[i],4), %[t]\n\t"
                     "movl %[t], (%[o],%[i],4)\n\t"
                     "movl 4(%[a],%[i],4), %[t]\n\t"
                     "adcl 4(%[b],%[i],4), %[t]\n\t"
                     "movl %[t], 4(%[o],%[i],4)\n\t"
                     "movl 8(%[a],%[i],4), %[t]\n\t"
                     "adcl 8(%[b],%[i],4), %[t]\n\t"
                     "movl %[t], 8(%[o],%[i],4)\n\t"
                     "movl 12(%[a],%[i],4), %[t]\n\t"
                     "adcl 12(%[b],%[i],4), %[t]\n\t"
                     "movl %[t], 12(%[o],%[i],4)\n\t"
                     "leal 4(%[i]), %[i]\n\t"
                     "jecxz 2f\n\t"
                     "jmp 1b\n"
                     "2:\n\t"
                     "setc %b[t]\n\t"
                     "movzbl %b[t], %[t]"
                     : [t] "+q"(t), [i] "+c"(i)
                     : [a] "r"(a + 2 * nl), [b] "r"(b + 2 * nl), [o] "r"(out + 2 * nl)
                     : "cc", "memory");
    return t;
#else
    uint64_t c = carry;
    for (size_t k = 0; k < nl; ++k) {
        c += (uint64_t)limb_get(a + 2 * k) + limb_get(b + 2 * k);
        limb_set(out + 2 * k, (uint32_t)c);
        c >>= 32;
    }
    return (uint32_t)c;
#endif
}

// out := a - b - borrow over nl limbs; returns the borrow out (0 or 1). out may be a or b.
static inline uint32_t limbs_sub_n(mpz_dig_t *out, const mpz_dig_t *a, const mpz_dig_t *b, size_t nl, uint32_t borrow) {
#if MPZ_LIMBS_ASM
    // The first nl % 4 limbs one at a time, then four at a time: that loop counts up to zero in
    // ecx, which jecxz tests without touching the carry flag.
    size_t head = nl & 3;
    uint32_t t = borrow;
    if (head != 0) {
        ptrdiff_t i = -(ptrdiff_t)head;
        __asm__ volatile("shrl $1, %[t]\n\t" // the carry flag takes the borrow in
                         "1:\n\t"
                         "movl (%[a],%[i],4), %[t]\n\t"
                         "sbbl (%[b],%[i],4), %[t]\n\t"
                         "movl %[t], (%[o],%[i],4)\n\t"
                         "incl %[i]\n\t"
                         "jnz 1b\n\t"
                         "setc %b[t]\n\t"
                         "movzbl %b[t], %[t]"
                         : [t] "+q"(t), [i] "+r"(i)
                         : [a] "r"(a + 2 * head), [b] "r"(b + 2 * head), [o] "r"(out + 2 * head)
                         : "cc", "memory");
    }
    if (nl == head) {
        return t;
    }
    ptrdiff_t i = -(ptrdiff_t)(nl - head);
    __asm__ volatile("shrl $1, %[t]\n\t"
                     "1:\n\t"
                     "movl (%[a],%[i],4), %[t]\n\t"
                     "sbbl (%[b],%[i],4), %[t]\n\t"
                     "movl %[t], (%[o],%[i],4)\n\t"
                     "movl 4(%[a],%[i],4), %[t]\n\t"
                     "sbbl 4(%[b],%[i],4), %[t]\n\t"
                     "movl %[t], 4(%[o],%[i],4)\n\t"
                     "movl 8(%[a],%[i],4), %[t]\n\t"
                     "sbbl 8(%[b],%[i],4), %[t]\n\t"
                     "movl %[t], 8(%[o],%[i],4)\n\t"
                     "movl 12(%[a],%[i],4), %[t]\n\t"
                     "sbbl 12(%[b],%[i],4), %[t]\n\t"
                     "movl %[t], 12(%[o],%[i],4)\n\t"
                     "leal 4(%[i]), %[i]\n\t"
                     "jecxz 2f\n\t"
                     "jmp 1b\n"
                     "2:\n\t"
                     "setc %b[t]\n\t"
                     "movzbl %b[t], %[t]"
                     : [t] "+q"(t), [i] "+c"(i)
                     : [a] "r"(a + 2 * nl), [b] "r"(b + 2 * nl), [o] "r"(out + 2 * nl)
                     : "cc", "memory");
    return t;
#else
    int64_t c = -(int64_t)borrow;
    for (size_t k = 0; k < nl; ++k) {
        c += (int64_t)limb_get(a + 2 * k) - limb_get(b + 2 * k);
        limb_set(out + 2 * k, (uint32_t)c);
        c >>= 32; // arithmetic: 0 or -1
    }
    return (uint32_t)-c;
#endif
}

// out := a * m + carry over nl limbs; returns the limb carried out. out may be a.
static inline uint32_t limbs_mul_1(mpz_dig_t *out, const mpz_dig_t *a, size_t nl, uint32_t m, uint32_t carry) {
#if MPZ_LIMBS_ASM
    if (nl & 1) {
        // an odd first limb, so that the loop takes two at a time
        uint64_t t = (uint64_t)limb_get(a) * m + carry;
        limb_set(out, (uint32_t)t);
        carry = (uint32_t)(t >> 32);
    }
    if (nl < 2) {
        return carry;
    }
    ptrdiff_t i = -(ptrdiff_t)(nl & ~(size_t)1);
    __asm__ volatile("1:\n\t"
                     "movl (%[a],%[i],4), %%eax\n\t"
                     "mull %[m]\n\t"
                     "addl %[c], %%eax\n\t"
                     "adcl $0, %%edx\n\t"
                     "movl %%eax, (%[o],%[i],4)\n\t"
                     "movl %%edx, %[c]\n\t"
                     "movl 4(%[a],%[i],4), %%eax\n\t"
                     "mull %[m]\n\t"
                     "addl %[c], %%eax\n\t"
                     "adcl $0, %%edx\n\t"
                     "movl %%eax, 4(%[o],%[i],4)\n\t"
                     "movl %%edx, %[c]\n\t"
                     "addl $2, %[i]\n\t"
                     "jnz 1b"
                     : [c] "+r"(carry), [i] "+r"(i)
                     : [a] "r"(a + 2 * nl), [o] "r"(out + 2 * nl), [m] "m"(m)
                     : "eax", "edx", "cc", "memory");
    return carry;
#else
    for (size_t k = 0; k < nl; ++k) {
        uint64_t t = (uint64_t)limb_get(a + 2 * k) * m + carry;
        limb_set(out + 2 * k, (uint32_t)t);
        carry = (uint32_t)(t >> 32);
    }
    return carry;
#endif
}

// out := out + a * m over nl limbs; returns the limb carried out. out must not overlap a.
static inline uint32_t limbs_addmul_1(mpz_dig_t *out, const mpz_dig_t *a, size_t nl, uint32_t m) {
    uint32_t carry = 0;
#if MPZ_LIMBS_ASM
    if (nl == 0) {
        return 0;
    }
    ptrdiff_t i = -(ptrdiff_t)nl;
    __asm__ volatile("1:\n\t"
                     "movl (%[a],%[i],4), %%eax\n\t"
                     "mull %[m]\n\t"
                     "addl %[c], %%eax\n\t"
                     "adcl $0, %%edx\n\t"
                     "addl %%eax, (%[o],%[i],4)\n\t"
                     "adcl $0, %%edx\n\t"
                     "movl %%edx, %[c]\n\t"
                     "incl %[i]\n\t"
                     "jnz 1b"
                     : [c] "+r"(carry), [i] "+r"(i)
                     : [a] "r"(a + 2 * nl), [o] "r"(out + 2 * nl), [m] "m"(m)
                     : "eax", "edx", "cc", "memory");
#else
    for (size_t k = 0; k < nl; ++k) {
        uint64_t t = (uint64_t)limb_get(a + 2 * k) * m + limb_get(out + 2 * k) + carry;
        limb_set(out + 2 * k, (uint32_t)t);
        carry = (uint32_t)(t >> 32);
    }
#endif
    return carry;
}

// out := out - a * m over nl limbs; returns the limb borrowed out of the top (what the run's value
// fell short by, in units of 2^(32 nl)). out must not overlap a.
static inline uint32_t limbs_submul_1(mpz_dig_t *out, const mpz_dig_t *a, size_t nl, uint32_t m) {
    uint32_t carry = 0;
#if MPZ_LIMBS_ASM
    if (nl == 0) {
        return 0;
    }
    ptrdiff_t i = -(ptrdiff_t)nl;
    __asm__ volatile("1:\n\t"
                     "movl (%[a],%[i],4), %%eax\n\t"
                     "mull %[m]\n\t"
                     "addl %[c], %%eax\n\t"
                     "adcl $0, %%edx\n\t"
                     "subl %%eax, (%[o],%[i],4)\n\t"
                     "adcl $0, %%edx\n\t"
                     "movl %%edx, %[c]\n\t"
                     "incl %[i]\n\t"
                     "jnz 1b"
                     : [c] "+r"(carry), [i] "+r"(i)
                     : [a] "r"(a + 2 * nl), [o] "r"(out + 2 * nl), [m] "m"(m)
                     : "eax", "edx", "cc", "memory");
#else
    for (size_t k = 0; k < nl; ++k) {
        uint64_t p = (uint64_t)limb_get(a + 2 * k) * m + carry;
        uint32_t o = limb_get(out + 2 * k);
        uint32_t pl = (uint32_t)p;
        limb_set(out + 2 * k, o - pl);
        carry = (uint32_t)(p >> 32) + (o < pl);
    }
#endif
    return carry;
}
