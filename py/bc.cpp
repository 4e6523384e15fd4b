// Encoders and decoders for the bytecode's variable-length integers, jumps, prelude and line table.
#include "py/bc.h"

#include <cassert>

// Groups are collected least significant first and written in reverse, so the most significant
// group leads and every byte but the last gets bit 7; e.g. 300 gives groups 0x2c, 0x02 and bytes
// 0x82 0x2c. The do-while makes 0 a single byte, and 32 bits need at most five groups.
size_t qk_encode_uint(uint8_t *buf, uint32_t v) {
    uint8_t groups[QK_ENCODE_UINT_MAX_BYTES];
    size_t n = 0;
    do {
        groups[n++] = v & 0x7f;
        v >>= 7;
    } while (v != 0);
    if (buf != nullptr) {
        for (size_t i = 0; i < n; ++i) {
            buf[i] = groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
        }
    }
    return n;
}

// Examples: -1 stops after one group, 0x7f; 64 needs a second round because its group 0x40 looks
// negative, giving 0x80 0x40; -65 gives 0xff 0x3f.
size_t qk_encode_sint(uint8_t *buf, int32_t v) {
    uint8_t groups[QK_ENCODE_UINT_MAX_BYTES];
    size_t n = 0;
    for (;;) {
        uint8_t g = (uint8_t)(v & 0x7f);
        groups[n++] = g;
        v >>= 7; // arithmetic shift keeps the sign
        // Stop once the remaining groups are pure sign and the last group's bit 6 already shows it.
        if ((v == 0 && !(g & 0x40)) || (v == -1 && (g & 0x40))) {
            break;
        }
    }
    if (buf != nullptr) {
        for (size_t i = 0; i < n; ++i) {
            buf[i] = groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
        }
    }
    return n;
}

uint32_t qk_decode_uint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    uint32_t v = 0;
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ptr = p;
    return v;
}

int32_t qk_decode_sint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    // The sign comes from bit 6 of the first byte: preloading all ones lets the shifts carry it
    // into the high bits, so 0xff 0x3f decodes to -65.
    uint32_t v = (*p & 0x40) ? 0xffffffffu : 0;
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ptr = p;
    return (int32_t)v;
}

const uint8_t *qk_decode_uint_skip(const uint8_t *ptr) {
    while (*ptr++ & 0x80) {
    }
    return ptr;
}

bool qk_bc_jump_fits_short(int offset, bool is_signed) {
    // The signed short form stores offset + 64 in seven bits, hence -64..63.
    return is_signed ? (offset >= -64 && offset < 64) : (offset >= 0 && offset <= 127);
}

bool qk_bc_jump_fits_long(int offset, bool is_signed) {
    // The long form has 15 bits, and the signed range is shifted by the 0x4000 bias.
    return is_signed ? (offset >= -0x4000 && offset <= 0x3fff) : (offset >= 0 && offset <= 0x7fff);
}

size_t qk_bc_encode_jump(uint8_t *buf, int offset, bool is_signed, bool is_short) {
    if (is_short) {
        if (buf != nullptr) {
            buf[0] = (uint8_t)((is_signed ? offset + 64 : offset) & 0x7f);
        }
        return 1;
    }
    if (buf != nullptr) {
        // Byte 0 takes the low seven bits, with bit 7 as the long-form mark. The bias is a
        // multiple of 128, so it changes only byte 1. Example: signed -200 gives biased 16184 and
        // bytes 0xb8 0x7e.
        unsigned biased = (unsigned)(offset + (is_signed ? 0x4000 : 0));
        buf[0] = (uint8_t)(0x80 | (offset & 0x7f));
        buf[1] = (uint8_t)(biased >> 7);
    }
    return 2;
}

int qk_bc_decode_jump(const uint8_t **ptr, bool is_signed) {
    const uint8_t *p = *ptr;
    int offset;
    if (p[0] & 0x80) {
        // Rebuilds the biased 15-bit value and removes the bias: 0x38 | 0x7e << 7 is 16184, and
        // minus 0x4000 that is -200.
        offset = (p[0] & 0x7f) | (p[1] << 7);
        if (is_signed) {
            offset -= 0x4000;
        }
        p += 2;
    } else {
        offset = p[0];
        if (is_signed) {
            offset -= 64;
        }
        p += 1;
    }
    *ptr = p;
    return offset;
}

