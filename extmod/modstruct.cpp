// The `struct` module: packing values into bytes and back by a format string.
//
// A format is an optional byte-order prefix and a list of items, each an optional count and a type
// character. "@" (the default) is the board's native order, sizes and alignment; "=", "<", ">" and
// "!" use the standard sizes with no alignment. Errors raise ValueError (struct.error is ValueError
// here): "bad typecode" for a bad format, "buffer size must match format" when unpack gets the
// wrong length, "buffer too small" when unpack_from or pack_into run past the buffer, "integer out
// of range" for an integer the item cannot hold, "wrong number of arguments" for pack, "can't convert
// %s to int" for a value that is not an integer, "a bytes-like object is required" for s and p.
#include <stddef.h>
#include <string.h>

#include "extmod/modules.h"
#include "py/argcheck.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

typedef struct _struct_fmt_t {
    const byte *p;
    const byte *end;
    bool native; // "@": native sizes and alignment
    bool big_endian;
} struct_fmt_t;

// Alignment of T as a member of a native structure (on this 32-bit target 4 for long long and
// double, less than their size).
template <typename T>
struct struct_align_probe_t {
    char c;
    T x;
};
#define STRUCT_ALIGN_OF(T) offsetof(struct_align_probe_t<T>, x)

// Standard size of a type character, 0 when unknown; native sizes are the same on this 32-bit
// board, plus n, N and P which exist only in native mode.
static size_t struct_item_size(byte type, bool native) {
    switch (type) {
        case 'x':
        case 'c':
        case 'b':
        case 'B':
        case '?':
        case 's':
        case 'p':
            return 1;
        case 'h':
        case 'H':
        case 'e':
            return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            return 4;
        case 'q':
        case 'Q':
        case 'd':
            return 8;
        case 'n':
        case 'N':
        case 'P':
            return native ? sizeof(void *) : 0;
        default:
            return 0;
    }
}

static size_t struct_item_align(byte type) {
    switch (type) {
        case 'h':
        case 'H':
            return STRUCT_ALIGN_OF(short);
        case 'e':
            return STRUCT_ALIGN_OF(short);
        case 'i':
        case 'I':
            return STRUCT_ALIGN_OF(int);
        case 'l':
        case 'L':
            return STRUCT_ALIGN_OF(long);
        case 'q':
        case 'Q':
            return STRUCT_ALIGN_OF(long long);
        case 'f':
            return STRUCT_ALIGN_OF(float);
        case 'd':
            return STRUCT_ALIGN_OF(double);
        case 'n':
        case 'N':
            return STRUCT_ALIGN_OF(size_t);
        case 'P':
            return STRUCT_ALIGN_OF(void *);
        default:
            return 1;
    }
}

static void struct_fmt_init(struct_fmt_t *f, qk_obj_t fmt_in) {
    size_t len;
    const byte *fmt = (const byte *)qk_obj_str_get_data(fmt_in, &len);
    f->p = fmt;
    f->end = fmt + len;
    f->native = true;
    f->big_endian = false;
    if (len > 0) {
        switch (fmt[0]) {
            case '@':
                f->p++;
                break;
            case '=':
            case '<':
                f->native = false;
                f->p++;
                break;
            case '>':
            case '!':
                f->native = false;
                f->big_endian = true;
                f->p++;
                break;
            default:
                break;
        }
    }
}

// The next item: its type, count and the offset it starts at (after alignment). False at the end.
static bool struct_next(struct_fmt_t *f, byte *type, size_t *count, size_t *offset) {
    while (f->p < f->end && (*f->p == ' ' || *f->p == '\t' || *f->p == '\n' || *f->p == '\r')) {
        f->p++;
    }
    if (f->p >= f->end) {
        return false;
    }
    size_t n = 1;
    if (*f->p >= '0' && *f->p <= '9') {
        n = 0;
        while (f->p < f->end && *f->p >= '0' && *f->p <= '9') {
            if (n > 0x0FFFFFFF) {
                qk_raise_ValueError(QK_ERROR_TEXT("bad typecode"));
            }
            n = n * 10 + (size_t)(*f->p++ - '0');
        }
        if (f->p >= f->end) {
            qk_raise_ValueError(QK_ERROR_TEXT("bad typecode"));
        }
    }
    *type = *f->p++;
    if (struct_item_size(*type, f->native) == 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("bad typecode"));
    }
    if (f->native && *type != 'x' && *type != 's' && *type != 'p' && *type != 'c') {
        size_t a = struct_item_align(*type);
        *offset = (*offset + a - 1) & ~(a - 1);
    }
    *count = n;
    return true;
}

