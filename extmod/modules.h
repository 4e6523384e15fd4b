// The global tables of the language-level modules in extmod/, for the module registry.
#pragma once

#include "py/map.h"

extern const qk_obj_dict_t binascii_module_globals;
extern const qk_obj_dict_t errno_module_globals;
extern const qk_obj_dict_t json_module_globals;
extern const qk_obj_dict_t re_module_globals;
extern const qk_obj_dict_t struct_module_globals;
extern const qk_obj_dict_t zlib_module_globals;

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
