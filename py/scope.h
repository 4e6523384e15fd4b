// Scopes and their identifier tables: how each name in a module, class, function, lambda or
// comprehension is stored and reached.
//
// Theory of operation. The compiler's scope pass creates one scope_t per defining construct and records
// every identifier the scope reads, writes, deletes or declares, with a provisional kind. Once the pass is
// over, each identifier has one final kind:
//   GLOBAL_IMPLICIT(_ASSIGNED)  looked up by name at run time (module and class scopes)
//   GLOBAL_EXPLICIT             a module global (declared `global`, or read in a function and bound nowhere)
//   LOCAL                       a fast slot of the frame
//   CELL                        a fast slot holding a cell, because a nested scope closes over it
//   FREE                        a cell of an enclosing scope, passed in front of the parameters
// scope_compute_things then numbers the local slots: parameters first (a `*` parameter after the keyword-only
// ones, a `**` parameter last), then the other locals and cells in table order, then the cells that are not
// parameters; free variables take slots 0.. and push everything else up.
#pragma once

#include "py/emitglue.h"
#include "py/parse.h"
#include "py/qstr.h"

typedef enum _scope_kind_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
} scope_kind_t;

// Kinds from SCOPE_LAMBDA on have fast locals.
#define SCOPE_IS_FUNC_LIKE(kind) ((kind) >= SCOPE_LAMBDA)
#define SCOPE_IS_COMP_LIKE(kind) ((kind) >= SCOPE_LIST_COMP && (kind) <= SCOPE_GEN_EXPR)

typedef enum _id_info_kind_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
} id_info_kind_t;

enum {
    ID_FLAG_IS_PARAM = 0x01,
    ID_FLAG_IS_STAR_PARAM = 0x02,
    ID_FLAG_IS_DBL_STAR_PARAM = 0x04,
};

typedef struct _id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num;
    qstr qst;
} id_info_t;

// Emit options recorded per scope; only bytecode is generated.
enum {
    QK_EMIT_OPT_NONE = 0,
    QK_EMIT_OPT_BYTECODE = 1,
    QK_EMIT_OPT_NATIVE_PYTHON = 2,
    QK_EMIT_OPT_VIPER = 3,
    QK_EMIT_OPT_ASM = 4,
};

typedef struct _scope_t {
    scope_kind_t kind;
    struct _scope_t *parent;
    struct _scope_t *next;
    qk_parse_node_t pn;
    qk_raw_code_t *raw_code;
    uint16_t simple_name; // qstr
    uint16_t scope_flags; // QK_SCOPE_FLAG_*
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
} scope_t;

// A new scope of `kind` for the node `pn`, with its raw code reserved. For functions and classes `name`
// is the defined name; other kinds get their fixed name. May raise MemoryError.
scope_t *scope_new(scope_kind_t kind, qk_parse_node_t pn, qstr name, uint16_t emit_options);
void scope_free(scope_t *scope);

// The identifier `qst` of this scope, or null.
id_info_t *scope_find(scope_t *scope, qstr qst);
// The identifier `qst`, added with `kind` if it is not there yet; *added tells which. May raise MemoryError.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added);
// The identifier `qst` of the outermost (module) scope, or null.
id_info_t *scope_find_global(scope_t *scope, qstr qst);

// Makes `id` (of `scope`, currently GLOBAL_IMPLICIT or UNDECIDED) a free variable if an enclosing function-like
// scope below the module binds the name, turning the binding into a cell and the scopes between into free
// variables. May raise MemoryError.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);

// Assigns local slots and final kinds (see the theory of operation); call after the scope pass of every
// scope, outermost first.
void scope_compute_things(scope_t *scope);
