// Binding a call's arguments to the local slots of a bytecode frame.
//
// The prelude gives A positional parameters (closed-over cells passed in front count among them), K
// keyword-only parameters, D positional defaults and the star/double-star/keyword-default flags. The
// slots are: parameters 0..A+K-1, then the star tuple, then the double-star dict. Calls without
// keywords to functions without keyword-only defaults never compare a name; with keywords each key
// (an interned-string word) is compared by word with the parameter names from the prelude.
#include <assert.h>
#include <string.h>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/objfunbc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

[[noreturn]] void raise_positional_count(size_t expected, size_t given) {
    qk_raise_TypeError_varg(QK_ERROR_TEXT("function takes %d positional arguments but %d were given"), (int)expected,
                            (int)given);
}

} // namespace

void qk_setup_code_state(qk_code_state_t *code_state, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    const byte *p = code_state->fun_bc->bytecode;
    qk_bc_signature_t sig;
    qk_bc_decode_signature(&p, &sig);
    qk_setup_code_state_sig(code_state, &sig, p, n_args, n_kw, args);
}

// Cells for the locals that inner functions capture (a parameter's cell starts with its argument),
// then the first instruction.
static inline void setup_cells(qk_code_state_t *code_state, qk_obj_t *fastn, const byte *info, uint32_t n_info,
                               uint32_t n_cell) {
    const byte *cells = info + n_info;
    for (uint32_t c = 0; c < n_cell; c++) {
        size_t slot = cells[c];
        fastn[-(ptrdiff_t)slot] = qk_obj_new_cell(fastn[-(ptrdiff_t)slot]);
    }
    code_state->ip = cells + n_cell;
}

namespace {
void setup_code_state_general(qk_code_state_t *code_state, const qk_bc_signature_t &sig, const byte *info,
                              uint32_t n_info, uint32_t n_cell, size_t n_args, size_t n_kw, const qk_obj_t *args);
} // namespace

void qk_setup_code_state_sig(qk_code_state_t *code_state, const qk_bc_signature_t *sig_in, const byte *p, size_t n_args,
                             size_t n_kw, const qk_obj_t *args) {
    qk_obj_fun_bc_t *self = code_state->fun_bc;
    const qk_bc_signature_t &sig = *sig_in;
    uint32_t n_info, n_cell;
    qk_bc_decode_size(&p, &n_info, &n_cell);
    const byte *info = p;

    size_t n_state = code_state->n_state;
    assert(n_state == sig.n_state);
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;

    if (likely(n_kw == 0 && sig.n_kwonly_args == 0 &&
               (sig.scope_flags & (QK_SCOPE_FLAG_VARARGS | QK_SCOPE_FLAG_VARKEYWORDS | QK_SCOPE_FLAG_DEFKWARGS)) ==
                   0)) {
        // fast path: only positionals (and their defaults) to bind, no names, no star parameters
        const size_t A = sig.n_pos_args;
        const size_t D = sig.n_def_pos_args;
        if (unlikely(n_args > A)) {
            raise_positional_count(A, n_args);
        }
        if (unlikely(n_args + D < A)) {
            raise_positional_count(A - D, n_args);
        }
        qk_obj_t *fastn = &code_state->state[n_state - 1];
        // A few words each: plain loops (the barriers keep the compiler from turning them into
        // vector code or library calls, whose set-up costs more than the copying here).
        qk_obj_t *w = fastn;
        for (size_t i = 0; i < n_args; i++) {
            *w-- = args[i];
            __asm__("" : "+r"(w));
        }
        for (size_t i = n_args; i < A; i++) {
            *w-- = self->extra_args[D - (A - i)];
        }
        // the other locals and the value stack lie below the parameters
        for (qk_obj_t *z = code_state->state; z <= w; z++) {
            *z = QK_OBJ_NULL;
            __asm__("" : "+r"(z));
        }
        setup_cells(code_state, fastn, info, n_info, n_cell);
        return;
    }
    setup_code_state_general(code_state, sig, info, n_info, n_cell, n_args, n_kw, args);
}

