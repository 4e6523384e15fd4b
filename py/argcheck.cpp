// Argument checking for native functions: signature check, argument parser and validators.
#include "py/argcheck.h"

#include <assert.h>

#include "py/objstr.h"
#include "py/runtime.h"

// Walks the descriptors in order: descriptor i takes positional i while i < n_pos, else the
// keyword bearing its name. After the loop, the counts of positionals and keywords actually
// consumed are compared with what was passed, which is how surplus and unknown arguments are
// found. out_vals must hold n_allowed entries.
void qk_arg_parse_all(size_t n_pos, const qk_obj_t *pos, qk_map_t *kws, size_t n_allowed, const qk_arg_t *allowed,
                      qk_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        qk_obj_t given;
        if (i < n_pos) {
            // A keyword-only parameter at a position that was filled positionally means more
            // positionals were passed than the function takes before its keyword-only parameters.
            if (allowed[i].flags & QK_ARG_KW_ONLY) {
                qk_raise_TypeError(QK_ERROR_TEXT("extra positional arguments given"));
            }
            pos_found++;
            given = pos[i];
        } else {
            qk_map_elem_t *kw = nullptr;
            // With no keyword map, every parameter past the positionals takes its default, or
            // raises if it is required.
            if (kws != nullptr) {
                kw = qk_map_lookup(kws, QK_OBJ_NEW_QSTR(allowed[i].qst), QK_MAP_LOOKUP);
            }
            if (kw == nullptr) {
                if (allowed[i].flags & QK_ARG_REQUIRED) {
                    qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' argument required"), (qstr)allowed[i].qst);
                }
                // The default is copied as the whole union and is not converted by kind, so a
                // QK_ARG_INT descriptor must carry its default in u_int and a QK_ARG_BOOL one in
                // u_bool.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given = kw->value;
        }
        // Only the low byte picks the conversion; e.g. flags 0x102 (QK_ARG_INT | QK_ARG_REQUIRED)
        // masks to 0x002 and stores qk_obj_get_int's result in u_int.
        switch (allowed[i].flags & QK_ARG_KIND_MASK) {
            case QK_ARG_BOOL:
                out_vals[i].u_bool = qk_obj_is_true(given);
                break;
            case QK_ARG_INT:
                out_vals[i].u_int = qk_obj_get_int(given);
                break;
            default:
                assert((allowed[i].flags & QK_ARG_KIND_MASK) == QK_ARG_OBJ);
                out_vals[i].u_obj = given;
                break;
        }
    }
    // Example: three positionals against two descriptors end the loop with pos_found 2, so the
    // third positional is reported here.
    if (pos_found < n_pos) {
        qk_raise_TypeError(QK_ERROR_TEXT("extra positional arguments given"));
    }
    if (kws != nullptr && kws_found < kws->used) {
        // Report the first keyword that names no parameter at all. When every keyword names one, a
        // parameter was given twice (positionally and by keyword, or twice by keyword).
        for (size_t j = 0; j < kws->alloc; j++) {
            // Slots up to alloc may include unfilled ones, so each slot is checked before its key
            // is read.
            if (!qk_map_slot_is_filled(kws, j)) {
                continue;
            }
            qk_obj_t key = kws->table[j].key;
            bool known = false;
            for (size_t i = 0; i < n_allowed && !known; i++) {
                known = key == QK_OBJ_NEW_QSTR(allowed[i].qst);
            }
            if (!known) {
                // Keys not held in qstr form are converted with qk_obj_str_get_qstr so that %q can
                // print them.
                qk_raise_TypeError_varg(QK_ERROR_TEXT("unexpected keyword argument '%q'"),
                                        qk_obj_is_qstr(key) ? QK_OBJ_QSTR_VALUE(key) : qk_obj_str_get_qstr(key));
            }
        }
        qk_raise_TypeError(QK_ERROR_TEXT("extra keyword arguments given"));
    }
}

void qk_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const qk_obj_t *args, size_t n_allowed,
                               const qk_arg_t *allowed, qk_arg_val_t *out_vals) {
    qk_map_t kw_args;
    // The fixed table points at the key/value pairs where they lie after the positionals, so no
    // map is built; e.g. with n_pos 2 and n_kw 1, args[2] is the key and args[3] its value.
    qk_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    qk_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

// ---- Validators ----

qk_int_t qk_arg_validate_int(qk_int_t i, qk_int_t required_i, qstr arg_name) {
    // Exact match only; returning the value lets a call be used inline, as with every validator
    // below.
    if (i != required_i) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be %d"), arg_name, (int)required_i);
    }
    return i;
}

qk_int_t qk_arg_validate_int_min(qk_int_t i, qk_int_t min, qstr arg_name) {
    if (i < min) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be >= %d"), arg_name, (int)min);
    }
    return i;
}

qk_int_t qk_arg_validate_int_max(qk_int_t i, qk_int_t max, qstr arg_name) {
    if (i > max) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be <= %d"), arg_name, (int)max);
    }
    return i;
}

