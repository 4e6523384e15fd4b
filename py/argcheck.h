// Argument checking for native functions: the table-driven argument parser and the validators, each
// raising with a fixed message that names the argument. (The signature check of native function
// objects, qk_arg_check_num_sig, is in py/objfun.h.)
#pragma once

#include "py/map.h"
#include "py/obj.h"

// Low byte of qk_arg_t.flags: how the value is converted.
enum : uint16_t {
    QK_ARG_BOOL = 0x001,
    QK_ARG_INT = 0x002,
    QK_ARG_OBJ = 0x003,
    QK_ARG_KIND_MASK = 0x0ff,
    QK_ARG_REQUIRED = 0x100,
    QK_ARG_KW_ONLY = 0x200,
};

typedef union _qk_arg_val_t {
    bool u_bool;
    qk_int_t u_int;
    qk_obj_t u_obj;
    qk_rom_obj_t u_rom_obj;
} qk_arg_val_t;

// One parameter: its name, kind and flags, and the value used when it is not given.
typedef struct _qk_arg_t {
    uint16_t qst;
    uint16_t flags;
    qk_arg_val_t defval;
} qk_arg_t;
static_assert(sizeof(qk_arg_t) == 8, "argument descriptor");

// Fills out_vals[i] for each of the n_allowed descriptors from the positionals pos[0..n_pos) and the
// keyword map kws (may be null). Raises TypeError for missing, surplus or unknown arguments, and
// whatever converting a QK_ARG_INT value raises.
void qk_arg_parse_all(size_t n_pos, const qk_obj_t *pos, qk_map_t *kws, size_t n_allowed, const qk_arg_t *allowed,
                      qk_arg_val_t *out_vals);
// The same for a call's argument array: n_pos positionals followed by n_kw key/value pairs, which are
// read in place.
void qk_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const qk_obj_t *args, size_t n_allowed,
                               const qk_arg_t *allowed, qk_arg_val_t *out_vals);

// Validators: each returns the validated value or raises with a message that starts with arg_name.
qk_int_t qk_arg_validate_int(qk_int_t i, qk_int_t required_i, qstr arg_name);
qk_int_t qk_arg_validate_int_min(qk_int_t i, qk_int_t min, qstr arg_name);
qk_int_t qk_arg_validate_int_max(qk_int_t i, qk_int_t max, qstr arg_name);
qk_int_t qk_arg_validate_int_range(qk_int_t i, qk_int_t min, qk_int_t max, qstr arg_name);
qk_float_t qk_arg_validate_float_range(qk_float_t f, qk_int_t min, qk_int_t max, qstr arg_name);
qk_float_t qk_arg_validate_type_float(qk_obj_t obj, qstr arg_name);
qk_float_t qk_arg_validate_obj_float_range(qk_obj_t obj, qk_int_t min, qk_int_t max, qstr arg_name);
// obj may be null, which stands for default_for_null.
qk_float_t qk_arg_validate_obj_float_non_negative(qk_obj_t obj, qk_float_t default_for_null, qstr arg_name);
size_t qk_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name);
size_t qk_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t qk_arg_validate_length(size_t length, size_t required_length, qstr arg_name);
qk_int_t qk_arg_validate_index_range(qk_int_t index, qk_int_t min, qk_int_t max, qstr arg_name);
// The exact-type validators compare the type word of a heap object: never use them with bool, int,
// str, NoneType or float, whose values may live in the object word (an assertion catches it).
qk_obj_t qk_arg_validate_type(qk_obj_t obj, const qk_obj_type_t *type, qstr arg_name);
qk_obj_t qk_arg_validate_type_in(qk_obj_t obj, const qk_obj_type_t *type, qstr arg_name);
qk_obj_t qk_arg_validate_type_or_none(qk_obj_t obj, const qk_obj_type_t *type, qstr arg_name);
qk_obj_t qk_arg_validate_type_string(qk_obj_t obj, qstr arg_name);
qk_int_t qk_arg_validate_type_int(qk_obj_t obj, qstr arg_name);
[[noreturn]] void qk_arg_error_invalid(qstr arg_name);
[[noreturn]] void qk_arg_error_unimpl_kw(void);