size_t qk_bc_encode_signature(uint8_t *buf, const qk_bc_signature_t *sig) {
    assert(sig->n_state >= 1);
    // n_state is at least 1, so storing n_state - 1 lets the first byte's four bits cover 1..16.
    uint32_t s = sig->n_state - 1;
    uint32_t e = sig->n_exc_stack;
    uint32_t f = sig->scope_flags & QK_SCOPE_FLAG_PRELUDE_MASK;
    uint32_t a = sig->n_pos_args;
    uint32_t k = sig->n_kwonly_args;
    uint32_t d = sig->n_def_pos_args;
    size_t n = 0;
    // First byte xSSSSEAA.
    uint8_t z = (uint8_t)(((s & 0xf) << 3) | ((e & 1) << 2) | (a & 3));
    s >>= 4;
    e >>= 1;
    a >>= 2;
    // Each further byte xFSSKAED adds the next bits of every value.
    while (s | e | f | a | k | d) {
        if (buf != nullptr) {
            buf[n] = z | 0x80;
        }
        ++n;
        z = (uint8_t)(((f & 1) << 6) | ((s & 3) << 4) | ((k & 1) << 3) | ((a & 1) << 2) | ((e & 1) << 1) | (d & 1));
        s >>= 2;
        f >>= 1;
        k >>= 1;
        a >>= 1;
        e >>= 1;
        d >>= 1;
    }
    if (buf != nullptr) {
        buf[n] = z;
    }
    return n + 1;
}

void qk_bc_decode_signature_long(const uint8_t **ptr, qk_bc_signature_t *sig) {
    const uint8_t *p = *ptr;
    uint8_t z = *p++;
    uint32_t s = (z >> 3) & 0xf;
    uint32_t e = (z >> 2) & 1;
    uint32_t a = z & 3;
    uint32_t f = 0, k = 0, d = 0;
    unsigned n = 0;
    // The n-th further byte holds bit n of f, k and d, bits 4+2n of s, bit 2+n of a and bit 1+n of
    // e, mirroring the encoder's shifts.
    while (z & 0x80) {
        z = *p++;
        if (n < 14) { // further bits would shift out of 32-bit values; well-formed data never gets here
            f |= (uint32_t)((z >> 6) & 1) << n;
            s |= (uint32_t)((z >> 4) & 3) << (4 + 2 * n);
            k |= (uint32_t)((z >> 3) & 1) << n;
            a |= (uint32_t)((z >> 2) & 1) << (2 + n);
            e |= (uint32_t)((z >> 1) & 1) << (1 + n);
            d |= (uint32_t)(z & 1) << n;
        }
        ++n;
    }
    sig->n_state = s + 1;
    sig->n_exc_stack = e;
    sig->scope_flags = f;
    sig->n_pos_args = a;
    sig->n_kwonly_args = k;
    sig->n_def_pos_args = d;
    *ptr = p;
}

