// Named tuples (see py/objnamedtuple.h): field access, construction, printing, the _asdict, _replace
// and _make methods, and new types for collections.namedtuple().
#include "py/objnamedtuple.h"

#include <string.h>

#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Named tuple instances have the tuple layout, so their unary, binary and subscript slots hand the
// work to tuple's own slots, fetched through this.
inline const qk_obj_type_t *tuple_slots(void) {
    return &qk_type_tuple;
}

// The entry of a named tuple type's dictionary, or null.
qk_obj_t type_dict_get(const qk_obj_type_t *type, qstr name) {
    // Searches the type's locals_dict slot, where both constant and heap named tuple types keep
    // _fields and the three methods; _field_defaults is there only when qk_namedtuple_new_type was
    // given defaults.
    qk_map_elem_t *elem =
        qk_map_lookup(&QK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map, QK_OBJ_NEW_QSTR(name), QK_MAP_LOOKUP);
    return elem != nullptr ? elem->value : QK_OBJ_NULL;
}

// The position of a field, or -1.
ptrdiff_t field_index(const qk_obj_type_t *type, qstr name) {
    size_t n;
    qk_obj_t *fields;
    qk_namedtuple_get_fields(type, &n, &fields);
    for (size_t i = 0; i < n; i++) {
        // Names are compared as interned qstr objects, which is why field_names interns every
        // name; with fields (x, y), looking up y returns 1.
        if (fields[i] == QK_OBJ_NEW_QSTR(name)) {
            return (ptrdiff_t)i;
        }
    }
    return -1;
}

} // namespace

void qk_namedtuple_get_fields(const qk_obj_type_t *type, size_t *n, qk_obj_t **fields) {
    // The type's dictionary must hold _fields, since the lookup result is passed straight to
    // qk_obj_tuple_get.
    qk_obj_tuple_get(type_dict_get(type, QK_QSTR__fields), n, fields);
}

qk_obj_t qk_namedtuple_new(const qk_obj_type_t *type, size_t n, const qk_obj_t *items) {
    // One allocation holds the tuple header and n item words, with type as the type word so the
    // named tuple slots are used for the instance.
    qk_obj_tuple_t *o = (qk_obj_tuple_t *)qk_obj_malloc_helper(sizeof(qk_obj_tuple_t) + n * sizeof(qk_obj_t), type);
    o->len = n;
    for (size_t i = 0; i < n; i++) {
        // With null items every slot starts as None; qk_namedtuple_make_new then overwrites each
        // of them.
        o->items[i] = items != nullptr ? items[i] : qk_const_none;
    }
    return QK_OBJ_FROM_PTR(o);
}

// ---- Slots ----

// Name(field=value, ...)
void qk_namedtuple_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind) {
    (void)kind;
    const qk_obj_tuple_t *self = (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(o);
    size_t n;
    qk_obj_t *fields;
    qk_namedtuple_get_fields(self->base.type, &n, &fields);
    qk_printf(print, "%q(", (qstr)self->base.type->name);
    // Item i is paired with field i; for fields (x, y) holding 1 and 'a' this prints Point(x=1,
    // y='a').
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            qk_print_str(print, ", ");
        }
        qk_printf(print, "%q=", QK_OBJ_QSTR_VALUE(fields[i]));
        qk_obj_print_helper(print, self->items[i], PRINT_REPR);
    }
    qk_print_str(print, ")");
}

// Operators and indexing behave exactly as for a plain tuple with the same items.
qk_obj_t qk_namedtuple_unary_op(qk_unary_op_t op, qk_obj_t o) {
    return QK_OBJ_TYPE_GET_SLOT(tuple_slots(), unary_op)(op, o);
}

qk_obj_t qk_namedtuple_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    return QK_OBJ_TYPE_GET_SLOT(tuple_slots(), binary_op)(op, lhs, rhs);
}

qk_obj_t qk_namedtuple_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    return QK_OBJ_TYPE_GET_SLOT(tuple_slots(), subscr)(self_in, index, value);
}

