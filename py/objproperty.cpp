// The wrappers a class body uses to change how a member is reached: property, staticmethod and
// classmethod. Attribute access recognises them (py/objinstance.cpp, qk_convert_member_lookup).
#include <string.h>

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"

// ---- property ----

namespace {

// property(fget=None, fset=None, fdel=None, doc=None)
qk_obj_t property_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    static const qk_arg_t allowed[] = {
        {QK_QSTR_fget, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_fset, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_fdel, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_doc, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_NONE}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all_kw_array(n_args, n_kw, args, QK_ARRAY_SIZE(allowed), allowed, vals);
    qk_obj_property_t *o = qk_obj_malloc(qk_obj_property_t, type);
    for (size_t i = 0; i < 3; i++) {
        o->proxy[i] = vals[i].u_obj;
    }
    return QK_OBJ_FROM_PTR(o);
}

// A copy of the property with one entry replaced (the decorator forms @p.setter and so on); None
// keeps the entry as it was.
qk_obj_t property_with(qk_obj_t self_in, size_t which, qk_obj_t fun) {
    qk_obj_property_t *self = (qk_obj_property_t *)QK_OBJ_TO_PTR(self_in);
    qk_obj_property_t *o = qk_obj_malloc(qk_obj_property_t, &qk_type_property);
    memcpy(o->proxy, self->proxy, sizeof(o->proxy));
    if (fun != qk_const_none) {
        o->proxy[which] = fun;
    }
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t property_getter(qk_obj_t self_in, qk_obj_t fun) {
    return property_with(self_in, 0, fun);
}
QK_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

qk_obj_t property_setter(qk_obj_t self_in, qk_obj_t fun) {
    return property_with(self_in, 1, fun);
}
QK_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

qk_obj_t property_deleter(qk_obj_t self_in, qk_obj_t fun) {
    return property_with(self_in, 2, fun);
}
QK_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

// fget, fset, fdel read the entries; the methods come from the dictionary.
void property_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] != QK_OBJ_NULL) {
        return; // read-only
    }
    const qk_obj_property_t *self = (const qk_obj_property_t *)QK_OBJ_TO_PTR(self_in);
    if (attr == QK_QSTR_fget) {
        dest[0] = self->proxy[0];
    } else if (attr == QK_QSTR_fset) {
        dest[0] = self->proxy[1];
    } else if (attr == QK_QSTR_fdel) {
        dest[0] = self->proxy[2];
    } else {
        dest[1] = QK_OBJ_SENTINEL;
    }
}

const qk_rom_map_elem_t property_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_getter), QK_ROM_PTR(&property_getter_obj)},
    {QK_ROM_QSTR(QK_QSTR_setter), QK_ROM_PTR(&property_setter_obj)},
    {QK_ROM_QSTR(QK_QSTR_deleter), QK_ROM_PTR(&property_deleter_obj)},
};
QK_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_property, QK_QSTR_property, 0,
    make_new, property_make_new,
    attr, property_attr,
    locals_dict, (qk_obj_dict_t *)&property_locals_dict);

// ---- staticmethod, classmethod ----

namespace {

// staticmethod(f), classmethod(f): exactly one argument.
qk_obj_t static_class_method_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 1, false));
    qk_rom_obj_static_class_method_t *o = qk_obj_malloc(qk_rom_obj_static_class_method_t, type);
    o->fun = args[0];
    return QK_OBJ_FROM_PTR(o);
}

// The wrapped function is __func__.
void static_class_method_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] == QK_OBJ_NULL && attr == QK_QSTR___func__) {
        dest[0] = ((qk_rom_obj_static_class_method_t *)QK_OBJ_TO_PTR(self_in))->fun;
    }
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_staticmethod, QK_QSTR_staticmethod, 0,
    make_new, static_class_method_make_new,
    attr, static_class_method_attr);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_classmethod, QK_QSTR_classmethod, 0,
    make_new, static_class_method_make_new,
    attr, static_class_method_attr);
