// The language-level modules in extmod/: their module objects, for the module registry.
#pragma once

#include "py/map.h"
#include "py/objmodule.h"

extern const qk_obj_module_t qk_module_binascii;
extern const qk_obj_module_t qk_module_errno;
extern const qk_obj_module_t qk_module_hashlib;
extern const qk_obj_module_t qk_module_io;
extern const qk_obj_module_t qk_module_json;
extern const qk_obj_module_t qk_module_locale;
extern const qk_obj_module_t qk_module_quokka;
extern const qk_obj_module_t qk_module_re;
extern const qk_obj_module_t qk_module_struct;
extern const qk_obj_module_t qk_module_traceback;
extern const qk_obj_module_t qk_module_warnings;
extern const qk_obj_module_t qk_module_zlib;

#include "py/objstr.h"
#include "py/runtime.h"

// The bytes of a bytes-like object for reading (bytes, bytearray, memoryview, array). Text is not
// bytes-like here, though str exports its bytes: it must be encoded first. TypeError otherwise.
static inline void extmod_get_read_buffer(qk_obj_t o, qk_buffer_info_t *info) {
    if (qk_obj_is_str(o)) {
        qk_raise_TypeError(QK_ERROR_TEXT("a bytes-like object is required"));
    }
    qk_get_buffer_raise(o, info, QK_BUFFER_READ);
}
