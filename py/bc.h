// The bytecode format: opcode table, operand encodings, code prelude and line-number table.
//
// Theory of operation
// -------------------
// A compiled function body ("fun_data") is one byte block:
//
//   signature  1+ bytes   n_state-1, n_exc_stack, scope flags, n_pos_args, n_kwonly_args, n_def_pos_args
//   size       1+ bytes   n_info and n_cell, 6 and 1 bits per byte, least significant first
//   info       n_info     name (uint qstr index), one uint qstr index per parameter, line-number table
//   cells      n_cell     local slot of each cell variable that is not a parameter
//   opcodes    ...        the instructions
//
// Every opcode is one byte. Its operand format is fixed by its range: 0x10..0x1f take a qstr index,
// 0x20..0x3f an unsigned (or, for small ints, signed) variable-length integer, 0x40..0x4f a jump offset,
// 0x50 and above nothing, except the extra byte after the two closure makers and after UNWIND_JUMP.
// Opcodes from 0x70 up carry their argument in the opcode itself ("multi" opcodes).
//
// QK_BC_OPCODES below is the single table from which the opcode enumeration, the operand formats, the
// stack effects and the names printed by the disassembler are derived; the static_asserts at the end
// check it against the range rules above, so a typo in the table does not compile.
//
// Variable-length integers ("uint"): big-endian 7-bit groups, bit 7 set on every byte but the last.
// Signed ("sint"): the same groups of the two's-complement value, with one extra 0x00/0x7f group in front
// when bit 6 of the first group does not match the sign.
// Jumps: one byte (bit 7 clear) holding 0..127, or offset+64 for the signed forms; or two bytes
// 0x80|(off & 0x7f), (off + (signed ? 0x4000 : 0)) >> 7. Offsets count from the end of the offset bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Operand formats.
enum qk_bc_format_t : uint8_t {
    QK_BC_FMT_NONE,             // no operand
    QK_BC_FMT_QSTR,             // uint: index into the module's qstr table
    QK_BC_FMT_UINT,             // uint
    QK_BC_FMT_SINT,             // sint (LOAD_CONST_SMALL_INT only)
    QK_BC_FMT_CONST,            // uint: index into the module's object table
    QK_BC_FMT_CHILD,            // uint: index into the raw code's children
    QK_BC_FMT_CHILD_BYTE,       // uint child index, then one byte
    QK_BC_FMT_JUMP_SIGNED,      // signed jump offset
    QK_BC_FMT_JUMP,             // unsigned (forward) jump offset
    QK_BC_FMT_JUMP_SIGNED_BYTE, // signed jump offset, then one byte
    QK_BC_FMT_INVALID,          // not an opcode
};