// Fields are read by name; the type's dictionary (and tuple's) hold the rest. Nothing can be stored.
void qk_namedtuple_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    // Only loads are served; a store or delete returns without writing to dest.
    if (dest[0] != QK_OBJ_NULL) {
        return;
    }
    const qk_obj_tuple_t *self = (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(self_in);
    ptrdiff_t i = field_index(self->base.type, attr);
    // The length check guards instances holding fewer items than the type has fields.
    if (i >= 0 && (size_t)i < self->len) {
        dest[0] = self->items[i];
    } else {
        // A miss sets the sentinel in dest[1], leaving the lookup to go on elsewhere.
        dest[1] = QK_OBJ_SENTINEL;
    }
}

qk_obj_t qk_namedtuple_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    size_t n;
    qk_obj_t *fields;
    qk_namedtuple_get_fields(type, &n, &fields);
    // With fields (x, y), Point(1, 2, 3) raises 'takes 2 positional arguments but 3 were given'.
    if (n_args > n) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function takes %d positional arguments but %d were given"), (int)n,
                                (int)n_args);
    }
    // Each slot is then set to null as an 'unset' marker, so the keyword and default passes can
    // tell which fields are still missing.
    qk_obj_t result = qk_namedtuple_new(type, n, nullptr);
    qk_obj_t *items = ((qk_obj_tuple_t *)QK_OBJ_TO_PTR(result))->items;
    for (size_t i = 0; i < n; i++) {
        items[i] = i < n_args ? args[i] : QK_OBJ_NULL;
    }
    for (size_t k = 0; k < n_kw; k++) {
        // Keywords follow the positionals as name/value pairs, so keyword k's name is at n_args +
        // 2k and its value right after it.
        qstr name = qk_obj_str_get_qstr(args[n_args + 2 * k]);
        ptrdiff_t i = field_index(type, name);
        if (i < 0) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        // A field already set by a positional or an earlier keyword can't be given again; Point(1,
        // x=2) raises here.
        if (items[i] != QK_OBJ_NULL) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("function got multiple values for argument '%q'"), name);
        }
        items[i] = args[n_args + 2 * k + 1];
    }
    // With fields (x, y, z) and _field_defaults {z: 0}, Point(1, 2) becomes Point(x=1, y=2, z=0),
    // while Point(1) raises for y.
    qk_obj_t defaults = type_dict_get(type, QK_QSTR__field_defaults);
    for (size_t i = 0; i < n; i++) {
        if (items[i] == QK_OBJ_NULL) {
            qk_obj_t d = defaults != QK_OBJ_NULL ? qk_obj_dict_get(defaults, fields[i]) : QK_OBJ_NULL;
            if (d == QK_OBJ_NULL) {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' argument required"), QK_OBJ_QSTR_VALUE(fields[i]));
            }
            items[i] = d;
        }
    }
    return result;
}

// ---- Methods ----

