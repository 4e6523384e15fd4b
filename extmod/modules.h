// The language-level modules in extmod/: their module objects, for the module registry.
#pragma once

#include "py/map.h"
#include "py/objmodule.h"

extern const qk_obj_module_t qk_module_binascii;
extern const qk_obj_module_t qk_module_errno;
extern const qk_obj_module_t qk_module_hashlib;
extern const qk_obj_module_t qk_module_json;
extern const qk_obj_module_t qk_module_locale;
extern const qk_obj_module_t qk_module_quokka;
extern const qk_obj_module_t qk_module_re;
extern const qk_obj_module_t qk_module_struct;
extern const qk_obj_module_t qk_module_traceback;
extern const qk_obj_module_t qk_module_warnings;
extern const qk_obj_module_t qk_module_zlib;

#include "py/objstr.h"

// The bytes of a bytes-like object for reading: bytes objects directly (until their type exports
// a buffer), anything else through the buffer protocol. TypeError when o has no buffer.
static inline void extmod_get_read_buffer(qk_obj_t o, qk_buffer_info_t *info) {
    if (qk_obj_is_type(o, &qk_type_bytes)) {
        size_t len;
        info->buf = (void *)qk_obj_str_get_data(o, &len);
        info->len = len;
        info->typecode = QK_BUFFER_TYPECODE_BYTES;
        return;
    }
    qk_get_buffer_raise(o, info, QK_BUFFER_READ);
}
