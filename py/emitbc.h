// The bytecode emitter: the compiler calls one operation per instruction family; the emitter encodes the
// instructions, keeps the stack depth, the line table and the labels, and sizes the jumps over its passes.
//
// Theory of operation. Each scope is emitted four times (QK_PASS_SCOPE .. QK_PASS_EMIT) by the same
// sequence of calls. Pass 1 only counts. Pass 2 accounts the stack depth (recording the scope's maximum)
// and records label offsets with every jump in its long form. Pass 3 sizes the jumps with those offsets and
// ends by allocating the body. Pass 4 writes it; because a jump is sized from offsets of the previous pass,
// the sizes can still change, and then end_pass answers false and the compiler runs pass 4 again, until
// no label moves and the sizes equal the allocation. So every written offset is exact.
//
// Unreachable code is not written: after an unconditional jump, a return or a raise the emitter is
// "suppressed" (it still accounts the stack, but discards the bytes and skips jumps) until the next label.
//
// The qstr and constant tables are shared by all scopes of a module (qk_emit_common_t) and are filled in
// order of first use.
#pragma once

#include "py/bc.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/objlist.h"
#include "py/scope.h"

typedef enum _pass_kind_t {
    QK_PASS_SCOPE = 1,
    QK_PASS_STACK_SIZE = 2,
    QK_PASS_CODE_SIZE = 3,
    QK_PASS_EMIT = 4,
} pass_kind_t;

// State shared by every scope of one compilation.
typedef struct _qk_emit_common_t {
    pass_kind_t pass;
    uint16_t ct_cur_child;    // children counted so far in the current scope
    qk_raw_code_t **children; // the current scope's children, filled in pass 4
    qk_map_t qstr_map;        // qstr object -> small-int index into the module's qstr table
    qk_obj_t const_obj_list;  // list of the module's constant objects
    bool has_error;           // a compile error was recorded: depth checks no longer hold
} qk_emit_common_t;

// Labels are 16-bit; bit 15 on a break label asks the unwind jump to drop a for loop's iterator.
#define QK_EMIT_LABEL_NONE (0xffff)
#define QK_EMIT_BREAK_FROM_FOR (0x8000)

// Kinds for the identifier, subscript, attribute, block, build, yield and import operations.
enum {
    QK_EMIT_IDOP_LOCAL_FAST = 0,
    QK_EMIT_IDOP_LOCAL_DEREF = 1,
};
enum {
    QK_EMIT_IDOP_GLOBAL_NAME = 0,
    QK_EMIT_IDOP_GLOBAL_GLOBAL = 1,
};
enum {
    QK_EMIT_SUBSCR_LOAD = 0,
    QK_EMIT_SUBSCR_STORE = 1,
    QK_EMIT_SUBSCR_DELETE = 2,
};
enum {
    QK_EMIT_ATTR_LOAD = 0,
    QK_EMIT_ATTR_STORE = 1,
    QK_EMIT_ATTR_DELETE = 2,
};
enum {
    QK_EMIT_SETUP_BLOCK_WITH = 0,
    QK_EMIT_SETUP_BLOCK_EXCEPT = 1,
    QK_EMIT_SETUP_BLOCK_FINALLY = 2,
};
enum {
    QK_EMIT_BUILD_TUPLE = 0,
    QK_EMIT_BUILD_LIST = 1,
    QK_EMIT_BUILD_MAP = 2,
    QK_EMIT_BUILD_SET = 3,
    QK_EMIT_BUILD_SLICE = 4,
};
enum {
    QK_EMIT_YIELD_VALUE = 0,
    QK_EMIT_YIELD_FROM = 1,
};
enum {
    QK_EMIT_IMPORT_NAME = 0,
    QK_EMIT_IMPORT_FROM = 1,
    QK_EMIT_IMPORT_STAR = 2,
};

// Calls with star arguments: the low 30 bits are the star bitmap, this bit selects the _VAR_KW forms
// (also needed for a `**` argument alone, whose bitmap is 0).
#define QK_EMIT_STAR_FLAG_VAR_KW (0x80000000u)
#define QK_EMIT_STAR_BITMAP_MASK (0x3fffffffu)

typedef struct _emit_t emit_t;

