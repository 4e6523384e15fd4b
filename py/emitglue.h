// Raw-code records and module contexts: what the compiler hands over to function creation.
//
// One qk_raw_code_t exists per compiled scope (module, class body, function, lambda, comprehension).
// It owns the scope's body (fun_data: prelude then instructions, see py/bc.h) and the array of the raw
// codes defined inside it, which MAKE_FUNCTION/MAKE_CLOSURE operands index. Names and constants in
// the body are indices into per-module tables, held by the module context that every function made
// from the module's code points at.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/objmodule.h"
#include "py/qstr.h"

// Kinds of raw code. Only bytecode is produced and accepted by this system.
typedef enum _qk_raw_code_kind_t {
    QK_CODE_UNUSED = 0,
    QK_CODE_RESERVED = 1, // created with its scope, not yet compiled
    QK_CODE_BYTECODE = 2,
    QK_CODE_NATIVE_PY = 3,
    QK_CODE_NATIVE_VIPER = 4,
    QK_CODE_NATIVE_ASM = 5,
} qk_raw_code_kind_t;

typedef struct _qk_raw_code_t {
    uint16_t proto_fun_indicator; // always 0: a raw code record begins with two zero bytes
    uint8_t kind;                 // qk_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;
    struct _qk_raw_code_t **children;
    // Sizes kept for the disassembler and for writing compiled modules.
    uint32_t fun_data_len;
    uint32_t n_children;
} qk_raw_code_t;
static_assert(offsetof(qk_raw_code_t, kind) == 2 && offsetof(qk_raw_code_t, fun_data) == 4 &&
                  offsetof(qk_raw_code_t, children) == 8,
              "raw code layout");

// The per-module tables that qstr and const operands index.
typedef struct _qk_module_constants_t {
    uint16_t *qstr_table; // entry 0 is the source file name
    qk_obj_t *obj_table;
} qk_module_constants_t;

typedef struct _qk_module_context_t {
    qk_obj_module_t module;
    qk_module_constants_t constants;
} qk_module_context_t;

// A new raw code of kind QK_CODE_RESERVED. May raise MemoryError.
qk_raw_code_t *qk_emit_glue_new_raw_code(void);

// Makes rc a bytecode raw code over fun_data (fun_data_len bytes) and its children.
void qk_emit_glue_assign_bytecode(qk_raw_code_t *rc, const uint8_t *fun_data, size_t fun_data_len,
                                  qk_raw_code_t **children, size_t n_children, uint16_t scope_flags);