// Least significant first, unlike uint; e.g. n_info 100 and n_cell 0 give 0xc8 (36 shifted left,
// plus the continuation bit) then 0x02.
size_t qk_bc_encode_size(uint8_t *buf, uint32_t n_info, uint32_t n_cell) {
    size_t n = 0;
    do {
        uint8_t z = (uint8_t)(((n_info & 0x3f) << 1) | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
        if (n_info | n_cell) {
            z |= 0x80;
        }
        if (buf != nullptr) {
            buf[n] = z;
        }
        ++n;
    } while (n_info | n_cell);
    return n;
}

void qk_bc_decode_size_long(const uint8_t **ptr, uint32_t *n_info, uint32_t *n_cell) {
    const uint8_t *p = *ptr;
    uint32_t info = 0, cell = 0;
    unsigned n = 0;
    uint8_t z;
    do {
        z = *p++;
        if (n < 5) {
            info |= (uint32_t)((z >> 1) & 0x3f) << (6 * n);
            cell |= (uint32_t)(z & 1) << n;
        }
        ++n;
    } while (z & 0x80);
    *n_info = info;
    *n_cell = cell;
    *ptr = p;
}

size_t qk_bc_encode_line_entry(uint8_t *buf, uint32_t *bytes, uint32_t *lines) {
    uint32_t b = *bytes;
    uint32_t l = *lines;
    // The two-byte form holds only 4 bits of byte advance, so it is used only for at least 7 lines
    // over at most 15 bytes. Otherwise one-byte entries carry 5 bits of bytes and 2 of lines.
    if (l < 7 || b > 15) {
        // One byte: 0..31 bytes and 0..3 lines; the lines wait when the bytes do not fit.
        uint32_t eb = b < 31 ? b : 31;
        // Lines attach only to the entry that finishes the byte advance, so instructions in the
        // remaining bytes still map to the old line; e.g. 40 bytes and 2 lines become an entry of
        // 31 bytes, then one of 9 bytes with 2 lines.
        uint32_t el = b > 31 ? 0 : (l < 3 ? l : 3);
        if (buf != nullptr) {
            buf[0] = (uint8_t)((el << 5) | eb);
        }
        *bytes = b - eb;
        *lines = l - el;
        return 1;
    }
    uint32_t el = l < 2047 ? l : 2047;
    if (buf != nullptr) {
        // Bits 8-10 of the line count go into bits 4-6 of byte 0 and the low eight into byte 1;
        // 300 lines after 3 bytes give 0x93 0x2c.
        buf[0] = (uint8_t)(0x80 | ((el >> 4) & 0x70) | b);
        buf[1] = (uint8_t)(el & 0xff);
    }
    *bytes = 0;
    *lines = l - el;
    return 2;
}

void qk_bc_decode_line_entry(const uint8_t **ptr, uint32_t *bytes, uint32_t *lines) {
    const uint8_t *p = *ptr;
    uint8_t z = *p++;
    if (z & 0x80) {
        *bytes = z & 0xf;
        *lines = ((uint32_t)(z & 0x70) << 4) | *p++;
    } else {
        *bytes = z & 0x1f;
        *lines = z >> 5;
    }
    *ptr = p;
}

uint32_t qk_bc_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, uint32_t bc_offset) {
    uint32_t line = 1;
    while (line_info < line_info_top) {
        uint32_t b, l;
        qk_bc_decode_line_entry(&line_info, &b, &l);
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        line += l;
    }
    return line;
}

void qk_bc_decode_prelude(const uint8_t *fun_data, qk_bc_prelude_t *prelude) {
    const uint8_t *p = fun_data;
    qk_bc_decode_signature(&p, &prelude->sig);
    qk_bc_decode_size(&p, &prelude->n_info, &prelude->n_cell);
    const uint8_t *info = p;
    prelude->name_idx = qk_decode_uint(&p);
    prelude->arg_names = p;
    // Parameter names are skipped, not decoded. What follows them up to info + n_info is the line
    // table, because n_info counts from the name, not from the signature.
    for (uint32_t i = 0; i < prelude->sig.n_pos_args + prelude->sig.n_kwonly_args; ++i) {
        p = qk_decode_uint_skip(p);
    }
    prelude->line_info = p;
    prelude->line_info_top = info + prelude->n_info;
    prelude->cells = prelude->line_info_top;
    prelude->opcodes = prelude->cells + prelude->n_cell;
}

size_t qk_bc_insn_size(const uint8_t *ip) {
    const uint8_t *p = ip + 1;
    switch (qk_bc_opcode_format(ip[0])) {
        case QK_BC_FMT_QSTR:
        case QK_BC_FMT_UINT:
        case QK_BC_FMT_SINT:
        case QK_BC_FMT_CONST:
        case QK_BC_FMT_CHILD:
            p = qk_decode_uint_skip(p);
            break;
        case QK_BC_FMT_CHILD_BYTE:
            p = qk_decode_uint_skip(p) + 1;
            break;
        case QK_BC_FMT_JUMP_SIGNED:
        case QK_BC_FMT_JUMP:
            // The jump's length is read from bit 7 of its first offset byte, as in
            // qk_bc_decode_jump.
            p += (*p & 0x80) ? 2 : 1;
            break;
        case QK_BC_FMT_JUMP_SIGNED_BYTE:
            p += ((*p & 0x80) ? 2 : 1) + 1;
            break;
        // Multi opcodes carry their argument in the opcode byte and have format NONE, so they are
        // one byte long, as are invalid opcodes.
        case QK_BC_FMT_NONE:
        case QK_BC_FMT_INVALID:
            break;
    }
    return (size_t)(p - ip);
}