// The opcode table: X(first, last, NAME, format, stack effect).
// Single opcodes have first == last; the multi forms span a range and take their argument from the opcode.
// The stack effect is an expression of `a` (the integer operand: a count, a packed count, or for a multi
// opcode its offset from `first`) and `b` (the extra byte of the closure makers).
// The opcode table keeps its columns.
// clang-format off
#define QK_BC_OPCODES(X) \
    X(0x10, 0x10, LOAD_CONST_STRING,    QSTR,  +1) \
    X(0x11, 0x11, LOAD_NAME,            QSTR,  +1) \
    X(0x12, 0x12, LOAD_GLOBAL,          QSTR,  +1) \
    X(0x13, 0x13, LOAD_ATTR,            QSTR,  0) \
    X(0x14, 0x14, LOAD_METHOD,          QSTR,  +1) \
    X(0x15, 0x15, LOAD_SUPER_METHOD,    QSTR,  -1) \
    X(0x16, 0x16, STORE_NAME,           QSTR,  -1) \
    X(0x17, 0x17, STORE_GLOBAL,         QSTR,  -1) \
    X(0x18, 0x18, STORE_ATTR,           QSTR,  -2) \
    X(0x19, 0x19, DELETE_NAME,          QSTR,  0) \
    X(0x1a, 0x1a, DELETE_GLOBAL,        QSTR,  0) \
    X(0x1b, 0x1b, IMPORT_NAME,          QSTR,  -1) \
    X(0x1c, 0x1c, IMPORT_FROM,          QSTR,  +1) \
    X(0x20, 0x20, MAKE_CLOSURE,         CHILD_BYTE, 1 - (int)(b)) \
    X(0x21, 0x21, MAKE_CLOSURE_DEFARGS, CHILD_BYTE, -1 - (int)(b)) \
    X(0x22, 0x22, LOAD_CONST_SMALL_INT, SINT,  +1) \
    X(0x23, 0x23, LOAD_CONST_OBJ,       CONST, +1) \
    X(0x24, 0x24, LOAD_FAST_N,          UINT,  +1) \
    X(0x25, 0x25, LOAD_DEREF,           UINT,  +1) \
    X(0x26, 0x26, STORE_FAST_N,         UINT,  -1) \
    X(0x27, 0x27, STORE_DEREF,          UINT,  -1) \
    X(0x28, 0x28, DELETE_FAST,          UINT,  0) \
    X(0x29, 0x29, DELETE_DEREF,         UINT,  0) \
    X(0x2a, 0x2a, BUILD_TUPLE,          UINT,  1 - (int)(a)) \
    X(0x2b, 0x2b, BUILD_LIST,           UINT,  1 - (int)(a)) \
    X(0x2c, 0x2c, BUILD_MAP,            UINT,  +1) \
    X(0x2d, 0x2d, BUILD_SET,            UINT,  1 - (int)(a)) \
    X(0x2e, 0x2e, BUILD_SLICE,          UINT,  1 - (int)(a)) \
    X(0x2f, 0x2f, STORE_COMP,           UINT,  ((a) & 3) == QK_BC_STORE_COMP_DICT ? -2 : -1) \
    X(0x30, 0x30, UNPACK_SEQUENCE,      UINT,  (int)(a) - 1) \
    X(0x31, 0x31, UNPACK_EX,            UINT,  (int)((a) & 0xff) + (int)(((a) >> 8) & 0xff)) \
    X(0x32, 0x32, MAKE_FUNCTION,        CHILD, +1) \
    X(0x33, 0x33, MAKE_FUNCTION_DEFARGS, CHILD, -1) \
    X(0x34, 0x34, CALL_FUNCTION,        UINT,  -QK_BC_CALL_ARG_WORDS(a)) \
    X(0x35, 0x35, CALL_FUNCTION_VAR_KW, UINT,  -QK_BC_CALL_ARG_WORDS(a) - 1) \
    X(0x36, 0x36, CALL_METHOD,          UINT,  -QK_BC_CALL_ARG_WORDS(a) - 1) \
    X(0x37, 0x37, CALL_METHOD_VAR_KW,   UINT,  -QK_BC_CALL_ARG_WORDS(a) - 2) \
    X(0x40, 0x40, UNWIND_JUMP,          JUMP_SIGNED_BYTE, 0) \
    X(0x42, 0x42, JUMP,                 JUMP_SIGNED, 0) \
    X(0x43, 0x43, POP_JUMP_IF_TRUE,     JUMP_SIGNED, -1) \
    X(0x44, 0x44, POP_JUMP_IF_FALSE,    JUMP_SIGNED, -1) \
    X(0x45, 0x45, JUMP_IF_TRUE_OR_POP,  JUMP,  -1) \
    X(0x46, 0x46, JUMP_IF_FALSE_OR_POP, JUMP,  -1) \
    X(0x47, 0x47, SETUP_WITH,           JUMP,  +2) \
    X(0x48, 0x48, SETUP_EXCEPT,         JUMP,  0) \
    X(0x49, 0x49, SETUP_FINALLY,        JUMP,  0) \
    X(0x4a, 0x4a, POP_EXCEPT_JUMP,      JUMP,  0) \
    X(0x4b, 0x4b, FOR_ITER,             JUMP,  +1) \
    X(0x50, 0x50, LOAD_CONST_FALSE,     NONE,  +1) \
    X(0x51, 0x51, LOAD_CONST_NONE,      NONE,  +1) \
    X(0x52, 0x52, LOAD_CONST_TRUE,      NONE,  +1) \
    X(0x53, 0x53, LOAD_NULL,            NONE,  +1) \
    X(0x54, 0x54, LOAD_BUILD_CLASS,     NONE,  +1) \
    X(0x55, 0x55, LOAD_SUBSCR,          NONE,  -1) \
    X(0x56, 0x56, STORE_SUBSCR,         NONE,  -3) \
    X(0x57, 0x57, DUP_TOP,              NONE,  +1) \
    X(0x58, 0x58, DUP_TOP_TWO,          NONE,  +2) \
    X(0x59, 0x59, POP_TOP,              NONE,  -1) \
    X(0x5a, 0x5a, ROT_TWO,              NONE,  0) \
    X(0x5b, 0x5b, ROT_THREE,            NONE,  0) \
    X(0x5c, 0x5c, WITH_CLEANUP,         NONE,  +2) \
    X(0x5d, 0x5d, END_FINALLY,          NONE,  -1) \
    X(0x5e, 0x5e, GET_ITER,             NONE,  0) \
    X(0x5f, 0x5f, GET_ITER_STACK,       NONE,  +3) \
    X(0x62, 0x62, STORE_MAP,            NONE,  -2) \
    X(0x63, 0x63, RETURN_VALUE,         NONE,  -1) \
    X(0x64, 0x64, RAISE_LAST,           NONE,  0) \
    X(0x65, 0x65, RAISE_OBJ,            NONE,  -1) \
    X(0x66, 0x66, RAISE_FROM,           NONE,  -2) \
    X(0x67, 0x67, YIELD_VALUE,          NONE,  0) \
    X(0x68, 0x68, YIELD_FROM,           NONE,  -1) \
    X(0x69, 0x69, IMPORT_STAR,          NONE,  -1) \
    X(0x70, 0xaf, LOAD_CONST_SMALL_INT_MULTI, NONE, +1) \
    X(0xb0, 0xbf, LOAD_FAST_MULTI,      NONE,  +1) \
    X(0xc0, 0xcf, STORE_FAST_MULTI,     NONE,  -1) \
    X(0xd0, 0xd3, UNARY_OP_MULTI,       NONE,  0) \
    X(0xd7, 0xf9, BINARY_OP_MULTI,      NONE,  -1)
