// The `binascii` module: hexadecimal and base64 text for binary data, and CRC-32 (from zlib).
//
// Malformed input raises ValueError (binascii.Error is ValueError here): "non-hex digit" and
// "incorrect padding" (also for an odd number of hex digits); base64 input skips characters
// outside the alphabet, as the language's decoder does by default.
#include <zlib.h>

#include "extmod/modules.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

static const char binascii_b64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static void binascii_get_data(qk_obj_t data, qk_buffer_info_t *info) {
    if (qk_obj_is_str(data)) {
        size_t len;
        info->buf = (void *)qk_obj_str_get_data(data, &len);
        info->len = len;
        return;
    }
    extmod_get_read_buffer(data, info);
}

// hexlify(data, sep=None): two lower-case hex digits per byte, sep (one character) between bytes.
static qk_obj_t binascii_hexlify(size_t n_args, const qk_obj_t *args) {
    qk_buffer_info_t info;
    extmod_get_read_buffer(args[0], &info);
    const char *sep = nullptr;
    size_t sep_len = 0;
    if (n_args > 1 && args[1] != qk_const_none) {
        sep = qk_obj_str_get_data(args[1], &sep_len);
        if (sep_len != 1) {
            qk_raise_ValueError_varg(QK_ERROR_TEXT("%q length must be %d"), (qstr)QK_QSTR_sep, 1);
        }
    }
    if (info.len == 0) {
        return qk_const_empty_bytes;
    }
    vstr_t v;
    vstr_init(&v, info.len * (2 + sep_len));
    const byte *p = (const byte *)info.buf;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < info.len; ++i) {
        if (i > 0 && sep != nullptr) {
            vstr_add_byte(&v, (byte)sep[0]);
        }
        vstr_add_byte(&v, (byte)digits[p[i] >> 4]);
        vstr_add_byte(&v, (byte)digits[p[i] & 15]);
    }
    return qk_obj_new_str_type_from_vstr(&qk_type_bytes, &v);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_hexlify_obj, 1, 2, binascii_hexlify);

static int binascii_hex_value(byte c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c |= 0x20;
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// unhexlify(text): the bytes of an even number of hex digits (str or bytes).
static qk_obj_t binascii_unhexlify(qk_obj_t data) {
    qk_buffer_info_t info;
    binascii_get_data(data, &info);
    if (info.len % 2 != 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("incorrect padding"));
    }
    vstr_t v;
    vstr_init(&v, info.len / 2);
    const byte *p = (const byte *)info.buf;
    for (size_t i = 0; i < info.len; i += 2) {
        int hi = binascii_hex_value(p[i]), lo = binascii_hex_value(p[i + 1]);
        if (hi < 0 || lo < 0) {
            qk_raise_ValueError(QK_ERROR_TEXT("non-hex digit"));
        }
        vstr_add_byte(&v, (byte)(hi * 16 + lo));
    }
    return qk_obj_new_str_type_from_vstr(&qk_type_bytes, &v);
}
static QK_DEFINE_CONST_FUN_OBJ_1(binascii_unhexlify_obj, binascii_unhexlify);

