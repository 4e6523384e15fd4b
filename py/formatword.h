// Decimal text of machine words, written directly: the integer printers and str() of small
// integers use it instead of going through digit-array arithmetic.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Longest text of a 64-bit value: a sign and 20 digits.
#define QK_WORD_DEC_MAX (21)

// Writes the decimal digits of u so that they end just before `end`; returns where they start.
char *qk_format_u32_dec_rev(char *end, uint32_t u);
char *qk_format_u64_dec_rev_long(char *end, uint64_t u);
// Values that fit a word, the usual ones, go straight to the word printer, without passing the
// 64-bit value through memory.
static inline char *qk_format_u64_dec_rev(char *end, uint64_t u) {
    return u <= 0xFFFFFFFFu ? qk_format_u32_dec_rev(end, (uint32_t)u) : qk_format_u64_dec_rev_long(end, u);
}
// The decimal text of v ("-" and digits) in buf, which holds at least QK_WORD_DEC_MAX bytes; no NUL.
// Returns the length.
size_t qk_format_i64_dec(char *buf, int64_t v);