// clang-format on

// Words taken by the arguments of a call whose operand is n_pos | n_kw << 8.
#define QK_BC_CALL_ARG_WORDS(a) ((int)((a)&0xff) + 2 * (int)(((a) >> 8) & 0xff))

// Kinds of STORE_COMP (low 2 bits of its operand).
enum {
    QK_BC_STORE_COMP_LIST = 0,
    QK_BC_STORE_COMP_DICT = 1,
    QK_BC_STORE_COMP_SET = 2,
};

enum qk_bc_opcode_t : uint8_t {
#define QK_BC_X_ENUM(first, last, name, fmt, stack) QK_BC_##name = first,
    QK_BC_OPCODES(QK_BC_X_ENUM)
#undef QK_BC_X_ENUM
};

// Range constants of the multi opcodes.
#define QK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS (16) // 0x70 pushes -16
#define QK_BC_LOAD_CONST_SMALL_INT_MULTI_MIN (-16)
#define QK_BC_LOAD_CONST_SMALL_INT_MULTI_MAX (47)
#define QK_BC_LOAD_FAST_MULTI_NUM (16)
#define QK_BC_STORE_FAST_MULTI_NUM (16)
#define QK_BC_UNARY_OP_MULTI_NUM (4)
#define QK_BC_BINARY_OP_MULTI_NUM (35)

// Jumps below this opcode take signed offsets.
#define QK_BC_JUMP_SIGNED_LIMIT (0x45)

// Opcode metadata, all derived from QK_BC_OPCODES.
typedef struct _qk_bc_opcode_info_t {
    uint8_t first;
    uint8_t last;
    qk_bc_format_t format;
    const char *name;
} qk_bc_opcode_info_t;

inline constexpr qk_bc_opcode_info_t qk_bc_opcode_table[] = {
#define QK_BC_X_INFO(first, last, name, fmt, stack) {first, last, QK_BC_FMT_##fmt, #name},
    QK_BC_OPCODES(QK_BC_X_INFO)
#undef QK_BC_X_INFO
};
inline constexpr size_t qk_bc_opcode_table_len = sizeof(qk_bc_opcode_table) / sizeof(qk_bc_opcode_table[0]);

// Index of the table entry covering `op`, or -1 for an invalid opcode.
constexpr int qk_bc_opcode_index(unsigned op) {
    for (size_t i = 0; i < qk_bc_opcode_table_len; ++i) {
        if (op >= qk_bc_opcode_table[i].first && op <= qk_bc_opcode_table[i].last) {
            return (int)i;
        }
    }
    return -1;
}

