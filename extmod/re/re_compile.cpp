// Compiler from regular-expression text to the program format of re_prog.h.
//
// One left-to-right pass with no recursion. Each open group is a record on a growable stack;
// alternation inserts a SPLIT in front of the alternative just finished and chains a forward JMP
// that the group's ")" patches; a quantifier inserts its loop instructions in front of the last
// atom. Code is emitted into a growable buffer; the name table goes into a second one and both
// are copied into the final program block.
//
//   regex  := alt ('|' alt)*
//   alt    := (atom quantifier?)*
//   atom   := char | '.' | class | escape | '^' | '$' | '(' group ')'
//   group  := regex | '?:' regex | '?P<' name '>' regex | '?' flags ':' regex
//   quantifier := ('*' | '+' | '?' | '{' m? (',' n?)? '}') '?'?
#include <string.h>

#include "extmod/re/re_prog.h"

// Jump offsets are 16-bit, so the code stays below this size.
#define RE_CODE_MAX (32000u)
// Counted loops are numbered in one byte.
#define RE_LOOPS_MAX (255u)

// One record per open group on the compiler's level stack; levels[0] stands for the whole pattern
// and is never closed. Pending end-of-alternative JMPs form a chain: fixups holds 1 + the newest
// JMP's offset, that JMP's 16-bit operand holds the previous link, and 0 ends the chain, so offset
// 0 stays usable.
typedef struct _re_level_t {
    uint32_t alt_start;   // where the current alternative's code begins
    uint32_t fixups;      // 1 + offset of the newest JMP waiting for the group's end; 0 for none
    uint32_t group_start; // the group's first instruction
    uint32_t pat_pos;     // offset of the "(" in the pattern
    uint32_t outer_flags; // flags in force around the group
    int group;            // capture group number, or -1
} re_level_t;

// All state of one compile, zeroed by re_compile before use. The code, name and level buffers grow
// through the caller's allocator and are freed by release() on every path; only the final program
// block outlives the compile.
typedef struct _re_compiler_t {
    const uint8_t *pat;
    size_t len;
    size_t i; // next pattern byte
    uint32_t flags;
    bool utf8;
    const re_alloc_t *alloc;
    uint8_t *code;
    size_t code_len, code_alloc;
    uint8_t *names; // entries: group, name length, name bytes
    size_t names_len, names_alloc;
    re_level_t *levels;
    size_t depth, levels_alloc; // levels[0] is the whole pattern
    unsigned n_groups, n_loops, n_names;
    // True from a capturing group's "(" to its ")", so a back-reference to a group that is still
    // open, such as "(a\1)", is rejected.
    bool group_open[RE_GROUPS_MAX];
    // The code offset that a following quantifier wraps. It is -1 after an assertion, a "|" or a
    // group's "(", which makes "^*" or "(*" a nothing-to-repeat error; after ")" it is the group's
    // start, so "(ab)*" repeats the whole group, SAVEs included.
    long atom_start;   // start of the last repeatable atom, -1 when there is none
    bool after_repeat; // the last item was a quantifier
    // Global "(?i)" groups are accepted only while this is true. Any item other than "(" clears
    // it, as does any group other than a comment or a flag group.
    bool only_flags;   // nothing but global flag groups so far
    re_result_t err;
    size_t err_pos;
} re_compiler_t;

// Escape kinds returned by parse_escape.
enum {
    ESC_CHAR,    // a literal code point
    ESC_CLASS,   // one of d D w W s S
    ESC_ASSERT,  // an RE_AT_ kind
    ESC_BACKREF, // a group number
};

// Keeps only the first error and its position, so errors reported later never overwrite it. It
// always returns false so callers can write `return fail(...)`.
static bool fail(re_compiler_t *c, re_result_t code, size_t pos) {
    if (c->err == RE_OK) {
        c->err = code;
        c->err_pos = pos;
    }
    return false;
}

// Grows *buf (elem-sized items, *alloc of them) to hold need items.
static bool grow(re_compiler_t *c, void **buf, size_t *alloc, size_t need, size_t elem) {
    if (need <= *alloc) {
        return true;
    }
    // Capacity starts at 16 items and doubles until need fits; e.g. need 40 from an empty buffer
    // gives 16, 32, then 64.
    size_t n = *alloc ? *alloc : 16;
    while (n < need) {
        n *= 2;
    }
    // On failure resize leaves the old block valid, so *buf is left as it was and release() still
    // frees it.
    void *p = c->alloc->resize(c->alloc->ctx, *buf, n * elem);
    if (p == nullptr) {
        return fail(c, RE_ERR_NOMEM, c->i);
    }
    *buf = p;
    *alloc = n;
    return true;
}

// Appends n bytes of code and returns them, or null after recording the error.
static uint8_t *emit(re_compiler_t *c, size_t n) {
    // Checked before growing, so an oversized program reports TOO_COMPLEX rather than NOMEM, and
    // every relative offset fits its 16-bit operand.
    if (c->code_len + n > RE_CODE_MAX) {
        fail(c, RE_ERR_TOO_COMPLEX, c->i);
        return nullptr;
    }
    if (!grow(c, (void **)&c->code, &c->code_alloc, c->code_len + n, 1)) {
        return nullptr;
    }
    // The pointer stays valid only until the next emit or insert, because grow may move the code
    // buffer; callers fill it first or recompute c->code + offset afterwards.
    uint8_t *p = c->code + c->code_len;
    c->code_len += n;
    return p;
}

// Opens a gap of n bytes at offset `at`, moving the code after it.
static uint8_t *insert(re_compiler_t *c, size_t at, size_t n) {
    // The gap is made by appending n bytes first and then shifting the tail up; e.g. code_len 10,
    // at 4, n 3: emit makes code_len 13 and memmove moves the 6 bytes from 4 to 7. The gap keeps
    // stale bytes, so the caller must write all n of them.
    if (emit(c, n) == nullptr) {
        return nullptr;
    }
    memmove(c->code + at + n, c->code + at, c->code_len - n - at);
    return c->code + at;
}

// A two-byte instruction: the opcode and a one-byte operand.
static bool emit_op1(re_compiler_t *c, uint8_t op, uint8_t arg) {
    uint8_t *p = emit(c, 2);
    if (p == nullptr) {
        return false;
    }
    p[0] = op;
    p[1] = arg;
    return true;
}

// ---- Reading the pattern ----

