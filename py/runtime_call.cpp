// Calls: through a type's call slot, method calls with an optional self, calls with * and **
// arguments flattened on the Python stack, and the protected call used for callbacks.
#include <assert.h>
#include <string.h>

#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype_minimal.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"

qk_obj_t qk_call_function_n_kw(qk_obj_t fun, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    const qk_obj_type_t *type = qk_obj_get_type(fun);
    if (likely(QK_OBJ_TYPE_HAS_SLOT(type, call))) {
        return QK_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    if (type == &qk_type_type) {
        // calling a class, while the record of `type` has no call slot of its own
        return qk_obj_type_call(fun, n_args, n_kw, args);
    }
    qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object isn't callable"), (qstr)type->name);
}

qk_obj_t qk_call_function_0(qk_obj_t fun) {
    return qk_call_function_n_kw(fun, 0, 0, nullptr);
}

qk_obj_t qk_call_function_1(qk_obj_t fun, qk_obj_t arg) {
    return qk_call_function_n_kw(fun, 1, 0, &arg);
}

qk_obj_t qk_call_function_2(qk_obj_t fun, qk_obj_t arg1, qk_obj_t arg2) {
    qk_obj_t args[2] = {arg1, arg2};
    return qk_call_function_n_kw(fun, 2, 0, args);
}

qk_obj_t qk_call_method_n_kw(size_t n_args, size_t n_kw, const qk_obj_t *args) {
    size_t adjust = args[1] == QK_OBJ_NULL ? 0 : 1;
    return qk_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

void qk_call_function_1_protected(qk_obj_t fun, qk_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_call_function_n_kw(fun, 1, 0, &arg);
        nlr_pop();
    } else {
        qk_obj_print_exception(&qk_plat_print, (qk_obj_t)nlr.ret_val);
    }
}

// ---- Calls with * and ** ----
//
// The arguments are copied into one array on the Python stack: positionals (with * arguments
// expanded), then key/value pairs (with ** mappings expanded and their keys interned). The array is
// the newest Python-stack block while it is filled (frames of __next__ or keys() calls are released
// before they return), so growing it is a release and a larger allocation at the same address.

namespace {

typedef struct _arg_array_t {
    qk_obj_t *items;
    size_t len;
    size_t alloc;
} arg_array_t;

void arg_array_reserve(arg_array_t *a, size_t more) {
    if (a->len + more <= a->alloc) {
        return;
    }
    size_t new_alloc = a->alloc * 2;
    if (new_alloc < a->len + more) {
        new_alloc = a->len + more;
    }
    qk_pystack_free(a->items);
    qk_obj_t *items = (qk_obj_t *)qk_pystack_alloc(new_alloc * sizeof(qk_obj_t));
    assert(items == a->items);
    a->items = items;
    a->alloc = new_alloc;
}

inline void arg_array_push(arg_array_t *a, qk_obj_t o) {
    arg_array_reserve(a, 1);
    a->items[a->len++] = o;
}

// Keys from ** mappings must be strings; they travel as interned-string words.
qk_obj_t intern_key(qk_obj_t key) {
    if (qk_obj_is_qstr(key)) {
        return key;
    }
    return QK_OBJ_NEW_QSTR(qk_obj_str_get_qstr(key));
}

} // namespace

qk_obj_t qk_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const qk_obj_t *args) {
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    qk_obj_t fun = args[0];
    qk_obj_t self = have_self ? args[1] : QK_OBJ_NULL;
    const qk_obj_t *pos = args + 1 + (have_self ? 1 : 0);
    const qk_obj_t *kw = pos + n_args;
    qk_uint_t star_args = (qk_uint_t)QK_OBJ_SMALL_INT_VALUE(kw[2 * n_kw]);

    // Room estimate: known lengths of * arguments, sizes of exact-dict ** arguments.
    ptrdiff_t n_pos_est = (ptrdiff_t)n_args + (self != QK_OBJ_NULL ? 1 : 0);
    for (size_t i = 0; i < n_args && i < 30; i++) {
        if (star_args & (1u << i)) {
            qk_obj_t len = qk_obj_len_maybe(pos[i]);
            if (len != QK_OBJ_NULL) {
                n_pos_est += QK_OBJ_SMALL_INT_VALUE(len) - 1;
            }
        }
    }
    ptrdiff_t n_kw_est = 2 * (ptrdiff_t)n_kw;
    for (size_t i = 0; i < n_kw; i++) {
        if (kw[2 * i] == QK_OBJ_NULL && qk_obj_is_dict_exact(kw[2 * i + 1])) {
            n_kw_est += 2 * ((ptrdiff_t)qk_obj_dict_len(kw[2 * i + 1]) - 1);
        }
    }
    if (n_pos_est < 0) {
        n_pos_est = 0;
    }
    if (n_kw_est < 0) {
        n_kw_est = 0;
    }

    arg_array_t a;
    a.alloc = (size_t)(n_pos_est + n_kw_est) + 1;
    a.items = (qk_obj_t *)qk_pystack_alloc(a.alloc * sizeof(qk_obj_t));
    a.len = 0;

    if (self != QK_OBJ_NULL) {
        a.items[a.len++] = self;
    }
    for (size_t i = 0; i < n_args; i++) {
        qk_obj_t arg = pos[i];
        if (i >= 30 || !(star_args & (1u << i))) {
            arg_array_push(&a, arg);
        } else if (qk_obj_is_tuple_exact(arg) || qk_obj_is_list_exact(arg)) {
            size_t len;
            qk_obj_t *items;
            qk_obj_get_array(arg, &len, &items);
            arg_array_reserve(&a, len);
            if (len > 0) {
                memcpy(a.items + a.len, items, len * sizeof(qk_obj_t));
                a.len += len;
            }
        } else {
            qk_obj_iter_buf_t iter_buf;
            qk_obj_t iterable = qk_getiter(arg, &iter_buf);
            qk_obj_t item;
            while ((item = qk_iternext(iterable)) != QK_OBJ_NULL) {
                arg_array_push(&a, item);
            }
        }
    }
    size_t n_pos_out = a.len;

    arg_array_reserve(&a, (size_t)n_kw_est);
    for (size_t i = 0; i < n_kw; i++) {
        qk_obj_t key = kw[2 * i];
        qk_obj_t value = kw[2 * i + 1];
        if (key != QK_OBJ_NULL) {
            arg_array_reserve(&a, 2);
            a.items[a.len++] = key;
            a.items[a.len++] = value;
        } else if (qk_obj_is_dict_or_ordereddict(value)) {
            qk_map_t *map = qk_obj_dict_get_map(value);
            for (size_t j = 0; j < map->alloc; j++) {
                if (qk_map_slot_is_filled(map, j)) {
                    qk_obj_t k = intern_key(map->table[j].key);
                    arg_array_reserve(&a, 2);
                    a.items[a.len++] = k;
                    a.items[a.len++] = map->table[j].value;
                }
            }
        } else {
            // any other mapping: its keys() and __getitem__
            qk_obj_t dest[3];
            qk_load_method(value, QK_QSTR_keys, dest);
            qk_obj_t keys = qk_call_method_n_kw(0, 0, dest);
            qk_obj_iter_buf_t iter_buf;
            qk_obj_t iterable = qk_getiter(keys, &iter_buf);
            qk_obj_t k;
            while ((k = qk_iternext(iterable)) != QK_OBJ_NULL) {
                qk_load_method(value, QK_QSTR___getitem__, dest);
                dest[2] = k;
                qk_obj_t v = qk_call_method_n_kw(1, 0, dest);
                qk_obj_t kq = intern_key(k);
                arg_array_reserve(&a, 2);
                a.items[a.len++] = kq;
                a.items[a.len++] = v;
            }
        }
    }

    qk_obj_t res = qk_call_function_n_kw(fun, n_pos_out, (a.len - n_pos_out) / 2, a.items);
    qk_pystack_free(a.items);
    return res;
}