// Bytes an item of `count` takes.
static size_t struct_item_bytes(byte type, size_t count, bool native) {
    size_t size = struct_item_size(type, native);
    if (count > 0x7FFFFFFF / size) {
        qk_raise_ValueError(QK_ERROR_TEXT("bad typecode"));
    }
    return size * count;
}

// Total size and the number of values a format packs.
static size_t struct_calcsize_n(qk_obj_t fmt_in, size_t *n_values) {
    struct_fmt_t f;
    struct_fmt_init(&f, fmt_in);
    size_t size = 0, n = 0;
    byte type;
    size_t count;
    while (struct_next(&f, &type, &count, &size)) {
        size += struct_item_bytes(type, count, f.native);
        if (type == 's' || type == 'p') {
            n += 1;
        } else if (type != 'x') {
            n += count;
        }
    }
    *n_values = n;
    return size;
}

// ---- Scalars ----

static void struct_store_uint(byte *p, size_t size, bool big_endian, unsigned long long v) {
    for (size_t i = 0; i < size; ++i) {
        p[big_endian ? size - 1 - i : i] = (byte)(v >> (8 * i));
    }
}

static unsigned long long struct_load_uint(const byte *p, size_t size, bool big_endian) {
    unsigned long long v = 0;
    for (size_t i = 0; i < size; ++i) {
        v |= (unsigned long long)p[big_endian ? size - 1 - i : i] << (8 * i);
    }
    return v;
}

// Single precision <-> IEEE half precision, rounding to nearest even.
static uint16_t struct_float_to_half(float f, bool *overflow) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    uint16_t sign = (uint16_t)((bits >> 16) & 0x8000);
    int32_t exp = (int32_t)((bits >> 23) & 0xFF);
    uint32_t mant = bits & 0x7FFFFF;
    *overflow = false;
    if (exp == 0xFF) {
        return (uint16_t)(sign | 0x7C00 | (mant ? 0x200 : 0)); // inf or NaN
    }
    int32_t e = exp - 127 + 15;
    if (e >= 0x1F) {
        *overflow = true;
        return 0;
    }
    uint32_t full = mant | 0x800000; // 24 significant bits
    uint32_t shift = e <= 0 ? (uint32_t)(14 - e) : 13;
    if (exp == 0 || shift > 24) {
        return sign; // zero or too small even for a subnormal
    }
    uint32_t value = full >> shift;
    uint32_t rest = full & ((1u << shift) - 1);
    uint32_t half = 1u << (shift - 1);
    if (rest > half || (rest == half && (value & 1))) {
        value++;
    }
    if (e <= 0) {
        return (uint16_t)(sign | value); // subnormal (rounding may carry into the smallest normal)
    }
    uint32_t h = ((uint32_t)e << 10) + (value - 0x400); // a carry out of the mantissa bumps the exponent
    if (h >= 0x7C00) {
        *overflow = true;
        return 0;
    }
    return (uint16_t)(sign | h);
}