namespace {

// _asdict(): a dict from field names to items, in field order (its map is the ordered kind).
qk_obj_t namedtuple_asdict(qk_obj_t self_in) {
    const qk_obj_tuple_t *self = (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(self_in);
    size_t n;
    qk_obj_t *fields;
    qk_namedtuple_get_fields(self->base.type, &n, &fields);
    qk_obj_t d = qk_obj_new_dict(n);
    ((qk_obj_dict_t *)QK_OBJ_TO_PTR(d))->map.is_ordered = 1;
    // Stops at the shorter of the field count and the instance's length.
    for (size_t i = 0; i < n && i < self->len; i++) {
        qk_obj_dict_store(d, fields[i], self->items[i]);
    }
    return d;
}

// _replace(**fields): a copy with the named fields replaced.
qk_obj_t namedtuple_replace(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    // Only self may be passed positionally; each replacement comes as a keyword.
    if (n_args != 1) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function takes %d positional arguments but %d were given"), 1,
                                (int)n_args);
    }
    const qk_obj_tuple_t *self = (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(args[0]);
    // The copy starts with all of self's items and keeps self's type, so untouched fields stay as
    // they were.
    qk_obj_t result = qk_namedtuple_new(self->base.type, self->len, self->items);
    qk_obj_t *items = ((qk_obj_tuple_t *)QK_OBJ_TO_PTR(result))->items;
    // Walks every slot of the keyword map's table and skips the empty ones, so each given keyword
    // is applied once.
    for (size_t k = 0; k < kw_args->alloc; k++) {
        if (!qk_map_slot_is_filled(kw_args, k)) {
            continue;
        }
        qstr name = QK_OBJ_QSTR_VALUE(kw_args->table[k].key);
        ptrdiff_t i = field_index(self->base.type, name);
        if (i < 0) {
            qk_raise_ValueError_varg(QK_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        items[i] = kw_args->table[k].value;
    }
    return result;
}

// _make(iterable): a class method building an instance from the items of an iterable.
qk_obj_t namedtuple_make(qk_obj_t cls, qk_obj_t iterable) {
    // _make is wrapped as a class method, so cls is the named tuple type itself rather than an
    // instance.
    const qk_obj_type_t *type = (const qk_obj_type_t *)QK_OBJ_TO_PTR(cls);
    // Collecting into a list lets the items be passed as positionals with no keywords; too many
    // raise in make_new, too few fall back to the defaults.
    qk_obj_t list = qk_obj_list_from_iterable(iterable);
    size_t len;
    qk_obj_t *items;
    qk_obj_list_get(list, &len, &items);
    return qk_namedtuple_make_new(type, len, 0, items);
}
QK_DEFINE_CONST_FUN_OBJ_2(namedtuple_make_fun_obj, namedtuple_make);

} // namespace

QK_DEFINE_CONST_FUN_OBJ_1(qk_namedtuple_asdict_obj, namedtuple_asdict);
const qk_obj_fun_builtin_var_t qk_namedtuple_replace_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(1, QK_OBJ_FUN_ARGS_MAX, true), {.kw = namedtuple_replace}};
// Wrapping the two-argument function in the classmethod type makes _make receive the class as its
// first argument.
const qk_rom_obj_static_class_method_t qk_namedtuple_make_obj = {{&qk_type_classmethod},
                                                                 QK_OBJ_FROM_PTR((void *)&namedtuple_make_fun_obj)};

// ---- New types ----

namespace {

// Field names from "x y", "x, y" or an iterable of strings, as a tuple of interned names.
qk_obj_t field_names(qk_obj_t fields) {
    // Names go into a growable list first because their count is known only after parsing.
    qk_obj_t list = qk_obj_new_list(0, nullptr);
    if (qk_obj_is_str(fields)) {
        size_t len;
        const char *s = qk_obj_str_get_data(fields, &len);
        size_t i = 0;
        while (i < len) {
            // Spaces, commas, tabs and newlines all separate names, and runs of them count as one;
            // 'x, y' and 'x  y' both give (x, y), and a string of only separators gives an empty
            // tuple.
            while (i < len && (s[i] == ' ' || s[i] == ',' || s[i] == '\t' || s[i] == '\n')) {
                i++;
            }
            size_t start = i;
            while (i < len && s[i] != ' ' && s[i] != ',' && s[i] != '\t' && s[i] != '\n') {
                i++;
            }
            // The check drops the empty token left after trailing separators.
            if (i > start) {
                qk_obj_list_append(list, QK_OBJ_NEW_QSTR(qstr_from_strn(s + start, i - start)));
            }
        }
    } else {
        qk_obj_iter_buf_t iter_buf;
        qk_obj_t iter = qk_getiter(fields, &iter_buf);
        qk_obj_t item;
        while ((item = qk_iternext(iter)) != QK_OBJ_NULL) {
            // Each item of a non-string iterable must be a string, and it is interned like the
            // parsed names.
            qk_obj_list_append(list, QK_OBJ_NEW_QSTR(qk_obj_str_get_qstr(item)));
        }
    }
    size_t n;
    qk_obj_t *items;
    qk_obj_list_get(list, &n, &items);
    return qk_obj_new_tuple(n, items);
}

} // namespace

qk_obj_t qk_namedtuple_new_type(qstr name, qk_obj_t fields_in, qk_obj_t defaults) {
    qk_obj_t fields = field_names(fields_in);
    size_t n;
    qk_obj_t *names;
    qk_obj_tuple_get(fields, &n, &names);

    // Room for five entries: _fields, the three methods and, when given, _field_defaults.
    qk_obj_t dict = qk_obj_new_dict(5);
    qk_obj_dict_store(dict, QK_OBJ_NEW_QSTR(QK_QSTR__fields), fields);
    qk_obj_dict_store(dict, QK_OBJ_NEW_QSTR(QK_QSTR__asdict), QK_OBJ_FROM_PTR((void *)&qk_namedtuple_asdict_obj));
    qk_obj_dict_store(dict, QK_OBJ_NEW_QSTR(QK_QSTR__replace), QK_OBJ_FROM_PTR((void *)&qk_namedtuple_replace_obj));
    qk_obj_dict_store(dict, QK_OBJ_NEW_QSTR(QK_QSTR__make), QK_OBJ_FROM_PTR((void *)&qk_namedtuple_make_obj));
    // With defaults None no _field_defaults entry is made, so every field must then be given to
    // make_new.
    if (defaults != qk_const_none) {
        // the defaults belong to the last fields
        qk_obj_t list = qk_obj_list_from_iterable(defaults);
        size_t n_def;
        qk_obj_t *def;
        qk_obj_list_get(list, &n_def, &def);
        // More defaults than fields raises TypeError with no message.
        if (n_def > n) {
            qk_raise_TypeError(nullptr);
        }
        qk_obj_t field_defaults = qk_obj_new_dict(n_def);
        for (size_t i = 0; i < n_def; i++) {
            // Default i belongs to field n - n_def + i; with fields (a, b, c) and defaults (1, 2),
            // b gets 1 and c gets 2.
            qk_obj_dict_store(field_defaults, names[n - n_def + i], def[i]);
        }
        qk_obj_dict_store(dict, QK_OBJ_NEW_QSTR(QK_QSTR__field_defaults), field_defaults);
    }

    // The heap type record is allocated with space for every slot entry.
    qk_obj_type_t *o = (qk_obj_type_t *)qk_obj_malloc_helper(
        sizeof(qk_obj_type_t) + QK_OBJ_TYPE_NUM_SLOTS * sizeof(qk_type_slot_t), &qk_type_type);
    o->flags = TYPE_FLAG_EQ_ANY_TYPE;
    o->name = (uint16_t)name;
    // These slots, parent and locals_dict match what QK_DEFINE_NAMEDTUPLE_TYPE gives a constant
    // type, with make_new fixed to qk_namedtuple_make_new.
    QK_OBJ_TYPE_SET_SLOT(o, make_new, qk_namedtuple_make_new, 1);
    QK_OBJ_TYPE_SET_SLOT(o, print, qk_namedtuple_print, 2);
    QK_OBJ_TYPE_SET_SLOT(o, unary_op, qk_namedtuple_unary_op, 3);
    QK_OBJ_TYPE_SET_SLOT(o, binary_op, qk_namedtuple_binary_op, 4);
    QK_OBJ_TYPE_SET_SLOT(o, attr, qk_namedtuple_attr, 5);
    QK_OBJ_TYPE_SET_SLOT(o, subscr, qk_namedtuple_subscr, 6);
    // Tuple's iterator works on the instances because they have the tuple layout.
    QK_OBJ_TYPE_SET_SLOT(o, iter, qk_obj_tuple_getiter, 7);
    QK_OBJ_TYPE_SET_SLOT(o, parent, (const void *)&qk_type_tuple, 8);
    QK_OBJ_TYPE_SET_SLOT(o, locals_dict, (qk_obj_dict_t *)QK_OBJ_TO_PTR(dict), 9);
    return QK_OBJ_FROM_PTR(o);
}
