// The instruction set of compiled patterns, shared by the compiler and the matcher.
//
// Every instruction is an opcode byte followed by fixed operands; only CHAR and CLASS have a length
// of their own. Jump offsets are signed 16-bit values relative to the end of the instruction, so
// a block of code can be moved without changing it. Multi-byte operands are little-endian.
//
// Single-character instructions (CHAR, CHAR_I, ANY, ANY_NL, CLASS) consume exactly one character
// (a code point under RE_FLAG_UTF8, else a byte); REP_CHAR repeats one of them without a choice
// point per character. Other repetition uses a counted loop:
//
//     REP_INIT k;  L: REP_LOOP k,greedy,min,max,exit;  REP_ENTER k;  <body>;  JMP L;  exit:
//
// where loop k keeps its iteration count and the position at which the last iteration beyond the
// minimum started in two registers after the capture slots. Once the minimum is reached, an
// iteration that consumed nothing ends the loop, so `(a*)*` terminates. REP_ENTER always follows
// its REP_LOOP directly and reads the minimum from it.
#pragma once

#include <stdint.h>

#include "extmod/re/re.h"

#define RE_OPS(X) \
    X(MATCH, 1)      /* the match succeeds here */ \
    X(CHAR, 0)       /* n, then n bytes (one character) */ \
    X(CHAR_I, 2)     /* lower-case ASCII letter, either case matches */ \
    X(ANY, 1)        /* any character but "\n" */ \
    X(ANY_NL, 1)     /* any character */ \
    X(CLASS, 0)      /* flags, u16 n, 16-byte ASCII bitmap, n u32 ranges (lo, hi) */ \
    X(SPLIT_NEXT, 3) /* s16: try the next instruction, else the target */ \
    X(SPLIT_JUMP, 3) /* s16: try the target, else the next instruction */ \
    X(JMP, 3)        /* s16 */ \
    X(SAVE, 2)       /* slot: record the position in a capture slot */ \
    X(ASSERT, 2)     /* kind (RE_AT_...) */ \
    X(BACKREF, 3)    /* group, ignore-case */ \
    X(REP_CHAR, 6)   /* greedy, u16 min, u16 max; then the one-character instruction */ \
    X(REP_INIT, 2)   /* loop */ \
    X(REP_LOOP, 9)   /* loop, greedy, u16 min, u16 max, s16 exit */ \
    X(REP_ENTER, 2)  /* loop */

typedef enum : uint8_t {
#define RE_OP_ENUM_(name, size) RE_OP_##name,
    RE_OPS(RE_OP_ENUM_)
#undef RE_OP_ENUM_
        RE_OP_COUNT,
} re_op_t;

// Fixed instruction sizes; 0 for the two whose size is in their operands.
inline constexpr uint8_t re_op_fixed_size[RE_OP_COUNT] = {
#define RE_OP_SIZE_(name, size) size,
    RE_OPS(RE_OP_SIZE_)
#undef RE_OP_SIZE_
};

// ASSERT kinds.
enum : uint8_t {
    RE_AT_BEGIN,      // ^: position 0
    RE_AT_BEGIN_LINE, // ^ with MULTILINE: position 0 or after "\n"
    RE_AT_END,        // $: the end, or before a "\n" that ends the subject
    RE_AT_END_LINE,   // $ with MULTILINE: the end or before "\n"
    RE_AT_BEGIN_STR,  // \A
    RE_AT_END_STR,    // \Z
    RE_AT_WORD_B,     // \b
    RE_AT_NOT_WORD_B, // \B
};

// CLASS flags.
enum : uint8_t {
    RE_CLASS_NEGATE = 1,   // the set is complemented
    RE_CLASS_NONASCII = 2, // every character at or above 128 is in the set (\D, \W, \S)
};
// CLASS layout: op, flags, u16 n_ranges, 16-byte bitmap of 0..127, then the ranges.
inline constexpr unsigned RE_CLASS_HEADER = 20;

static inline unsigned re_get_u16(const uint8_t *p) {
    return (unsigned)p[0] | ((unsigned)p[1] << 8);
}
static inline int re_get_s16(const uint8_t *p) {
    return (int16_t)(uint16_t)re_get_u16(p);
}
static inline uint32_t re_get_u32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline void re_put_u16(uint8_t *p, unsigned v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static inline void re_put_u32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Size in bytes of the instruction at p.
static inline unsigned re_insn_size(const uint8_t *p) {
    switch (p[0]) {
        case RE_OP_CHAR:
            return 2u + p[1];
        case RE_OP_CLASS:
            return RE_CLASS_HEADER + 8u * re_get_u16(p + 2);
        default:
            return re_op_fixed_size[p[0]];
    }
}

static inline bool re_is_word_byte(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
static inline uint8_t re_ascii_lower(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? (uint8_t)(c + 32) : c;
}