static float struct_half_to_float(uint16_t h) {
    uint32_t sign = (uint32_t)(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1F;
    uint32_t mant = h & 0x3FF;
    uint32_t bits;
    if (exp == 0x1F) {
        bits = sign | 0x7F800000 | (mant << 13);
    } else if (exp == 0) {
        float f = (float)mant * (1.0f / 16777216.0f); // mant * 2^-24
        memcpy(&bits, &f, 4);
        bits |= sign;
    } else {
        bits = sign | ((exp - 15 + 127) << 23) | (mant << 13);
    }
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Packs int object `arg` through the integer type, turning its overflow into our error. The handler
// has a frame of its own, so no argument changed before it lives across the jump.
static void struct_pack_big_int(byte *p, size_t size, bool big_endian, bool is_signed, qk_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_obj_int_to_bytes(arg, size, p, big_endian, is_signed, true);
        nlr_pop();
        return;
    }
    if (qk_obj_exception_match((qk_obj_t)nlr.ret_val, &qk_type_OverflowError)) {
        qk_raise_ValueError(QK_ERROR_TEXT("integer out of range"));
    }
    nlr_jump(nlr.ret_val);
}

// Packs integer `arg` into size bytes; ValueError "integer out of range" when it does not fit.
static void struct_pack_int(byte *p, size_t size, bool big_endian, bool is_signed, qk_obj_t arg) {
    if (qk_obj_is_bool(arg)) {
        arg = QK_OBJ_NEW_SMALL_INT(arg == qk_const_true);
    }
    if (!qk_obj_is_int(arg)) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("can't convert %s to int"), qk_obj_get_type_str(arg));
    }
    if (qk_obj_is_small_int(arg)) {
        long long v = QK_OBJ_SMALL_INT_VALUE(arg);
        unsigned bits = (unsigned)(8 * size);
        bool fits = is_signed ? (bits >= 64 || (v >= -(1LL << (bits - 1)) && v < (1LL << (bits - 1))))
                              : (v >= 0 && (bits >= 64 || v < (1LL << bits)));
        if (!fits) {
            qk_raise_ValueError(QK_ERROR_TEXT("integer out of range"));
        }
        struct_store_uint(p, size, big_endian, (unsigned long long)v);
        return;
    }
    struct_pack_big_int(p, size, big_endian, is_signed, arg);
}

static void struct_pack_one(byte type, byte *p, bool big_endian, qk_obj_t arg) {
    switch (type) {
        case 'b':
        case 'h':
        case 'i':
        case 'l':
        case 'q':
        case 'n':
            struct_pack_int(p, struct_item_size(type, true), big_endian, true, arg);
            break;
        case 'B':
        case 'H':
        case 'I':
        case 'L':
        case 'Q':
        case 'N':
        case 'P':
            struct_pack_int(p, struct_item_size(type, true), big_endian, false, arg);
            break;
        case '?':
            *p = qk_obj_is_true(arg) ? 1 : 0;
            break;
        case 'c': {
            size_t len = 0;
            const char *data = qk_obj_is_type(arg, &qk_type_bytes) ? qk_obj_str_get_data(arg, &len) : nullptr;
            if (len != 1) {
                qk_raise_ValueError_varg(QK_ERROR_TEXT("%q length must be %d"), (qstr)QK_QSTR_bytes, 1);
            }
            *p = (byte)data[0];
            break;
        }
        case 'e': {
            bool overflow;
            uint16_t h = struct_float_to_half(qk_obj_get_float(arg), &overflow);
            if (overflow) {
                qk_raise_msg_varg(&qk_type_OverflowError, QK_ERROR_TEXT("value would overflow a %d byte buffer"), 2);
            }
            struct_store_uint(p, 2, big_endian, h);
            break;
        }
        case 'f': {
            float f = qk_obj_get_float(arg);
            uint32_t bits;
            memcpy(&bits, &f, 4);
            struct_store_uint(p, 4, big_endian, bits);
            break;
        }
        default: { // 'd'
            double d = qk_obj_get_float(arg);
            uint64_t bits;
            memcpy(&bits, &d, 8);
            struct_store_uint(p, 8, big_endian, bits);
            break;
        }
    }
}

static qk_obj_t struct_unpack_one(byte type, const byte *p, bool big_endian) {
    size_t size = struct_item_size(type, true);
    switch (type) {
        case 'b':
        case 'h':
        case 'i':
        case 'l':
        case 'n': {
            unsigned long long u = struct_load_uint(p, size, big_endian);
            unsigned shift = (unsigned)(64 - 8 * size);
            return qk_obj_new_int((qk_int_t)((long long)(u << shift) >> shift));
        }
        case 'B':
        case 'H':
        case 'I':
        case 'L':
        case 'N':
        case 'P':
            return qk_obj_new_int_from_uint((qk_uint_t)struct_load_uint(p, size, big_endian));
        case 'q': {
            long long v = (long long)struct_load_uint(p, 8, big_endian);
            return qk_small_int_fits((qk_int_t)v) && v == (qk_int_t)v ? QK_OBJ_NEW_SMALL_INT(v)
                                                                      : qk_obj_new_int_from_ll(v);
        }
        case 'Q': {
            unsigned long long v = struct_load_uint(p, 8, big_endian);
            return v <= (unsigned long long)QK_SMALL_INT_MAX ? QK_OBJ_NEW_SMALL_INT(v) : qk_obj_new_int_from_ull(v);
        }
        case '?':
            return qk_obj_new_bool(*p != 0);
        case 'c':
            return qk_obj_new_bytes(p, 1);
        case 'e':
            return qk_obj_new_float(struct_half_to_float((uint16_t)struct_load_uint(p, 2, big_endian)));
        case 'f': {
            uint32_t bits = (uint32_t)struct_load_uint(p, 4, big_endian);
            float f;
            memcpy(&f, &bits, 4);
            return qk_obj_new_float(f);
        }
        default: { // 'd'
            uint64_t bits = struct_load_uint(p, 8, big_endian);
            double d;
            memcpy(&d, &bits, 8);
            return qk_obj_new_float((qk_float_t)d);
        }
    }
}

