// Module objects: a type word and the module's globals dictionary.
#pragma once

#include "py/map.h"
#include "py/obj.h"

typedef struct _qk_obj_module_t {
    qk_obj_base_t base;
    qk_obj_dict_t *globals;
} qk_obj_module_t;

extern const qk_obj_type_t qk_type_module;

// A read-only module over a constant globals table:
//   static const qk_rom_map_elem_t gc_module_globals_table[] = {...};
//   static QK_DEFINE_CONST_DICT(gc_module_globals, gc_module_globals_table);
//   QK_DEFINE_CONST_MODULE(gc_module, gc_module_globals);
#define QK_DEFINE_CONST_MODULE(module_name, globals_dict) \
    const qk_obj_module_t module_name = {{&qk_type_module}, (qk_obj_dict_t *)&(globals_dict)}

static inline qk_obj_dict_t *qk_obj_module_get_globals(qk_obj_t module) {
    return ((qk_obj_module_t *)QK_OBJ_TO_PTR(module))->globals;
}

// The module registered in sys.modules under name, or a new one whose dict holds only __name__
// (registered before it is returned). May allocate.
qk_obj_t qk_obj_new_module(qstr module_name);
