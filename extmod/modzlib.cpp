// The `zlib` module: decompress over the system's zlib, with crc32 and adler32.
//
// zlib's own allocations come from the GC heap as tracked blocks (m_tracked_calloc), which stay
// reachable while zlib holds them although no Python object refers to them; every path out of
// decompress ends the stream, so none outlive the call. Broken data raises ValueError
// (zlib.error is ValueError here) "Data format error (may be broken data)", a truncated stream
// "Insufficient stream input buffer".
#include <zlib.h>

#include "extmod/modules.h"
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

static voidpf zlib_alloc(voidpf opaque, uInt items, uInt size) {
    (void)opaque;
    return m_tracked_calloc(items, size);
}

static void zlib_free(voidpf opaque, voidpf address) {
    (void)opaque;
    m_tracked_free(address);
}

// decompress(data, wbits=15, bufsize=16384): wbits 8..15 a zlib stream, -8..-15 raw deflate,
// 24..31 gzip, 40..47 zlib or gzip by the header. bufsize is the first guess of the output size.
static qk_obj_t zlib_decompress(size_t n_args, const qk_obj_t *args) {
    qk_buffer_info_t info;
    extmod_get_read_buffer(args[0], &info);
    qk_int_t wbits = n_args > 1 ? qk_obj_get_int(args[1]) : MAX_WBITS;
    qk_int_t bufsize = n_args > 2 ? qk_obj_get_int(args[2]) : 16384;
    if (bufsize <= 0) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be >= %d"), (qstr)QK_QSTR_bufsize, 1);
    }
    if (bufsize > 16384) {
        bufsize = 16384;
    }
    vstr_t out;
    vstr_init(&out, (size_t)bufsize);

    z_stream zs = {};
    zs.zalloc = zlib_alloc;
    zs.zfree = zlib_free;
    zs.next_in = (Bytef *)info.buf;
    zs.avail_in = (uInt)info.len;
    int r = inflateInit2(&zs, (int)wbits);
    if (r == Z_MEM_ERROR) {
        qk_raise_MemoryError();
    }
    if (r != Z_OK) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q out of range"), (qstr)QK_QSTR_wbits);
    }
    // Nothing below may raise until inflateEnd: growing the output uses the non-raising form.
    for (;;) {
        if (out.alloc - out.len < 256) {
            size_t grow = out.alloc < 4096 ? 4096 : out.alloc;
            char *p = (char *)m_realloc_maybe(out.buf, out.alloc + grow, true);
            if (p == nullptr) {
                r = Z_MEM_ERROR;
                break;
            }
            out.buf = p;
            out.alloc += grow;
        }
        zs.next_out = (Bytef *)out.buf + out.len;
        zs.avail_out = (uInt)(out.alloc - out.len);
        size_t before = zs.avail_out;
        r = inflate(&zs, Z_NO_FLUSH);
        out.len += before - zs.avail_out;
        if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) {
            break;
        }
        if (r == Z_BUF_ERROR && zs.avail_in == 0 && zs.avail_out != 0) {
            break; // the input ended before the stream did
        }
    }
    inflateEnd(&zs);
    if (r == Z_MEM_ERROR) {
        qk_raise_MemoryError();
    }
    if (r == Z_BUF_ERROR || r == Z_OK) {
        qk_raise_ValueError(QK_ERROR_TEXT("Insufficient stream input buffer"));
    }
    if (r != Z_STREAM_END) {
        qk_raise_ValueError(QK_ERROR_TEXT("Data format error (may be broken data)"));
    }
    return qk_obj_new_str_type_from_vstr(&qk_type_bytes, &out);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_decompress_obj, 1, 3, zlib_decompress);

// crc32(data, value=0) and adler32(data, value=1): unsigned 32-bit checksums.
static qk_obj_t zlib_checksum(size_t n_args, const qk_obj_t *args, bool adler) {
    qk_buffer_info_t info;
    extmod_get_read_buffer(args[0], &info);
    uLong value = n_args > 1 ? (uLong)(uint32_t)qk_obj_get_int_truncated(args[1]) : (adler ? 1 : 0);
    value = adler ? adler32(value, (const Bytef *)info.buf, (uInt)info.len)
                  : crc32(value, (const Bytef *)info.buf, (uInt)info.len);
    return qk_obj_new_int_from_uint((qk_uint_t)value);
}

static qk_obj_t zlib_crc32(size_t n_args, const qk_obj_t *args) {
    return zlib_checksum(n_args, args, false);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_crc32_obj, 1, 2, zlib_crc32);

static qk_obj_t zlib_adler32(size_t n_args, const qk_obj_t *args) {
    return zlib_checksum(n_args, args, true);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_adler32_obj, 1, 2, zlib_adler32);

static const qk_rom_map_elem_t zlib_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_zlib)},
    {QK_ROM_QSTR(QK_QSTR_decompress), QK_ROM_PTR(&zlib_decompress_obj)},
    {QK_ROM_QSTR(QK_QSTR_crc32), QK_ROM_PTR(&zlib_crc32_obj)},
    {QK_ROM_QSTR(QK_QSTR_adler32), QK_ROM_PTR(&zlib_adler32_obj)},
    {QK_ROM_QSTR(QK_QSTR_error), QK_ROM_PTR(&qk_type_ValueError)},
    {QK_ROM_QSTR(QK_QSTR_MAX_WBITS), QK_ROM_INT(MAX_WBITS)},
};
static QK_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);

QK_DEFINE_CONST_MODULE(qk_module_zlib, zlib_module_globals);