// ---- Whole formats ----

// Packs args (exactly the values the format needs) into buf, which holds the format's size.
static void struct_pack_args(qk_obj_t fmt_in, byte *buf, size_t n_args, const qk_obj_t *args) {
    size_t n_values;
    struct_calcsize_n(fmt_in, &n_values);
    if (n_args != n_values) {
        qk_raise_ValueError(QK_ERROR_TEXT("wrong number of arguments"));
    }
    struct_fmt_t f;
    struct_fmt_init(&f, fmt_in);
    size_t offset = 0, i = 0;
    byte type;
    size_t count;
    while (struct_next(&f, &type, &count, &offset)) {
        byte *p = buf + offset;
        size_t bytes = struct_item_bytes(type, count, f.native);
        if (type == 'x') {
            memset(p, 0, bytes);
        } else if (type == 's' || type == 'p') {
            qk_buffer_info_t info;
            if (qk_obj_is_str(args[i])) {
                qk_raise_ValueError(QK_ERROR_TEXT("a bytes-like object is required"));
            }
            extmod_get_read_buffer(args[i], &info);
            memset(p, 0, bytes);
            size_t room = type == 'p' ? (count > 0 ? count - 1 : 0) : count;
            size_t n = info.len < room ? info.len : room;
            if (type == 'p') {
                if (count > 0) {
                    *p++ = (byte)(n < 255 ? n : 255);
                }
            }
            memcpy(p, info.buf, n);
            i++;
        } else {
            size_t size = struct_item_size(type, f.native);
            for (size_t k = 0; k < count; ++k) {
                struct_pack_one(type, p + k * size, f.big_endian, args[i++]);
            }
        }
        offset += bytes;
    }
}

static qk_obj_t struct_unpack_buf(qk_obj_t fmt_in, const byte *buf) {
    size_t n_values;
    struct_calcsize_n(fmt_in, &n_values);
    qk_obj_t t = qk_obj_new_tuple(n_values, nullptr);
    qk_obj_tuple_t *tuple = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(t);
    struct_fmt_t f;
    struct_fmt_init(&f, fmt_in);
    size_t offset = 0, i = 0;
    byte type;
    size_t count;
    while (struct_next(&f, &type, &count, &offset)) {
        const byte *p = buf + offset;
        size_t bytes = struct_item_bytes(type, count, f.native);
        if (type == 's') {
            tuple->items[i++] = qk_obj_new_bytes(p, count);
        } else if (type == 'p') {
            size_t n = count > 0 ? p[0] : 0;
            if (count > 0 && n > count - 1) {
                n = count - 1;
            }
            tuple->items[i++] = qk_obj_new_bytes(p + (count > 0), n);
        } else if (type != 'x') {
            size_t size = struct_item_size(type, f.native);
            for (size_t k = 0; k < count; ++k) {
                tuple->items[i++] = struct_unpack_one(type, p + k * size, f.big_endian);
            }
        }
        offset += bytes;
    }
    return t;
}

// An offset into a buffer of len bytes: negative counts from the end. ValueError when outside.
static size_t struct_offset(qk_obj_t offset_in, size_t len) {
    qk_int_t offset = qk_obj_get_int(offset_in);
    if (offset < 0) {
        if ((size_t)-offset > len) {
            qk_raise_ValueError(QK_ERROR_TEXT("offset is too large"));
        }
        return len - (size_t)-offset;
    }
    if ((size_t)offset > len) {
        qk_raise_ValueError(QK_ERROR_TEXT("offset is too large"));
    }
    return (size_t)offset;
}