static bool at_end(const re_compiler_t *c) {
    return c->i >= c->len;
}

// One character of the pattern as a code point: UTF-8 for text patterns (a malformed sequence
// yields its first byte), a byte otherwise.
static uint32_t next_char(re_compiler_t *c) {
    // Bytes below 0xC0 (ASCII or a stray continuation byte) are returned as they are, and so is
    // every byte of a byte pattern. Otherwise the lead byte gives the count of continuation bytes
    // and the mask keeps its payload bits; e.g. C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 =
    // 0xE9.
    uint8_t b = c->pat[c->i++];
    if (!c->utf8 || b < 0xC0) {
        return b;
    }
    unsigned extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    uint32_t cp = b & (0x3F >> extra);
    size_t j = c->i;
    for (unsigned k = 0; k < extra; ++k, ++j) {
        if (j >= c->len || (c->pat[j] & 0xC0) != 0x80) {
            // On a malformed sequence c->i stays just past the lead byte, so the bytes after it
            // are read again as characters of their own.
            return b;
        }
        cp = (cp << 6) | (c->pat[j] & 0x3F);
    }
    c->i = j;
    return cp;
}

static int hex_value(uint8_t ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    // Upper-case hex digits are folded to lower case so one range test covers both.
    ch = re_ascii_lower(ch);
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    return -1;
}

// Both helpers check j against the length, so looking ahead past the end gives false rather than
// reading beyond the pattern.
static bool is_digit(const re_compiler_t *c, size_t j) {
    return j < c->len && c->pat[j] >= '0' && c->pat[j] <= '9';
}
static bool is_octal(const re_compiler_t *c, size_t j) {
    return j < c->len && c->pat[j] >= '0' && c->pat[j] <= '7';
}

// Reads exactly n hex digits into *cp.
static bool read_hex(re_compiler_t *c, unsigned n, uint32_t *cp, size_t esc_pos) {
    // Exactly n digits are required: fewer, or a non-hex byte, is a bad escape reported at the
    // backslash.
    uint32_t v = 0;
    for (unsigned k = 0; k < n; ++k) {
        int d = c->i < c->len ? hex_value(c->pat[c->i]) : -1;
        if (d < 0) {
            return fail(c, RE_ERR_BAD_ESCAPE, esc_pos);
        }
        v = v * 16 + (uint32_t)d;
        c->i++;
    }
    // Above the last Unicode code point; e.g. "\U00110000" is rejected even though it has eight
    // valid digits.
    if (v > 0x10FFFF) {
        return fail(c, RE_ERR_BAD_ESCAPE, esc_pos);
    }
    *cp = v;
    return true;
}

// Reads up to `more` further octal digits after the value v already read.
static bool read_octal(re_compiler_t *c, uint32_t v, unsigned more, uint32_t *cp, size_t esc_pos) {
    // e.g. "\101": v starts at 1, then 1*8+0 = 8, then 8*8+1 = 65. At most two further digits are
    // read, so the value is at most 0777 and the 0377 limit rejects values such as "\777" (511).
    while (more-- > 0 && is_octal(c, c->i)) {
        v = v * 8 + (uint32_t)(c->pat[c->i++] - '0');
    }
    if (v > 0377) {
        return fail(c, RE_ERR_BAD_ESCAPE, esc_pos);
    }
    *cp = v;
    return true;
}

// The escape after a backslash (c->i is past the backslash). In a class \b is a backspace and
// there are no assertions or back-references.
static bool parse_escape(re_compiler_t *c, bool in_class, int *kind, uint32_t *value) {
    // Errors from escapes are reported at the backslash.
    size_t esc_pos = c->i - 1;
    if (at_end(c)) {
        return fail(c, RE_ERR_BAD_ESCAPE, esc_pos);
    }
    *kind = ESC_CHAR;
    uint8_t ch = c->pat[c->i];
    // A backslash before a non-ASCII byte makes the whole code point a literal.
    if (ch >= 0x80) {
        *value = next_char(c);
        return true;
    }
    c->i++;
    switch (ch) {
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 's':
        case 'S':
            *kind = ESC_CLASS;
            *value = ch;
            return true;
        case 'n':
            *value = '\n';
            return true;
        case 't':
            *value = '\t';
            return true;
        case 'r':
            *value = '\r';
            return true;
        case 'f':
            *value = '\f';
            return true;
        case 'v':
            *value = '\v';
            return true;
        case 'a':
            *value = '\a';
            return true;
        case 'x':
            return read_hex(c, 2, value, esc_pos);
        case 'u':
        case 'U':
            if (!c->utf8) {
                return fail(c, RE_ERR_BAD_ESCAPE, esc_pos);
            }
            return read_hex(c, ch == 'u' ? 4 : 8, value, esc_pos);
        case 'N':
            return fail(c, RE_ERR_UNSUPPORTED, esc_pos);
        case 'b':
            if (in_class) {
                *value = '\b';
                return true;
            }
            *kind = ESC_ASSERT;
            *value = RE_AT_WORD_B;
            return true;
        case 'B':
        case 'A':
        case 'Z':
            if (in_class) {
                return fail(c, RE_ERR_BAD_ESCAPE, esc_pos);
            }
            *kind = ESC_ASSERT;
            *value = ch == 'B' ? RE_AT_NOT_WORD_B : ch == 'A' ? RE_AT_BEGIN_STR : RE_AT_END_STR;
            return true;
        // "\0" reads up to two more octal digits: "\0" alone is NUL and "\012" is 10.
        case '0':
            return read_octal(c, 0, 2, value, esc_pos);
        default:
            break;
    }
    if (ch >= '1' && ch <= '9') {
        // Inside a class a leading digit always starts an octal character, e.g. "[\12]" is
        // character 10; 8 and 9 cannot start one.
        if (in_class) {
            if (ch >= '8') {
                return fail(c, RE_ERR_BAD_ESCAPE, esc_pos);
            }
            return read_octal(c, (uint32_t)(ch - '0'), 2, value, esc_pos);
        }
        // Three octal digits make a character; otherwise one or two digits name a group.
        if (ch <= '7' && is_octal(c, c->i) && is_octal(c, c->i + 1)) {
            return read_octal(c, (uint32_t)(ch - '0'), 2, value, esc_pos);
        }
        unsigned g = (unsigned)(ch - '0');
        if (is_digit(c, c->i)) {
            g = g * 10 + (unsigned)(c->pat[c->i++] - '0');
        }
        // n_groups counts the groups opened so far, so a forward reference to a later group fails
        // too, as does one to a group still open.
        if (g >= c->n_groups || c->group_open[g]) {
            return fail(c, RE_ERR_BAD_GROUP_REF, esc_pos);
        }
        *kind = ESC_BACKREF;
        *value = g;
        return true;
    }
    // Unknown letter escapes are errors; any other ASCII escape, such as "\." or "\-", stands for
    // the character itself.
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
        return fail(c, RE_ERR_BAD_ESCAPE, esc_pos);
    }
    *value = ch;
    return true;
}