// The table entry covering `op`, or null for an invalid opcode.
constexpr const qk_bc_opcode_info_t *qk_bc_opcode_info(unsigned op) {
    int i = qk_bc_opcode_index(op);
    return i < 0 ? nullptr : &qk_bc_opcode_table[i];
}

constexpr qk_bc_format_t qk_bc_opcode_format(unsigned op) {
    int i = qk_bc_opcode_index(op);
    return i < 0 ? QK_BC_FMT_INVALID : qk_bc_opcode_table[i].format;
}

// Last opcode of the range starting at `op` (for the multi opcodes).
constexpr unsigned qk_bc_opcode_last(unsigned op) {
    int i = qk_bc_opcode_index(op);
    return i < 0 ? op : qk_bc_opcode_table[i].last;
}

// Change of the value-stack depth made by opcode `op`; `a` is its integer operand (or, for a multi opcode,
// ignored) and `b` the extra byte of the closure makers.
constexpr int qk_bc_stack_effect(unsigned op, unsigned a, unsigned b) {
#define QK_BC_X_STACK(first, last, name, fmt, stack) \
    if (op >= first && op <= last) { \
        return (stack); \
    }
    QK_BC_OPCODES(QK_BC_X_STACK)
#undef QK_BC_X_STACK
    return 0;
}

// --- Checks of the table against the format's range rules -------------------------------------------