qk_int_t qk_arg_validate_int_range(qk_int_t i, qk_int_t min, qk_int_t max, qstr arg_name) {
    // Both ends are inclusive: with min 0 and max 255, both 0 and 255 pass and 256 raises.
    if (i < min || i > max) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

// min and max are integers converted to qk_float_t for the comparison; e.g. f 2.5 with range 0-3
// passes, and 3.5 raises.
qk_float_t qk_arg_validate_float_range(qk_float_t f, qk_int_t min, qk_int_t max, qstr arg_name) {
    // Written so that NaN fails too.
    if (!(f >= (qk_float_t)min && f <= (qk_float_t)max)) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return f;
}

qk_float_t qk_arg_validate_type_float(qk_obj_t obj, qstr arg_name) {
    qk_float_t f;
    // Anything qk_obj_get_float_maybe cannot turn into a float raises TypeError naming float and
    // the object's actual type.
    if (!qk_obj_get_float_maybe(obj, &f)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)QK_QSTR_float,
                                (qstr)qk_obj_get_type(obj)->name);
    }
    return f;
}

qk_float_t qk_arg_validate_obj_float_range(qk_obj_t obj, qk_int_t min, qk_int_t max, qstr arg_name) {
    // The type is checked first, so a wrong type raises TypeError before any range check can raise
    // ValueError.
    return qk_arg_validate_float_range(qk_arg_validate_type_float(obj, arg_name), min, max, arg_name);
}

qk_float_t qk_arg_validate_obj_float_non_negative(qk_obj_t obj, qk_float_t default_for_null, qstr arg_name) {
    // QK_OBJ_NULL marks an argument that was not given; its default skips the type check but still
    // goes through the non-negative test below.
    qk_float_t f = obj == QK_OBJ_NULL ? default_for_null : qk_arg_validate_type_float(obj, arg_name);
    // Negated so that NaN fails; -0.0 passes because it compares equal to 0.
    if (!(f >= (qk_float_t)0)) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return f;
}

size_t qk_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name) {
    // Inclusive on both ends, as in the integer range check.
    if (length < min || length > max) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q length must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return length;
}

size_t qk_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q length must be >= %d"), arg_name, (int)min);
    }
    return length;
}

size_t qk_arg_validate_length(size_t length, size_t required_length, qstr arg_name) {
    if (length != required_length) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q length must be %d"), arg_name, (int)required_length);
    }
    return length;
}

qk_int_t qk_arg_validate_index_range(qk_int_t index, qk_int_t min, qk_int_t max, qstr arg_name) {
    if (index < min || index > max) {
        // Raises IndexError rather than ValueError, and the message names the argument but not the
        // bounds.
        qk_raise_msg_varg(&qk_type_IndexError, QK_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

namespace {

// The types whose values may be encoded in the object word have no type word to compare.
bool type_is_word_encoded(const qk_obj_type_t *type) {
    return type == &qk_type_bool || type == &qk_type_int || type == &qk_type_str || type == &qk_type_NoneType ||
        type == &qk_type_float;
}

bool is_exactly(qk_obj_t obj, const qk_obj_type_t *type) {
    // The assertion disappears when NDEBUG is defined.
    assert(!type_is_word_encoded(type));
    // The pointer is dereferenced only after it is known to be a non-null heap object, and the
    // type pointer must match exactly, so an instance of a subclass with its own type fails.
    return qk_obj_is_obj(obj) && obj != QK_OBJ_NULL && ((qk_obj_base_t *)QK_OBJ_TO_PTR(obj))->type == type;
}

} // namespace

qk_obj_t qk_arg_validate_type(qk_obj_t obj, const qk_obj_type_t *type, qstr arg_name) {
    if (!is_exactly(obj, type)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)type->name,
                                (qstr)qk_obj_get_type(obj)->name);
    }
    return obj;
}

qk_obj_t qk_arg_validate_type_in(qk_obj_t obj, const qk_obj_type_t *type, qstr arg_name) {
    if (!is_exactly(obj, type)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q in %q must be of type %q, not %q"), (qstr)QK_QSTR_object, arg_name,
                                (qstr)type->name, (qstr)qk_obj_get_type(obj)->name);
    }
    return obj;
}

qk_obj_t qk_arg_validate_type_or_none(qk_obj_t obj, const qk_obj_type_t *type, qstr arg_name) {
    // None is accepted before the exactness check, so is_exactly never sees it.
    if (obj != qk_const_none && !is_exactly(obj, type)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, (qstr)type->name,
                                (qstr)QK_QSTR_None, (qstr)qk_obj_get_type(obj)->name);
    }
    return obj;
}

qk_obj_t qk_arg_validate_type_string(qk_obj_t obj, qstr arg_name) {
    if (!qk_obj_is_str(obj)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)QK_QSTR_str,
                                (qstr)qk_obj_get_type(obj)->name);
    }
    return obj;
}

// Returns the converted integer rather than the object, unlike the other type validators.
qk_int_t qk_arg_validate_type_int(qk_obj_t obj, qstr arg_name) {
    qk_int_t value;
    if (!qk_obj_get_int_maybe(obj, &value)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)QK_QSTR_int,
                                (qstr)qk_obj_get_type(obj)->name);
    }
    return value;
}

// Declared [[noreturn]], so callers may rely on control never coming back.
void qk_arg_error_invalid(qstr arg_name) {
    qk_raise_ValueError_varg(QK_ERROR_TEXT("Invalid %q"), arg_name);
}

void qk_arg_error_unimpl_kw(void) {
    qk_raise_NotImplementedError(QK_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}