// ---- Emitting atoms ----

static bool emit_char(re_compiler_t *c, uint32_t cp, size_t pos) {
    // Recorded first so the character can take a quantifier. With IGNORECASE an ASCII letter
    // becomes CHAR_I with its lower-case form; cp | 0x20 folds upper case for the test, e.g. 'K'
    // 0x4B becomes 0x6B 'k', while '[' 0x5B becomes '{' and fails the test.
    c->atom_start = (long)c->code_len;
    if ((c->flags & RE_FLAG_IGNORECASE) && cp < 128 && ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z')) {
        return emit_op1(c, RE_OP_CHAR_I, re_ascii_lower((uint8_t)cp));
    }
    uint8_t bytes[4];
    unsigned n;
    if (!c->utf8) {
        if (cp > 0xFF) {
            return fail(c, RE_ERR_BAD_ESCAPE, pos);
        }
        bytes[0] = (uint8_t)cp;
        n = 1;
    } else if (cp < 0x80) {
        bytes[0] = (uint8_t)cp;
        n = 1;
    } else if (cp < 0x800) {
        bytes[0] = (uint8_t)(0xC0 | (cp >> 6));
        bytes[1] = (uint8_t)(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        bytes[0] = (uint8_t)(0xE0 | (cp >> 12));
        bytes[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = (uint8_t)(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        bytes[0] = (uint8_t)(0xF0 | (cp >> 18));
        bytes[1] = (uint8_t)(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = (uint8_t)(0x80 | (cp & 0x3F));
        n = 4;
    }
    uint8_t *p = emit(c, 2 + n);
    if (p == nullptr) {
        return false;
    }
    // CHAR layout: the opcode, the byte count n, then the n bytes, 2 + n in all.
    p[0] = RE_OP_CHAR;
    p[1] = (uint8_t)n;
    memcpy(p + 2, bytes, n);
    return true;
}

// Only code points below 128 go into the bitmap: bit k is bit (k & 7) of byte k >> 3, e.g. 'A'
// (65) is bit 1 of byte 8; the loop stops at 127 even when hi is larger.
static void bitmap_set(uint8_t *bitmap, uint32_t lo, uint32_t hi) {
    for (uint32_t k = lo; k <= hi && k < 128; ++k) {
        bitmap[k >> 3] |= (uint8_t)(1u << (k & 7));
    }
}

// Adds lo..hi to the class whose instruction starts at code offset `at`: the ASCII part to the
// bitmap, the rest as a range.
static bool class_add_range(re_compiler_t *c, size_t at, uint32_t lo, uint32_t hi) {
    // The class instruction has its flags byte at +1, a 16-bit range count at +2 and the 16-byte
    // ASCII bitmap at +4, and each non-ASCII range is an 8-byte pair appended after it, which
    // works because the class is the last code emitted. A range crossing 128, such as \x41-\xff,
    // is split into bitmap bits for 'A'..127 and a range 128..255.
    if (lo < 128) {
        bitmap_set(c->code + at + 4, lo, hi);
        if (hi < 128) {
            return true;
        }
        lo = 128;
    }
    uint8_t *p = emit(c, 8);
    if (p == nullptr) {
        return false;
    }
    re_put_u32(p, lo);
    re_put_u32(p + 4, hi);
    // Recomputed after emit, which may have moved the code buffer.
    uint8_t *insn = c->code + at;
    re_put_u16(insn + 2, re_get_u16(insn + 2) + 1);
    return true;
}

// Adds \d \D \w \W \s \S to the class at `at`.
static bool class_add_escape(re_compiler_t *c, size_t at, uint32_t letter) {
    // The ASCII members of the escape are built from its lower-case letter; \s covers \t through
    // \r (9 to 13) and the space.
    uint8_t set[16] = {0};
    switch (re_ascii_lower((uint8_t)letter)) {
        case 'd':
            bitmap_set(set, '0', '9');
            break;
        case 'w':
            bitmap_set(set, '0', '9');
            bitmap_set(set, 'A', 'Z');
            bitmap_set(set, 'a', 'z');
            bitmap_set(set, '_', '_');
            break;
        default: // 's'
            bitmap_set(set, '\t', '\r');
            bitmap_set(set, ' ', ' ');
            break;
    }
    uint8_t *insn = c->code + at;
    // Upper-case letters are the complements: the ASCII complement is OR-ed into the bitmap and
    // RE_CLASS_NONASCII is set, since the complement also covers the code points above ASCII that
    // the bitmap cannot hold.
    bool negated = letter >= 'A' && letter <= 'Z';
    for (unsigned k = 0; k < 16; ++k) {
        insn[4 + k] |= negated ? (uint8_t)~set[k] : set[k];
    }
    if (negated) {
        insn[1] |= RE_CLASS_NONASCII;
    }
    return true;
}

// Offset 0 is also a valid result, so callers detect failure through c->err rather than the return
// value. The zeroed header means no flags, no ranges and an empty bitmap.
static size_t begin_class(re_compiler_t *c) {
    size_t at = c->code_len;
    uint8_t *p = emit(c, RE_CLASS_HEADER);
    if (p == nullptr) {
        return 0;
    }
    memset(p, 0, RE_CLASS_HEADER);
    p[0] = RE_OP_CLASS;
    c->atom_start = (long)at;
    return at;
}

// Case folding is done after every item has been added, so a range such as [A-C] also gains a-c;
// only ASCII letters in the bitmap are folded, and ranges above 127 are left as they are.
static void end_class(re_compiler_t *c, size_t at) {
    if (c->flags & RE_FLAG_IGNORECASE) {
        uint8_t *bitmap = c->code + at + 4;
        for (unsigned k = 'a'; k <= 'z'; ++k) {
            unsigned u = k - 32;
            bool either = ((bitmap[k >> 3] >> (k & 7)) & 1) || ((bitmap[u >> 3] >> (u & 7)) & 1);
            if (either) {
                bitmap[k >> 3] |= (uint8_t)(1u << (k & 7));
                bitmap[u >> 3] |= (uint8_t)(1u << (u & 7));
            }
        }
    }
}

// class := '[' '^'? ']'? item* ']' ; item := char ('-' char)? | escape
// Called with c->i past the "[".
static bool parse_class(re_compiler_t *c) {
    size_t open_pos = c->i - 1;
    size_t at = begin_class(c);
    if (c->err != RE_OK) {
        return false;
    }
    // A "^" right after "[" negates the whole class.
    if (!at_end(c) && c->pat[c->i] == '^') {
        c->code[at + 1] |= RE_CLASS_NEGATE;
        c->i++;
    }
    bool first = true;
    for (;;) {
        if (at_end(c)) {
            return fail(c, RE_ERR_UNTERMINATED_SET, open_pos);
        }
        size_t item_pos = c->i;
        // A "]" as the first item, even right after "^", is a literal: "[]a]" and "[^]]" both
        // contain "]".
        if (c->pat[c->i] == ']' && !first) {
            c->i++;
            break;
        }
        first = false;
        int kind = ESC_CHAR;
        uint32_t lo;
        if (c->pat[c->i] == '\\') {
            c->i++;
            if (!parse_escape(c, true, &kind, &lo)) {
                return false;
            }
        } else {
            lo = next_char(c);
        }
        // A "-" is a range only when something other than "]" follows it, so "[a-]" holds 'a' and
        // '-'.
        bool range = c->i + 1 < c->len && c->pat[c->i] == '-' && c->pat[c->i + 1] != ']';
        // A class escape cannot be a range end, e.g. "[\d-z]" is a bad range.
        if (kind == ESC_CLASS) {
            if (range) {
                return fail(c, RE_ERR_BAD_RANGE, item_pos);
            }
            class_add_escape(c, at, lo);
            continue;
        }
        uint32_t hi = lo;
        if (range) {
            c->i++;
            if (c->pat[c->i] == '\\') {
                c->i++;
                int kind2;
                if (!parse_escape(c, true, &kind2, &hi)) {
                    return false;
                }
                // In a class, parse_escape yields only characters or class escapes, so this
                // rejects ranges such as "[a-\d]".
                if (kind2 != ESC_CHAR) {
                    return fail(c, RE_ERR_BAD_RANGE, item_pos);
                }
            } else {
                hi = next_char(c);
            }
            if (hi < lo) {
                return fail(c, RE_ERR_BAD_RANGE, item_pos);
            }
        }
        if (!c->utf8 && hi > 0xFF) {
            return fail(c, RE_ERR_BAD_ESCAPE, item_pos);
        }
        if (!class_add_range(c, at, lo, hi)) {
            return false;
        }
    }
    end_class(c, at);
    return true;
}

// \d and friends outside a class: a class of their own.
static bool emit_class_escape(re_compiler_t *c, uint32_t letter) {
    // "\d" and its kind outside brackets become a class of one item; begin_class sets atom_start,
    // so "\d+" can repeat it.
    size_t at = begin_class(c);
    if (c->err != RE_OK) {
        return false;
    }
    class_add_escape(c, at, letter);
    return true;
}

// ---- Groups, alternation and repetition ----

static bool push_level(re_compiler_t *c, int group, size_t pat_pos) {
    // Room for depth + 2 records, because the new level takes index depth + 1.
    if (!grow(c, (void **)&c->levels, &c->levels_alloc, c->depth + 2, sizeof(re_level_t))) {
        return false;
    }
    re_level_t *l = &c->levels[++c->depth];
    l->group_start = (uint32_t)c->code_len;
    l->fixups = 0;
    l->pat_pos = (uint32_t)pat_pos;
    l->outer_flags = c->flags;
    l->group = group;
    // A capturing group opens with SAVE of its start slot 2*group. group_start lies before the
    // SAVE, so a quantifier repeats it, while alt_start lies after it, so an alternation's SPLIT
    // stays inside the capture.
    if (group >= 0) {
        c->group_open[group] = true;
        if (!emit_op1(c, RE_OP_SAVE, (uint8_t)(2 * group))) {
            return false;
        }
    }
    l->alt_start = (uint32_t)c->code_len;
    c->atom_start = -1;
    c->after_repeat = false;
    return true;
}

// Points every pending end-of-alternative jump of level l at the current end of the code.
static void patch_fixups(re_compiler_t *c, re_level_t *l) {
    // Each link is read before its operand is overwritten. The operand becomes the distance from
    // the end of the 3-byte JMP to the current end of the code; e.g. a JMP at offset 10 (link 11)
    // with code_len 25 gets 25 - 13 = 12.
    uint32_t link = l->fixups;
    while (link != 0) {
        uint8_t *jmp = c->code + (link - 1);
        uint32_t next = re_get_u16(jmp + 1);
        re_put_u16(jmp + 1, (unsigned)(c->code_len - (link - 1 + 3)));
        link = next;
    }
    l->fixups = 0;
}

// '|': the finished alternative gets a SPLIT in front and a JMP to the group's end behind it.
static bool alternate(re_compiler_t *c) {
    // e.g. "a|b": "a" is CHAR at 0..2; a SPLIT_NEXT is inserted at 0, moving CHAR to 3..5; a JMP
    // goes to 6..8 with fixups 7; the SPLIT operand becomes 9 - 3 = 6, reaching where "b" begins.
    // Only alternatives followed by "|" get this; the last one gets neither a SPLIT nor a JMP.
    re_level_t *l = &c->levels[c->depth];
    size_t at = l->alt_start;
    uint8_t *split = insert(c, at, 3);
    if (split == nullptr) {
        return false;
    }
    split[0] = RE_OP_SPLIT_NEXT;
    uint8_t *jmp = emit(c, 3);
    if (jmp == nullptr) {
        return false;
    }
    jmp[0] = RE_OP_JMP;
    // The new JMP's operand holds the previous link until patch_fixups replaces it with the real
    // distance.
    re_put_u16(jmp + 1, l->fixups);
    l->fixups = (uint32_t)(c->code_len - 3 + 1);
    re_put_u16(c->code + at + 1, (unsigned)(c->code_len - (at + 3)));
    l->alt_start = (uint32_t)c->code_len;
    c->atom_start = -1;
    c->after_repeat = false;
    return true;
}

// Pending JMPs are patched before the closing SAVE is emitted, so every alternative jumps to the
// end-of-capture SAVE. Restoring outer_flags makes inline scoped flags end at ")".
static bool close_group(re_compiler_t *c) {
    re_level_t *l = &c->levels[c->depth];
    patch_fixups(c, l);
    if (l->group >= 0) {
        c->group_open[l->group] = false;
        if (!emit_op1(c, RE_OP_SAVE, (uint8_t)(2 * l->group + 1))) {
            return false;
        }
    }
    c->flags = l->outer_flags;
    c->atom_start = (long)l->group_start;
    c->after_repeat = false;
    c->depth--;
    return true;
}

// The instructions that consume exactly one character, the only bodies that REP_CHAR can wrap.
static bool is_single_char_op(uint8_t op) {
    return op == RE_OP_CHAR || op == RE_OP_CHAR_I || op == RE_OP_ANY || op == RE_OP_ANY_NL || op == RE_OP_CLASS;
}

// Wraps the last atom in a repetition of min..max (RE_REPEAT_INF: unbounded) iterations.
static bool repeat(re_compiler_t *c, unsigned min, unsigned max, bool greedy, size_t pos) {
    if (c->after_repeat) {
        return fail(c, RE_ERR_MULTIPLE_REPEAT, pos);
    }
    if (c->atom_start < 0) {
        return fail(c, RE_ERR_NOTHING_TO_REPEAT, pos);
    }
    size_t at = (size_t)c->atom_start;
    size_t body = c->code_len - at;
    c->after_repeat = true;
    // {1} and {1,1} emit nothing but still count as a quantifier, so "a{1}*" is a multiple repeat.
    if (min == 1 && max == 1) {
        return true;
    }
    // When the atom is exactly one single-character instruction (a class with ranges included, by
    // its full size), a 6-byte REP_CHAR header goes in front: opcode, greedy, 16-bit min, 16-bit
    // max; e.g. "a{2,5}" becomes REP_CHAR 1 2 5, then CHAR.
    if (body > 0 && is_single_char_op(c->code[at]) && re_insn_size(c->code + at) == body) {
        uint8_t *p = insert(c, at, 6);
        if (p == nullptr) {
            return false;
        }
        p[0] = RE_OP_REP_CHAR;
        p[1] = greedy;
        re_put_u16(p + 2, min);
        re_put_u16(p + 4, max);
        return true;
    }
    // An optional atom of several instructions becomes a SPLIT whose operand skips the body; the
    // greedy form uses SPLIT_NEXT and the lazy form SPLIT_JUMP.
    if (min == 0 && max == 1) {
        uint8_t *p = insert(c, at, 3);
        if (p == nullptr) {
            return false;
        }
        p[0] = greedy ? RE_OP_SPLIT_NEXT : RE_OP_SPLIT_JUMP;
        re_put_u16(p + 1, (unsigned)body);
        return true;
    }
    // Loop numbers are one byte, so at most 255 counted loops.
    if (c->n_loops >= RE_LOOPS_MAX) {
        return fail(c, RE_ERR_TOO_COMPLEX, pos);
    }
    uint8_t loop = (uint8_t)c->n_loops++;
    // The general loop is REP_INIT (2 bytes), REP_LOOP loop, greedy, min, max, exit (9 bytes),
    // REP_ENTER (2 bytes), the body, then a JMP back to REP_LOOP. E.g. a 10-byte "(ab)" body at 0
    // moves to 13..22, the JMP takes 23..25, and code_len becomes 26.
    if (insert(c, at, 2 + 9 + 2) == nullptr) {
        return false;
    }
    uint8_t *jmp = emit(c, 3);
    if (jmp == nullptr) {
        return false;
    }
    size_t loop_at = at + 2;
    jmp[0] = RE_OP_JMP;
    // A backward jump is a negative 16-bit value relative to the JMP's end; in the example (2 -
    // 26) & 0xFFFF = 0xFFE8, i.e. -24.
    re_put_u16(jmp + 1, (unsigned)(loop_at - c->code_len) & 0xFFFF);
    uint8_t *p = c->code + at;
    p[0] = RE_OP_REP_INIT;
    p[1] = loop;
    p[2] = RE_OP_REP_LOOP;
    p[3] = loop;
    p[4] = greedy;
    re_put_u16(p + 5, min);
    re_put_u16(p + 7, max);
    // The exit distance counts from the end of REP_LOOP to the end of the back JMP; in the example
    // 26 - (2 + 9) = 15.
    re_put_u16(p + 9, (unsigned)(c->code_len - (loop_at + 9)));
    p[11] = RE_OP_REP_ENTER;
    p[12] = loop;
    return true;
}

// Reads a decimal count of a {m,n} quantifier; false when there are no digits.
static bool read_count(re_compiler_t *c, unsigned *value, bool *too_big) {
    // The value saturates at RE_REPEAT_MAX and sets *too_big, so a long digit string cannot
    // overflow; e.g. {70000} ends as a bad repeat count.
    if (!is_digit(c, c->i)) {
        return false;
    }
    unsigned v = 0;
    while (is_digit(c, c->i)) {
        v = v * 10 + (unsigned)(c->pat[c->i++] - '0');
        if (v > RE_REPEAT_MAX) {
            *too_big = true;
            v = RE_REPEAT_MAX;
        }
    }
    *value = v;
    return true;
}

// After "{": a quantifier when the text is {m}, {m,}, {,n}, {m,n} or {,}; otherwise the "{" is a
// literal and false is returned with c->i back after it.
static bool parse_braces(re_compiler_t *c, unsigned *min, unsigned *max, bool *ok) {
    size_t start = c->i;
    bool too_big = false;
    *ok = true;
    *min = 0;
    *max = RE_REPEAT_INF;
    // Defaults give "{,5}" 0..5, "{3,}" 3..unbounded, "{,}" 0..unbounded and "{3}" 3..3; an
    // explicit count is at most RE_REPEAT_MAX, so only an omitted max is unbounded.
    bool has_min = read_count(c, min, &too_big);
    if (!at_end(c) && c->pat[c->i] == ',') {
        c->i++;
        read_count(c, max, &too_big);
    } else if (has_min) {
        *max = *min;
    } else {
        // Text such as "{a" or "{3" without "}" is no quantifier: c->i goes back after the "{" and
        // the rest is parsed as ordinary items.
        c->i = start;
        return false;
    }
    if (at_end(c) || c->pat[c->i] != '}') {
        c->i = start;
        return false;
    }
    c->i++;
    // A bad count still returns true, so the caller tells it apart from a literal "{"; the error
    // is reported at the "{".
    if (too_big || *min > *max) {
        *ok = fail(c, RE_ERR_BAD_REPEAT, start - 1);
    }
    return true;
}

// Reads a group name up to `term` into *name / *len.
static bool read_name(re_compiler_t *c, uint8_t term, const uint8_t **name, size_t *len) {
    // Errors are reported at the name's first byte, also when the terminator is missing.
    size_t start = c->i;
    while (!at_end(c) && c->pat[c->i] != term) {
        c->i++;
    }
    if (at_end(c)) {
        return fail(c, RE_ERR_BAD_GROUP_NAME, start);
    }
    *name = c->pat + start;
    *len = c->i - start;
    c->i++;
    // A name must be 1 to 255 bytes (its length is stored in one byte), must not start with a
    // digit, and may hold word bytes and, in text patterns, any non-ASCII byte.
    bool valid = *len > 0 && *len <= 255 && !(**name >= '0' && **name <= '9');
    for (size_t k = 0; valid && k < *len; ++k) {
        uint8_t b = (*name)[k];
        valid = re_is_word_byte(b) || (b >= 0x80 && c->utf8);
    }
    return valid || fail(c, RE_ERR_BAD_GROUP_NAME, start);
}

// Entries are the group byte, the length byte and the name bytes, scanned in order; the result is
// the group number or -1.
static int find_name(const uint8_t *names, size_t names_len, const uint8_t *name, size_t len) {
    for (size_t k = 0; k < names_len; k += 2 + names[k + 1]) {
        if (names[k + 1] == len && memcmp(names + k + 2, name, len) == 0) {
            return names[k];
        }
    }
    return -1;
}

static bool add_name(re_compiler_t *c, unsigned group, const uint8_t *name, size_t len, size_t pos) {
    if (find_name(c->names, c->names_len, name, len) >= 0) {
        return fail(c, RE_ERR_DUPLICATE_NAME, pos);
    }
    if (!grow(c, (void **)&c->names, &c->names_alloc, c->names_len + 2 + len, 1)) {
        return false;
    }
    uint8_t *p = c->names + c->names_len;
    p[0] = (uint8_t)group;
    p[1] = (uint8_t)len;
    memcpy(p + 2, name, len);
    c->names_len += 2 + len;
    c->n_names++;
    return true;
}

// Groups are numbered in the order of their "(", from 1; with group 0 counted, at most 99
// capturing groups fit, and the next one is TOO_COMPLEX.
static bool new_group(re_compiler_t *c, size_t pos, int *group) {
    if (c->n_groups >= RE_GROUPS_MAX) {
        return fail(c, RE_ERR_TOO_COMPLEX, pos);
    }
    *group = (int)c->n_groups++;
    return true;
}

// Inline flags after "(?": letters, optionally "-" and letters, then ")" (global: only at the start
// of the pattern) or ":" (a non-capturing group with the flags in force inside it).
static bool parse_flags(re_compiler_t *c, size_t open_pos) {
    uint32_t on = 0, off = 0;
    bool minus = false;
    for (;;) {
        if (at_end(c)) {
            return fail(c, RE_ERR_MISSING_PAREN, open_pos);
        }
        uint8_t ch = c->pat[c->i++];
        uint32_t bit = 0;
        switch (ch) {
            case 'i':
                bit = RE_FLAG_IGNORECASE;
                break;
            case 'm':
                bit = RE_FLAG_MULTILINE;
                break;
            case 's':
                bit = RE_FLAG_DOTALL;
                break;
            case 'a':
                bit = RE_FLAG_ASCII;
                break;
            // "u" is accepted only in text patterns and sets no flag.
            case 'u':
                if (!c->utf8) {
                    return fail(c, RE_ERR_BAD_FLAGS, c->i - 1);
                }
                break;
            case 'L':
            case 'x':
                return fail(c, RE_ERR_UNSUPPORTED, c->i - 1);
            case '-':
                if (minus) {
                    return fail(c, RE_ERR_BAD_FLAGS, c->i - 1);
                }
                minus = true;
                continue;
            case ')':
                // The global form takes no "-", so "(?-i)" is rejected; it is allowed only before
                // any other item, e.g. "(?i)abc" but not "a(?i)".
                if (minus || off) {
                    return fail(c, RE_ERR_BAD_FLAGS, c->i - 1);
                }
                if (!c->only_flags) {
                    return fail(c, RE_ERR_BAD_FLAGS, open_pos);
                }
                c->flags |= on;
                return true;
            case ':':
                // The level is pushed first so its outer_flags records the flags before the
                // change, and ")" restores them; e.g. "(?i-s:x)" turns IGNORECASE on and DOTALL
                // off inside.
                if (!push_level(c, -1, open_pos)) {
                    return false;
                }
                c->flags = (c->flags | on) & ~off;
                return true;
            default:
                return fail(c, RE_ERR_BAD_FLAGS, c->i - 1);
        }
        if (minus) {
            off |= bit;
        } else {
            on |= bit;
        }
        // A flag both set and cleared, as in "(?i-i:x)", is rejected at that letter.
        if (on & off) {
            return fail(c, RE_ERR_BAD_FLAGS, c->i - 1);
        }
    }
}

// After "(": the kind of group, then the group is opened (or, for (?P=name), a back-reference
// emitted; for comments and global flags nothing).
static bool open_group(re_compiler_t *c) {
    size_t open_pos = c->i - 1;
    int group;
    if (at_end(c) || c->pat[c->i] != '?') {
        c->only_flags = false;
        return new_group(c, open_pos, &group) && push_level(c, group, open_pos);
    }
    c->i++;
    if (at_end(c)) {
        return fail(c, RE_ERR_MISSING_PAREN, open_pos);
    }
    uint8_t ch = c->pat[c->i];
    // A comment runs to the first ")", emits nothing and leaves only_flags as it was.
    if (ch == '#') {
        while (!at_end(c) && c->pat[c->i] != ')') {
            c->i++;
        }
        if (at_end(c)) {
            return fail(c, RE_ERR_MISSING_PAREN, open_pos);
        }
        c->i++;
        return true;
    }
    // Lowercase letters, "-" and "L" go to the flags parser, which rejects the letters it doesn't
    // know.
    if (ch == '-' || (ch >= 'a' && ch <= 'z') || ch == 'L') {
        return parse_flags(c, open_pos);
    }
    c->only_flags = false;
    c->i++;
    if (ch == ':') {
        return push_level(c, -1, open_pos);
    }
    if (ch == 'P') {
        if (!at_end(c) && c->pat[c->i] == '<') {
            c->i++;
            const uint8_t *name;
            size_t len;
            if (!read_name(c, '>', &name, &len) || !new_group(c, open_pos, &group) ||
                !add_name(c, (unsigned)group, name, len, open_pos)) {
                return false;
            }
            return push_level(c, group, open_pos);
        }
        if (!at_end(c) && c->pat[c->i] == '=') {
            c->i++;
            const uint8_t *name;
            size_t len;
            if (!read_name(c, ')', &name, &len)) {
                return false;
            }
            // A by-name back-reference resolves to a group number at compile time; the name must
            // belong to a group already closed.
            int g = find_name(c->names, c->names_len, name, len);
            if (g < 0 || c->group_open[g]) {
                return fail(c, RE_ERR_BAD_GROUP_REF, open_pos);
            }
            // The back-reference is an atom, so "(?P=n)*" can repeat it; its third byte records
            // whether IGNORECASE is in force.
            c->atom_start = (long)c->code_len;
            c->after_repeat = false;
            uint8_t *p = emit(c, 3);
            if (p == nullptr) {
                return false;
            }
            p[0] = RE_OP_BACKREF;
            p[1] = (uint8_t)g;
            p[2] = (c->flags & RE_FLAG_IGNORECASE) != 0;
            return true;
        }
        return fail(c, RE_ERR_BAD_GROUP_NAME, open_pos);
    }
    if (ch == '=' || ch == '!' || ch == '<' || ch == '>' || ch == '(') {
        // Lookaround, atomic groups and conditionals.
        return fail(c, RE_ERR_UNSUPPORTED, open_pos);
    }
    // Any other character after "(?" is reported as bad inline flags at the "(".
    return fail(c, RE_ERR_BAD_FLAGS, open_pos);
}

// Assertions take no quantifier: atom_start -1 makes "^*" a nothing-to-repeat error.
static bool emit_assert(re_compiler_t *c, uint8_t kind) {
    c->atom_start = -1;
    c->after_repeat = false;
    return emit_op1(c, RE_OP_ASSERT, kind);
}

// One item of the pattern at c->i.
static bool parse_item(re_compiler_t *c) {
    size_t pos = c->i;
    uint8_t ch = c->pat[c->i];
    // Any item other than "(" ends the window in which global flag groups are accepted.
    if (ch != '(') {
        c->only_flags = false;
    }
    switch (ch) {
        case '(':
            c->i++;
            return open_group(c);
        case ')':
            if (c->depth == 0) {
                return fail(c, RE_ERR_UNBALANCED_PAREN, pos);
            }
            c->i++;
            return close_group(c);
        case '|':
            c->i++;
            return alternate(c);
        case '*':
        case '+':
        case '?':
        case '{': {
            c->i++;
            unsigned min = ch == '+' ? 1 : 0;
            unsigned max = ch == '?' ? 1 : RE_REPEAT_INF;
            if (ch == '{') {
                bool ok;
                if (!parse_braces(c, &min, &max, &ok)) {
                    // A "{" that starts no quantifier is a literal character atom, which may
                    // itself take a quantifier.
                    c->after_repeat = false;
                    return emit_char(c, '{', pos);
                }
                if (!ok) {
                    return false;
                }
            }
            bool greedy = true;
            // A trailing "?" makes the repetition lazy and is consumed here, so "a*?" is no
            // multiple repeat.
            if (!at_end(c) && c->pat[c->i] == '?') {
                greedy = false;
                c->i++;
            } else if (!at_end(c) && c->pat[c->i] == '+' && !c->after_repeat && c->atom_start >= 0) {
                // Possessive repetition.
                return fail(c, RE_ERR_UNSUPPORTED, c->i);
            }
            return repeat(c, min, max, greedy, pos);
        }
        case '^':
            c->i++;
            // The anchor kind is fixed when the pattern is compiled, so the MULTILINE flag in
            // force at that point, scoped inline flags included, decides between the string and
            // line forms.
            return emit_assert(c, (c->flags & RE_FLAG_MULTILINE) ? RE_AT_BEGIN_LINE : RE_AT_BEGIN);
        case '$':
            c->i++;
            return emit_assert(c, (c->flags & RE_FLAG_MULTILINE) ? RE_AT_END_LINE : RE_AT_END);
        case '.': {
            c->i++;
            c->atom_start = (long)c->code_len;
            c->after_repeat = false;
            uint8_t *p = emit(c, 1);
            if (p == nullptr) {
                return false;
            }
            *p = (c->flags & RE_FLAG_DOTALL) ? RE_OP_ANY_NL : RE_OP_ANY;
            return true;
        }
        case '[':
            c->i++;
            c->after_repeat = false;
            return parse_class(c);
        case '\\': {
            c->i++;
            int kind;
            uint32_t value;
            if (!parse_escape(c, false, &kind, &value)) {
                return false;
            }
            c->after_repeat = false;
            switch (kind) {
                case ESC_CLASS:
                    return emit_class_escape(c, value);
                case ESC_ASSERT:
                    return emit_assert(c, (uint8_t)value);
                // A numbered back-reference is an atom and can be repeated; it also records
                // whether IGNORECASE is in force.
                case ESC_BACKREF: {
                    c->atom_start = (long)c->code_len;
                    uint8_t *p = emit(c, 3);
                    if (p == nullptr) {
                        return false;
                    }
                    p[0] = RE_OP_BACKREF;
                    p[1] = (uint8_t)value;
                    p[2] = (c->flags & RE_FLAG_IGNORECASE) != 0;
                    return true;
                }
                default:
                    return emit_char(c, value, pos);
            }
        }
        default:
            c->after_repeat = false;
            // For text patterns next_char consumes a whole UTF-8 sequence, so a non-ASCII literal
            // is one atom and a quantifier repeats all of it.
            return emit_char(c, next_char(c), pos);
    }
}

// Frees only the scratch buffers; the program block is a separate allocation handed to the caller.
static void release(re_compiler_t *c) {
    if (c->code != nullptr) {
        c->alloc->resize(c->alloc->ctx, c->code, 0);
    }
    if (c->names != nullptr) {
        c->alloc->resize(c->alloc->ctx, c->names, 0);
    }
    if (c->levels != nullptr) {
        c->alloc->resize(c->alloc->ctx, c->levels, 0);
    }
}

re_result_t re_compile(const char *pattern, size_t len, unsigned flags, const re_alloc_t *alloc, re_prog_t **prog_out,
                       re_error_t *err) {
    re_compiler_t c;
    // Zeroing makes every buffer pointer null and every counter 0, so release() is correct even
    // when the first allocation fails.
    memset(&c, 0, sizeof(c));
    c.pat = (const uint8_t *)pattern;
    c.len = len;
    c.flags = flags;
    c.utf8 = (flags & RE_FLAG_UTF8) != 0;
    c.alloc = alloc;
    // Group 0 is reserved for the whole match, so numbering of capturing groups starts at 1.
    c.n_groups = 1;
    c.atom_start = -1;
    c.only_flags = true;
    *prog_out = nullptr;
    if (grow(&c, (void **)&c.levels, &c.levels_alloc, 1, sizeof(re_level_t))) {
        memset(&c.levels[0], 0, sizeof(re_level_t));
        c.levels[0].group = -1;
        c.levels[0].outer_flags = flags;
        // Parsing stops at the first recorded error.
        while (c.err == RE_OK && !at_end(&c)) {
            parse_item(&c);
        }
    }
    if (c.err == RE_OK && c.depth > 0) {
        // An unclosed group is reported at the innermost "(" still open.
        fail(&c, RE_ERR_MISSING_PAREN, c.levels[c.depth].pat_pos);
    }
    if (c.err == RE_OK) {
        // Top-level alternatives jump to the MATCH instruction emitted right after.
        patch_fixups(&c, &c.levels[0]);
        uint8_t *p = emit(&c, 1);
        if (p != nullptr) {
            *p = RE_OP_MATCH;
        }
    }
    if (c.err == RE_OK) {
        size_t size = sizeof(re_prog_t) + c.code_len + c.names_len;
        re_prog_t *prog = (re_prog_t *)alloc->resize(alloc->ctx, nullptr, size);
        if (prog == nullptr) {
            // A failed final allocation is reported at the end of the pattern.
            fail(&c, RE_ERR_NOMEM, len);
        } else {
            prog->size = (uint32_t)size;
            prog->code_len = (uint16_t)c.code_len;
            prog->n_loops = (uint16_t)c.n_loops;
            // c.flags holds the caller's flags plus any global inline flags; scoped flags were
            // undone at their ")".
            prog->flags = c.flags;
            prog->n_groups = (uint8_t)c.n_groups;
            prog->n_names = (uint8_t)c.n_names;
            memcpy(prog->code, c.code, c.code_len);
            if (c.names_len) {
                memcpy(prog->code + c.code_len, c.names, c.names_len);
            }
            // Anchored only when the code begins with a start-of-string assertion, as in "^abc" or
            // "\Aabc"; "^" under MULTILINE, or a top-level "|" (which puts a SPLIT first), leaves
            // it unanchored. first_byte is set only when a case-sensitive literal comes first:
            // "abc" gives 'a', while "a*", "(a)" or "(?i)a" give 0.
            uint8_t op = c.code[0];
            prog->anchored = op == RE_OP_ASSERT && (c.code[1] == RE_AT_BEGIN || c.code[1] == RE_AT_BEGIN_STR);
            prog->first_byte = op == RE_OP_CHAR ? c.code[2] : 0;
            *prog_out = prog;
        }
    }
    // Runs on success and failure alike; on failure *prog_out stays null.
    release(&c);
    // The error record is filled on success too, with RE_OK.
    if (err != nullptr) {
        err->code = c.err;
        err->pos = c.err_pos;
    }
    return c.err;
}

// The name table is whatever follows the code in the block, so its length is the block size minus
// the header and the code.
int re_group_index(const re_prog_t *prog, const char *name, size_t len) {
    return find_name(prog->code + prog->code_len, prog->size - sizeof(re_prog_t) - prog->code_len,
                     (const uint8_t *)name, len);
}

// i must be below prog->n_names. The name returned points into the program block and is not
// NUL-terminated; its length comes from *len.
const char *re_name_at(const re_prog_t *prog, unsigned i, size_t *len, unsigned *group) {
    const uint8_t *p = prog->code + prog->code_len;
    for (; i > 0; --i) {
        p += 2 + p[1];
    }
    *group = p[0];
    *len = p[1];
    return (const char *)p + 2;
}

// Code 1 is re_exec's match result; codes not listed fall to the default text.
const char *re_result_text(int code) {
    switch (code) {
        case 1:
            return "match";
        case RE_OK:
            return "no error";
        case RE_ERR_NOMEM:
            return "out of memory";
        case RE_ERR_TOO_COMPLEX:
            return "too complex";
        case RE_ERR_INTERRUPTED:
            return "interrupted";
        case RE_ERR_MISSING_PAREN:
            return "missing ), unterminated subpattern";
        case RE_ERR_UNBALANCED_PAREN:
            return "unbalanced parenthesis";
        case RE_ERR_NOTHING_TO_REPEAT:
            return "nothing to repeat";
        case RE_ERR_MULTIPLE_REPEAT:
            return "multiple repeat";
        case RE_ERR_BAD_REPEAT:
            return "bad repeat count";
        case RE_ERR_UNTERMINATED_SET:
            return "unterminated character set";
        case RE_ERR_BAD_RANGE:
            return "bad character range";
        case RE_ERR_BAD_ESCAPE:
            return "bad escape";
        case RE_ERR_BAD_GROUP_NAME:
            return "bad group name";
        case RE_ERR_DUPLICATE_NAME:
            return "duplicate group name";
        case RE_ERR_BAD_GROUP_REF:
            return "invalid group reference";
        case RE_ERR_BAD_FLAGS:
            return "bad inline flags";
        case RE_ERR_UNSUPPORTED:
            return "unsupported syntax";
        default:
            return "no match";
    }
}