// ---- Module functions ----

// calcsize(fmt)
static qk_obj_t struct_calcsize(qk_obj_t fmt_in) {
    size_t n;
    return qk_obj_new_int_from_uint((qk_uint_t)struct_calcsize_n(fmt_in, &n));
}
static QK_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

// pack(fmt, v1, v2, ...)
static qk_obj_t struct_pack(size_t n_args, const qk_obj_t *args) {
    size_t n;
    size_t size = struct_calcsize_n(args[0], &n);
    byte *buf = (byte *)m_malloc_without_collect(size + 1);
    memset(buf, 0, size + 1);
    struct_pack_args(args[0], buf, n_args - 1, args + 1);
    qk_obj_t result = qk_obj_new_bytes(buf, size);
    m_free(buf);
    return result;
}
static QK_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

// pack_into(fmt, buffer, offset, v1, v2, ...)
static qk_obj_t struct_pack_into(size_t n_args, const qk_obj_t *args) {
    qk_buffer_info_t info;
    qk_get_buffer_raise(args[1], &info, QK_BUFFER_WRITE);
    size_t offset = struct_offset(args[2], info.len);
    size_t n;
    size_t size = struct_calcsize_n(args[0], &n);
    if (size > info.len - offset) {
        qk_raise_ValueError(QK_ERROR_TEXT("buffer too small"));
    }
    // Pack into a scratch copy first, so that a bad value leaves the buffer untouched.
    byte *scratch = (byte *)m_malloc_without_collect(size + 1);
    memset(scratch, 0, size + 1);
    struct_pack_args(args[0], scratch, n_args - 3, args + 3);
    memcpy((byte *)info.buf + offset, scratch, size);
    m_free(scratch);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

// unpack(fmt, buffer): the buffer must hold exactly the format's size.
static qk_obj_t struct_unpack(qk_obj_t fmt_in, qk_obj_t data_in) {
    qk_buffer_info_t info;
    extmod_get_read_buffer(data_in, &info);
    size_t n;
    if (struct_calcsize_n(fmt_in, &n) != info.len) {
        qk_raise_ValueError(QK_ERROR_TEXT("buffer size must match format"));
    }
    return struct_unpack_buf(fmt_in, (const byte *)info.buf);
}
static QK_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

// unpack_from(fmt, buffer, offset=0); the offset may be given by keyword.
static qk_obj_t struct_unpack_from(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const qk_arg_t allowed[] = {
        {QK_QSTR_format, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_buffer, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_obj = QK_OBJ_NULL}},
        {QK_QSTR_offset, QK_ARG_OBJ, {.u_obj = QK_OBJ_NULL}},
    };
    qk_arg_val_t vals[3];
    qk_arg_parse_all(n_args, args, kw, QK_ARRAY_SIZE(allowed), allowed, vals);
    qk_buffer_info_t info;
    extmod_get_read_buffer(vals[1].u_obj, &info);
    size_t offset = vals[2].u_obj != QK_OBJ_NULL ? struct_offset(vals[2].u_obj, info.len) : 0;
    size_t n;
    if (struct_calcsize_n(vals[0].u_obj, &n) > info.len - offset) {
        qk_raise_ValueError(QK_ERROR_TEXT("buffer too small"));
    }
    return struct_unpack_buf(vals[0].u_obj, (const byte *)info.buf + offset);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 2, struct_unpack_from);

static const qk_rom_map_elem_t struct_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_struct)},
    {QK_ROM_QSTR(QK_QSTR_calcsize), QK_ROM_PTR(&struct_calcsize_obj)},
    {QK_ROM_QSTR(QK_QSTR_pack), QK_ROM_PTR(&struct_pack_obj)},
    {QK_ROM_QSTR(QK_QSTR_pack_into), QK_ROM_PTR(&struct_pack_into_obj)},
    {QK_ROM_QSTR(QK_QSTR_unpack), QK_ROM_PTR(&struct_unpack_obj)},
    {QK_ROM_QSTR(QK_QSTR_unpack_from), QK_ROM_PTR(&struct_unpack_from_obj)},
    {QK_ROM_QSTR(QK_QSTR_error), QK_ROM_PTR(&qk_type_ValueError)},
};
static QK_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);

QK_DEFINE_CONST_MODULE(qk_module_struct, struct_module_globals);