static int binascii_b64_value(byte c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// a2b_base64(text): decodes base64, skipping characters outside the alphabet. Data must come in
// whole groups of four, completed with "=" padding; decoding stops at the padding.
static qk_obj_t binascii_a2b_base64(qk_obj_t data) {
    qk_buffer_info_t info;
    binascii_get_data(data, &info);
    const byte *p = (const byte *)info.buf;
    vstr_t v;
    vstr_init(&v, info.len / 4 * 3 + 3);
    uint32_t acc = 0;
    unsigned n = 0;    // sextets in acc
    unsigned pads = 0; // "=" seen after the data
    for (size_t i = 0; i < info.len; ++i) {
        if (p[i] == '=') {
            // Padding is valid after two or three sextets of a group; it ends the data once the
            // group is complete.
            if (n >= 2 && n + ++pads >= 4) {
                break;
            }
            continue;
        }
        int value = binascii_b64_value(p[i]);
        if (value < 0) {
            continue;
        }
        pads = 0; // data after an incomplete padding run continues the data
        acc = (acc << 6) | (uint32_t)value;
        if (++n == 4) {
            vstr_add_byte(&v, (byte)(acc >> 16));
            vstr_add_byte(&v, (byte)(acc >> 8));
            vstr_add_byte(&v, (byte)acc);
            acc = 0;
            n = 0;
        }
    }
    if (n != 0) {
        if (n == 1 || n + pads < 4) {
            qk_raise_ValueError(QK_ERROR_TEXT("incorrect padding"));
        }
        acc <<= 6 * (4 - n);
        vstr_add_byte(&v, (byte)(acc >> 16));
        if (n == 3) {
            vstr_add_byte(&v, (byte)(acc >> 8));
        }
    }
    return qk_obj_new_str_type_from_vstr(&qk_type_bytes, &v);
}
static QK_DEFINE_CONST_FUN_OBJ_1(binascii_a2b_base64_obj, binascii_a2b_base64);

// b2a_base64(data, *, newline=True)
static qk_obj_t binascii_b2a_base64(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    if (n_args != 1) {
        qk_raise_TypeError(QK_ERROR_TEXT("wrong number of arguments"));
    }
    bool newline = true;
    if (kw != nullptr && kw->used > 0) {
        qk_map_elem_t *e = qk_map_lookup(kw, QK_OBJ_NEW_QSTR(QK_QSTR_newline), QK_MAP_LOOKUP);
        if (e == nullptr || kw->used != 1) {
            qk_raise_TypeError(QK_ERROR_TEXT("extra keyword arguments given"));
        }
        newline = qk_obj_is_true(e->value);
    }
    qk_buffer_info_t info;
    extmod_get_read_buffer(args[0], &info);
    const byte *p = (const byte *)info.buf;
    vstr_t v;
    vstr_init(&v, (info.len + 2) / 3 * 4 + 1);
    size_t i = 0;
    for (; i + 3 <= info.len; i += 3) {
        uint32_t acc = ((uint32_t)p[i] << 16) | ((uint32_t)p[i + 1] << 8) | p[i + 2];
        for (int k = 18; k >= 0; k -= 6) {
            vstr_add_byte(&v, (byte)binascii_b64_alphabet[(acc >> k) & 63]);
        }
    }
    if (i < info.len) {
        uint32_t acc = (uint32_t)p[i] << 16;
        if (i + 1 < info.len) {
            acc |= (uint32_t)p[i + 1] << 8;
        }
        vstr_add_byte(&v, (byte)binascii_b64_alphabet[(acc >> 18) & 63]);
        vstr_add_byte(&v, (byte)binascii_b64_alphabet[(acc >> 12) & 63]);
        vstr_add_byte(&v, i + 1 < info.len ? (byte)binascii_b64_alphabet[(acc >> 6) & 63] : (byte)'=');
        vstr_add_byte(&v, '=');
    }
    if (newline) {
        vstr_add_byte(&v, '\n');
    }
    return qk_obj_new_str_type_from_vstr(&qk_type_bytes, &v);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(binascii_b2a_base64_obj, 1, binascii_b2a_base64);

// crc32(data, value=0): the CRC-32 of zlib, continued from value; an unsigned 32-bit result.
static qk_obj_t binascii_crc32(size_t n_args, const qk_obj_t *args) {
    qk_buffer_info_t info;
    extmod_get_read_buffer(args[0], &info);
    uLong crc = n_args > 1 ? (uLong)(uint32_t)qk_obj_get_int_truncated(args[1]) : 0;
    crc = crc32(crc, (const Bytef *)info.buf, (uInt)info.len);
    return qk_obj_new_int_from_uint((qk_uint_t)crc);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_crc32_obj, 1, 2, binascii_crc32);

static const qk_rom_map_elem_t binascii_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_binascii)},
    {QK_ROM_QSTR(QK_QSTR_hexlify), QK_ROM_PTR(&binascii_hexlify_obj)},
    {QK_ROM_QSTR(QK_QSTR_unhexlify), QK_ROM_PTR(&binascii_unhexlify_obj)},
    {QK_ROM_QSTR(QK_QSTR_a2b_base64), QK_ROM_PTR(&binascii_a2b_base64_obj)},
    {QK_ROM_QSTR(QK_QSTR_b2a_base64), QK_ROM_PTR(&binascii_b2a_base64_obj)},
    {QK_ROM_QSTR(QK_QSTR_crc32), QK_ROM_PTR(&binascii_crc32_obj)},
    {QK_ROM_QSTR(QK_QSTR_Error), QK_ROM_PTR(&qk_type_ValueError)},
};
static QK_DEFINE_CONST_DICT(binascii_module_globals, binascii_module_globals_table);

QK_DEFINE_CONST_MODULE(qk_module_binascii, binascii_module_globals);
