// Named tuples: tuple-like types whose items can also be read by field name.
//
// A named tuple type is a type record whose parent is `tuple`, whose iter slot is the tuple's (so
// that it counts as tuple-compatible everywhere) and whose dictionary holds `_fields`, the tuple of
// field names, with the methods _asdict, _replace and _make. Its instances have the tuple layout.
// Types made by collections.namedtuple() live on the heap; built-in ones (sys.implementation,
// time.struct_time) are read-only records defined with QK_DEFINE_NAMEDTUPLE_TYPE.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/objtuple.h"

// The slots shared by every named tuple type.
void qk_namedtuple_print(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind);
qk_obj_t qk_namedtuple_unary_op(qk_unary_op_t op, qk_obj_t o);
qk_obj_t qk_namedtuple_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs);
void qk_namedtuple_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest);
qk_obj_t qk_namedtuple_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value);
// Constructs from positionals and keywords naming the fields; missing fields take the defaults of
// `_field_defaults` or raise TypeError. May allocate.
qk_obj_t qk_namedtuple_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args);

// The methods every named tuple type's dictionary lists next to `_fields`.
extern const qk_obj_fun_builtin_fixed_t qk_namedtuple_asdict_obj;
extern const qk_obj_fun_builtin_var_t qk_namedtuple_replace_obj;
extern const qk_rom_obj_static_class_method_t qk_namedtuple_make_obj;

// The type's field names, from its dictionary.
void qk_namedtuple_get_fields(const qk_obj_type_t *type, size_t *n, qk_obj_t **fields);
// A new instance of a named tuple type holding copies of n items. May allocate.
qk_obj_t qk_namedtuple_new(const qk_obj_type_t *type, size_t n, const qk_obj_t *items);
// collections.namedtuple(name, fields, *, defaults=None): a new type. May allocate.
qk_obj_t qk_namedtuple_new_type(qstr name, qk_obj_t fields, qk_obj_t defaults);

// A read-only tuple of n words, with the layout of qk_obj_tuple_t.
#define QK_DEFINE_CONST_TUPLE(tuple_name, n, ...) \
    const struct { \
        qk_obj_base_t base; \
        size_t len; \
        qk_rom_obj_t items[n]; \
    } tuple_name = {{&qk_type_tuple}, (n), {__VA_ARGS__}}

// A read-only named tuple type: fields_tuple is a constant tuple of QK_ROM_QSTR names; make_new_fun
// may be qk_namedtuple_make_new or a type's own constructor.
#define QK_DEFINE_NAMEDTUPLE_TYPE(type_name, name_qstr, fields_tuple, make_new_fun) \
    static const qk_rom_map_elem_t type_name##_locals_table[] = { \
        {QK_ROM_QSTR(QK_QSTR__fields), QK_ROM_PTR(&(fields_tuple))}, \
        {QK_ROM_QSTR(QK_QSTR__asdict), QK_ROM_PTR(&qk_namedtuple_asdict_obj)}, \
        {QK_ROM_QSTR(QK_QSTR__replace), QK_ROM_PTR(&qk_namedtuple_replace_obj)}, \
        {QK_ROM_QSTR(QK_QSTR__make), QK_ROM_PTR(&qk_namedtuple_make_obj)}, \
    }; \
    static QK_DEFINE_CONST_DICT(type_name##_locals_dict, type_name##_locals_table); \
    QK_DEFINE_CONST_OBJ_TYPE(type_name, name_qstr, TYPE_FLAG_EQ_ANY_TYPE, \
        make_new, make_new_fun, \
        print, qk_namedtuple_print, \
        unary_op, qk_namedtuple_unary_op, \
        binary_op, qk_namedtuple_binary_op, \
        attr, qk_namedtuple_attr, \
        subscr, qk_namedtuple_subscr, \
        iter, qk_obj_tuple_getiter, \
        parent, &qk_type_tuple, \
        locals_dict, (qk_obj_dict_t *)&type_name##_locals_dict)