namespace qk_bc_check {
constexpr bool sorted_and_disjoint() {
    for (size_t i = 0; i < qk_bc_opcode_table_len; ++i) {
        if (qk_bc_opcode_table[i].first > qk_bc_opcode_table[i].last) {
            return false;
        }
        if (i > 0 && qk_bc_opcode_table[i].first <= qk_bc_opcode_table[i - 1].last) {
            return false;
        }
    }
    return true;
}

constexpr bool format_matches_group(size_t i) {
    const unsigned first = qk_bc_opcode_table[i].first, last = qk_bc_opcode_table[i].last;
    const qk_bc_format_t format = qk_bc_opcode_table[i].format;
    for (unsigned op = first; op <= last; ++op) {
        bool ok;
        if (op < 0x10) {
            ok = false;
        } else if (op < 0x20) {
            ok = format == QK_BC_FMT_QSTR;
        } else if (op < 0x40) {
            ok = format == QK_BC_FMT_UINT || format == QK_BC_FMT_SINT || format == QK_BC_FMT_CONST ||
                format == QK_BC_FMT_CHILD || format == QK_BC_FMT_CHILD_BYTE;
        } else if (op < QK_BC_JUMP_SIGNED_LIMIT) {
            ok = format == QK_BC_FMT_JUMP_SIGNED || format == QK_BC_FMT_JUMP_SIGNED_BYTE;
        } else if (op < 0x50) {
            ok = format == QK_BC_FMT_JUMP;
        } else {
            ok = format == QK_BC_FMT_NONE;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

constexpr bool formats_match_groups() {
    for (size_t i = 0; i < qk_bc_opcode_table_len; ++i) {
        if (!format_matches_group(i)) {
            return false;
        }
    }
    return true;
}

// The invalid opcodes are exactly these ranges.
constexpr bool invalid_set_is(const uint8_t (*ranges)[2], size_t n) {
    for (unsigned op = 0; op < 256; ++op) {
        bool listed_invalid = false;
        for (size_t i = 0; i < n; ++i) {
            if (op >= ranges[i][0] && op <= ranges[i][1]) {
                listed_invalid = true;
            }
        }
        if (listed_invalid != (qk_bc_opcode_index(op) < 0)) {
            return false;
        }
    }
    return true;
}

inline constexpr uint8_t invalid_ranges[][2] = {
    {0x00, 0x0f}, {0x1d, 0x1f}, {0x38, 0x3f}, {0x41, 0x41}, {0x4c, 0x4f},
    {0x60, 0x61}, {0x6a, 0x6f}, {0xd4, 0xd6}, {0xfa, 0xff},
};
} // namespace qk_bc_check

static_assert(qk_bc_check::sorted_and_disjoint(), "opcode table must be ascending and non-overlapping");
static_assert(qk_bc_check::formats_match_groups(), "an opcode's operand format must match its range");
static_assert(qk_bc_check::invalid_set_is(qk_bc_check::invalid_ranges,
                                          sizeof(qk_bc_check::invalid_ranges) / sizeof(qk_bc_check::invalid_ranges[0])),
              "the set of valid opcodes is fixed");
static_assert(QK_BC_LOAD_CONST_SMALL_INT_MULTI + QK_BC_LOAD_CONST_SMALL_INT_MULTI_MAX -
                      QK_BC_LOAD_CONST_SMALL_INT_MULTI_MIN ==
                  0xaf,
              "small int range -16..47");
static_assert(QK_BC_LOAD_CONST_SMALL_INT_MULTI + QK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS == 0x80,
              "a small-int multi opcode pushes opcode - 0x80");
static_assert(qk_bc_opcode_last(QK_BC_BINARY_OP_MULTI) - QK_BC_BINARY_OP_MULTI + 1 == QK_BC_BINARY_OP_MULTI_NUM,
              "35 binary operations");
static_assert(qk_bc_opcode_last(QK_BC_UNARY_OP_MULTI) - QK_BC_UNARY_OP_MULTI + 1 == QK_BC_UNARY_OP_MULTI_NUM,
              "4 unary operations");
static_assert(qk_bc_opcode_last(QK_BC_LOAD_FAST_MULTI) - QK_BC_LOAD_FAST_MULTI + 1 == QK_BC_LOAD_FAST_MULTI_NUM &&
                  qk_bc_opcode_last(QK_BC_STORE_FAST_MULTI) - QK_BC_STORE_FAST_MULTI + 1 == QK_BC_STORE_FAST_MULTI_NUM,
              "16 fast-local multi opcodes each");
static_assert(qk_bc_stack_effect(QK_BC_CALL_METHOD_VAR_KW, 2 | (1 << 8), 0) == -6 &&
                  qk_bc_stack_effect(QK_BC_STORE_COMP, (3 << 2) | QK_BC_STORE_COMP_DICT, 0) == -2 &&
                  qk_bc_stack_effect(QK_BC_MAKE_CLOSURE_DEFARGS, 0, 3) == -4 &&
                  qk_bc_stack_effect(QK_BC_UNPACK_EX, 2 | (3 << 8), 0) == 5,
              "packed operands give the documented stack effects");

// --- Scope flags, stored in the prelude --------------------------------------------------------------

#define QK_SCOPE_FLAG_GENERATOR (0x01)
#define QK_SCOPE_FLAG_VARKEYWORDS (0x02)
#define QK_SCOPE_FLAG_VARARGS (0x04)
#define QK_SCOPE_FLAG_DEFKWARGS (0x08)
#define QK_SCOPE_FLAG_ASYNC (0x10)
#define QK_SCOPE_FLAG_PRELUDE_MASK (0x1f)

// --- Encoders and decoders (bc.cpp) -----------------------------------------------------------------

// Longest encodings, in bytes.
#define QK_ENCODE_UINT_MAX_BYTES (5)
#define QK_BC_SIGNATURE_MAX_BYTES (8)
#define QK_BC_SIZE_MAX_BYTES (6)
#define QK_BC_LINE_ENTRY_MAX_BYTES (2)

// Write `v` as a uint into buf (which may be null to count only); returns the number of bytes.
size_t qk_encode_uint(uint8_t *buf, uint32_t v);
// Write `v` as a sint into buf (may be null); returns the number of bytes.
size_t qk_encode_sint(uint8_t *buf, int32_t v);
// Read a uint/sint at *ptr and advance *ptr past it.
uint32_t qk_decode_uint(const uint8_t **ptr);
int32_t qk_decode_sint(const uint8_t **ptr);
// Advance past a uint without decoding it.
const uint8_t *qk_decode_uint_skip(const uint8_t *ptr);

// Jump offsets. Encoding writes `offset` in the short form when `is_short`, else the long form, and
// returns the number of bytes (1 or 2). The caller decides shortness with qk_bc_jump_fits_short.
bool qk_bc_jump_fits_short(int offset, bool is_signed);
bool qk_bc_jump_fits_long(int offset, bool is_signed);
size_t qk_bc_encode_jump(uint8_t *buf, int offset, bool is_signed, bool is_short);
int qk_bc_decode_jump(const uint8_t **ptr, bool is_signed);

// The frame and signature description carried by the prelude.
typedef struct _qk_bc_signature_t {
    uint32_t n_state;     // locals + maximum stack depth, at least 1
    uint32_t n_exc_stack; // maximum depth of handler blocks
    uint32_t scope_flags; // QK_SCOPE_FLAG_*, low 5 bits
    uint32_t n_pos_args;  // including closed-over variables passed in front
    uint32_t n_kwonly_args;
    uint32_t n_def_pos_args;
} qk_bc_signature_t;

// Write the signature bytes into buf (may be null); returns the count.
size_t qk_bc_encode_signature(uint8_t *buf, const qk_bc_signature_t *sig);
// Read the signature at *ptr, advancing it. Every call decodes it, so the short forms (one or two
// bytes: up to 7 positionals and 64 state words) are read inline.
void qk_bc_decode_signature_long(const uint8_t **ptr, qk_bc_signature_t *sig);
static inline void qk_bc_decode_signature(const uint8_t **ptr, qk_bc_signature_t *sig) {
    const uint8_t *p = *ptr;
    uint8_t z = p[0];
    uint32_t s = (z >> 3) & 0xf;
    uint32_t e = (z >> 2) & 1;
    uint32_t a = z & 3;
    uint32_t f = 0, k = 0, d = 0;
    if (z & 0x80) {
        z = p[1];
        if (z & 0x80) {
            qk_bc_decode_signature_long(ptr, sig);
            return;
        }
        f = (z >> 6) & 1;
        s |= (uint32_t)((z >> 4) & 3) << 4;
        k = (z >> 3) & 1;
        a |= (uint32_t)((z >> 2) & 1) << 2;
        e |= (uint32_t)((z >> 1) & 1) << 1;
        d = z & 1;
        p += 1;
    }
    sig->n_state = s + 1;
    sig->n_exc_stack = e;
    sig->scope_flags = f;
    sig->n_pos_args = a;
    sig->n_kwonly_args = k;
    sig->n_def_pos_args = d;
    *ptr = p + 1;
}
// Write the size bytes (n_info, n_cell) into buf (may be null); returns the count.
size_t qk_bc_encode_size(uint8_t *buf, uint32_t n_info, uint32_t n_cell);
// Read the size bytes at *ptr, advancing it; one byte (inline) for most functions.
void qk_bc_decode_size_long(const uint8_t **ptr, uint32_t *n_info, uint32_t *n_cell);
static inline void qk_bc_decode_size(const uint8_t **ptr, uint32_t *n_info, uint32_t *n_cell) {
    uint8_t z = **ptr;
    if (z & 0x80) {
        qk_bc_decode_size_long(ptr, n_info, n_cell);
        return;
    }
    *n_info = (z >> 1) & 0x3f;
    *n_cell = z & 1;
    *ptr += 1;
}

// Emit one line-table entry for a remaining advance of *bytes code bytes and *lines lines, subtracting
// what the entry covers; call until both are 0. Returns the entry's length (1 or 2); buf may be null.
size_t qk_bc_encode_line_entry(uint8_t *buf, uint32_t *bytes, uint32_t *lines);
// Read one entry at *ptr, advancing it.
void qk_bc_decode_line_entry(const uint8_t **ptr, uint32_t *bytes, uint32_t *lines);
// The source line of the instruction at `bc_offset`, given the table bytes [line_info, line_info_top).
uint32_t qk_bc_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, uint32_t bc_offset);

// A decoded prelude: pointers into fun_data.
typedef struct _qk_bc_prelude_t {
    qk_bc_signature_t sig;
    uint32_t n_info;
    uint32_t n_cell;
    uint32_t name_idx;            // qstr-table index of the function's name
    const uint8_t *arg_names;     // n_pos_args + n_kwonly_args uint qstr-table indices
    const uint8_t *line_info;     // start of the line-number table
    const uint8_t *line_info_top; // its end = start of the cell list
    const uint8_t *cells;         // n_cell slot numbers
    const uint8_t *opcodes;       // first instruction
} qk_bc_prelude_t;

void qk_bc_decode_prelude(const uint8_t *fun_data, qk_bc_prelude_t *prelude);

// Length in bytes of the instruction at `ip` (opcode, operands and extra byte); 1 for an invalid opcode.
size_t qk_bc_insn_size(const uint8_t *ip);