// Shared tables. Both may allocate.
void qk_emit_common_init(qk_emit_common_t *emit_common, qstr source_file);
size_t qk_emit_common_use_qstr(qk_emit_common_t *emit_common, qstr qst);
size_t qk_emit_common_use_const_obj(qk_emit_common_t *emit_common, qk_obj_t obj);
// Constant equality for the object table: same type and value; float words compared exactly (so 0.0 and
// -0.0 stay apart), tuples element by element.
bool qk_emit_common_const_obj_equal(qk_obj_t a, qk_obj_t b);
// Loads, stores or deletes the identifier `qst` of `scope` by its kind. op is 0 load, 1 store, 2 delete.
enum {
    QK_EMIT_ID_LOAD = 0,
    QK_EMIT_ID_STORE = 1,
    QK_EMIT_ID_DELETE = 2,
};
void qk_emit_common_id_op(emit_t *emit, scope_t *scope, qstr qst, int op);

emit_t *qk_emit_bc_new(qk_emit_common_t *emit_common);
void qk_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void qk_emit_bc_free(emit_t *emit);

void qk_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
// True when the pass is final; false when pass 4 must be repeated. Raises RuntimeError "bytecode overflow"
// when a jump does not fit.
bool qk_emit_bc_end_pass(emit_t *emit);
bool qk_emit_bc_last_emit_was_return_value(emit_t *emit);
void qk_emit_bc_adjust_stack_size(emit_t *emit, int delta);
int qk_emit_bc_get_stack_size(emit_t *emit);
void qk_emit_bc_set_source_line(emit_t *emit, size_t line);
void qk_emit_bc_label_assign(emit_t *emit, size_t label);

void qk_emit_bc_import(emit_t *emit, qstr qst, int kind);
void qk_emit_bc_load_const_tok(emit_t *emit, qk_token_kind_t tok);
void qk_emit_bc_load_const_small_int(emit_t *emit, qk_int_t arg);
void qk_emit_bc_load_const_str(emit_t *emit, qstr qst);
void qk_emit_bc_load_const_obj(emit_t *emit, qk_obj_t obj);
void qk_emit_bc_load_null(emit_t *emit);
void qk_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void qk_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void qk_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void qk_emit_bc_load_build_class(emit_t *emit);
void qk_emit_bc_subscr(emit_t *emit, int kind);
void qk_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void qk_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void qk_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void qk_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind);
void qk_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);
void qk_emit_bc_dup_top(emit_t *emit);
void qk_emit_bc_dup_top_two(emit_t *emit);
void qk_emit_bc_pop_top(emit_t *emit);
void qk_emit_bc_rot_two(emit_t *emit);
void qk_emit_bc_rot_three(emit_t *emit);
void qk_emit_bc_jump(emit_t *emit, size_t label);
void qk_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
void qk_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// label may carry QK_EMIT_BREAK_FROM_FOR.
void qk_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth);
void qk_emit_bc_setup_block(emit_t *emit, size_t label, int kind);
void qk_emit_bc_with_cleanup(emit_t *emit, size_t label);
void qk_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_aexit_no_exc, size_t label_finally_block,
                                         size_t label_ret_unwind_jump);
void qk_emit_bc_end_finally(emit_t *emit);
void qk_emit_bc_get_iter(emit_t *emit, bool use_stack);
void qk_emit_bc_for_iter(emit_t *emit, size_t label);
void qk_emit_bc_for_iter_end(emit_t *emit);
void qk_emit_bc_pop_except_jump(emit_t *emit, size_t label, bool within_exc_handler);
void qk_emit_bc_unary_op(emit_t *emit, qk_unary_op_t op);
void qk_emit_bc_binary_op(emit_t *emit, qk_binary_op_t op);
void qk_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void qk_emit_bc_store_map(emit_t *emit);
void qk_emit_bc_store_comp(emit_t *emit, int kind, size_t collection_stack_index);
void qk_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void qk_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
void qk_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void qk_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void qk_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, qk_uint_t star_flags);
void qk_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, qk_uint_t star_flags);
void qk_emit_bc_return_value(emit_t *emit);
void qk_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void qk_emit_bc_yield(emit_t *emit, int kind);
void qk_emit_bc_start_except_handler(emit_t *emit);
void qk_emit_bc_end_except_handler(emit_t *emit);