namespace {

// Binding with keywords, keyword-only or star parameters: kept apart so that the common case above
// stays a small function.
NOINLINE void setup_code_state_general(qk_code_state_t *code_state, const qk_bc_signature_t &sig, const byte *info,
                                       uint32_t n_info, uint32_t n_cell, size_t n_args, size_t n_kw,
                                       const qk_obj_t *args) {
    qk_obj_fun_bc_t *self = code_state->fun_bc;
    size_t n_state = code_state->n_state;
    memset(code_state->state, 0, n_state * sizeof(qk_obj_t));
    qk_obj_t *fastn = &code_state->state[n_state - 1];

    const size_t A = sig.n_pos_args;
    const size_t K = sig.n_kwonly_args;
    const size_t D = sig.n_def_pos_args;
    const bool has_star = (sig.scope_flags & QK_SCOPE_FLAG_VARARGS) != 0;
    const bool has_dbl_star = (sig.scope_flags & QK_SCOPE_FLAG_VARKEYWORDS) != 0;
    const bool has_kw_defaults = (sig.scope_flags & QK_SCOPE_FLAG_DEFKWARGS) != 0;
    const size_t star_slot = A + K;
    const size_t dbl_star_slot = A + K + (has_star ? 1 : 0);
    const qk_obj_t *kw_pairs = args + n_args;

    if (n_args > A) {
        if (!has_star) {
            raise_positional_count(A, n_args);
        }
        fastn[-(ptrdiff_t)star_slot] = qk_obj_new_tuple(n_args - A, args + A);
        n_args = A;
    } else {
        if (has_star) {
            fastn[-(ptrdiff_t)star_slot] = qk_const_empty_tuple;
        }
        if (n_kw == 0 && !has_kw_defaults) {
            // fast path: no names to match, the missing trailing positionals come from the defaults
            if (n_args + D < A) {
                raise_positional_count(A - D, n_args);
            }
            for (size_t i = n_args; i < A; i++) {
                fastn[-(ptrdiff_t)i] = self->extra_args[D - (A - i)];
            }
        }
    }
    for (size_t i = 0; i < n_args; i++) {
        fastn[-(ptrdiff_t)i] = args[i];
    }

    if (n_kw > 0 || has_kw_defaults) {
        // slow path: match keywords by name
        qk_obj_t dict = QK_OBJ_NULL;
        if (has_dbl_star) {
            dict = qk_obj_new_dict(n_kw);
            fastn[-(ptrdiff_t)dbl_star_slot] = dict;
        }
        const uint16_t *qstr_table = self->context->constants.qstr_table;
        const byte *arg_names_start = info;
        qk_decode_uint(&arg_names_start); // the function's name
        for (size_t k = 0; k < n_kw; k++) {
            qk_obj_t key = kw_pairs[2 * k];
            qk_obj_t value = kw_pairs[2 * k + 1];
            const byte *names = arg_names_start;
            size_t i = 0;
            for (; i < A + K; i++) {
                qstr name = qstr_table[qk_decode_uint(&names)];
                if (key == QK_OBJ_NEW_QSTR(name)) {
                    break;
                }
            }
            qstr key_q = qk_obj_is_qstr(key) ? QK_OBJ_QSTR_VALUE(key) : qk_obj_str_get_qstr(key);
            if (i < A + K) {
                if (fastn[-(ptrdiff_t)i] != QK_OBJ_NULL) {
                    qk_raise_TypeError_varg(QK_ERROR_TEXT("function got multiple values for argument '%q'"), key_q);
                }
                fastn[-(ptrdiff_t)i] = value;
                continue;
            }
            if (dict == QK_OBJ_NULL) {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("unexpected keyword argument '%q'"), key_q);
            }
            qk_map_elem_t *elem = qk_map_lookup(qk_obj_dict_get_map(dict), key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            if (elem->value != QK_OBJ_NULL) {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("function got multiple values for argument '%q'"), key_q);
            }
            elem->value = value;
        }

        // The positionals not given take their defaults (the last D have one).
        for (size_t i = A - D; i < A; i++) {
            if (fastn[-(ptrdiff_t)i] == QK_OBJ_NULL) {
                fastn[-(ptrdiff_t)i] = self->extra_args[i - (A - D)];
            }
        }
        for (size_t i = A; i-- > 0;) {
            if (fastn[-(ptrdiff_t)i] == QK_OBJ_NULL) {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("function missing required positional argument #%d"), (int)i);
            }
        }

        // Keyword-only parameters not given come from the keyword-default dict.
        qk_obj_t kw_defaults = has_kw_defaults ? self->extra_args[D] : QK_OBJ_NULL;
        const byte *names = arg_names_start;
        for (size_t i = 0; i < A + K; i++) {
            qstr name = qstr_table[qk_decode_uint(&names)];
            if (i < A || fastn[-(ptrdiff_t)i] != QK_OBJ_NULL) {
                continue;
            }
            qk_map_elem_t *elem = nullptr;
            if (kw_defaults != QK_OBJ_NULL) {
                elem = qk_map_lookup(qk_obj_dict_get_map(kw_defaults), QK_OBJ_NEW_QSTR(name), QK_MAP_LOOKUP);
            }
            if (elem == nullptr) {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("function missing required keyword argument '%q'"), name);
            }
            fastn[-(ptrdiff_t)i] = elem->value;
        }
    } else {
        if (K > 0) {
            qk_raise_TypeError(QK_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (has_dbl_star) {
            fastn[-(ptrdiff_t)dbl_star_slot] = qk_obj_new_dict(0);
        }
    }

    setup_cells(code_state, fastn, info, n_info, n_cell);
}

} // namespace
