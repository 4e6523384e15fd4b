// The base type `object` and the methods every instance has from it: __init__, __new__,
// __setattr__, __delattr__, __eq__, __ne__, __hash__, __repr__ and __str__.
#include <string.h>

#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

namespace {

// object() takes no arguments and is a bare base.
qk_obj_t object_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)args;
    // Keywords count alongside positionals in the message, so object(a=1) reports 1 given.
    if (n_args != 0 || n_kw != 0) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function takes %d positional arguments but %d were given"), 0,
                                (int)(n_args + n_kw));
    }
    // The instance is only a type word of whatever type was passed in.
    qk_obj_base_t *o = qk_obj_malloc(qk_obj_base_t, type);
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t object___init__(qk_obj_t self) {
    (void)self;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

// object.__new__(cls, ...): a bare instance of cls; the arguments are __init__'s business.
qk_obj_t object___new__(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    // args[0] is cls; the function object requires at least one positional.
    qk_obj_t cls = args[0];
    if (!qk_obj_is_exact_type(cls, &qk_type_type)) {
        qk_raise_TypeError(QK_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    const qk_obj_type_t *type = (const qk_obj_type_t *)QK_OBJ_TO_PTR(cls);
    // object itself gets the bare instance that object_make_new builds.
    if (type == &qk_type_object) {
        return object_make_new(type, 0, 0, nullptr);
    }
    if (!qk_obj_type_is_user_class(type)) {
        qk_raise_TypeError(QK_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    // native_base is null for a user class with no built-in base; otherwise the instance keeps the
    // built-in part in subobj[0].
    const qk_obj_type_t *native_base = qk_obj_type_native_base(type);
    qk_obj_t self = qk_obj_new_instance(type, native_base);
    size_t n_kw = kw_args == nullptr ? 0 : kw_args->used;
    // Extra arguments are forwarded only when a built-in part has to be built; otherwise they are
    // ignored here.
    if (native_base != nullptr && (n_args > 1 || n_kw > 0)) {
        // super().__new__(cls, value) of an int or str subclass: the built-in part from the value
        qk_obj_t *all = (qk_obj_t *)m_malloc((n_args - 1 + 2 * n_kw) * sizeof(qk_obj_t));
        memcpy(all, args + 1, (n_args - 1) * sizeof(qk_obj_t));
        size_t k = n_args - 1;
        for (size_t i = 0; i < kw_args->alloc; i++) {
            if (qk_map_slot_is_filled(kw_args, i)) {
                all[k++] = kw_args->table[i].key;
                all[k++] = kw_args->table[i].value;
            }
        }
        ((qk_obj_instance_t *)QK_OBJ_TO_PTR(self))->subobj[0] =
            QK_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, n_kw, all);
        m_free(all);
    }
    return self;
}
QK_DEFINE_CONST_FUN_OBJ_KW(object___new___fun_obj, 1, object___new__);
// Wrapped as a staticmethod, so __new__ gets cls as an explicit first argument.
const qk_rom_obj_static_class_method_t object___new___obj = {{&qk_type_staticmethod},
                                                             QK_OBJ_FROM_PTR((void *)&object___new___fun_obj)};

qk_obj_instance_t *user_instance(qk_obj_t self) {
    // The member helpers apply only to instances of user classes; anything else raises TypeError.
    if (!qk_obj_is_instance_of_user_class(self)) {
        qk_raise_TypeError(QK_ERROR_TEXT("arg must be user-type"));
    }
    return (qk_obj_instance_t *)QK_OBJ_TO_PTR(self);
}

// object.__setattr__ and __delattr__ store into the instance's members, past every hook.
qk_obj_t object___setattr__(qk_obj_t self, qk_obj_t attr, qk_obj_t value) {
    // Called only for its type check; the pointer it returns is not needed.
    user_instance(self);
    qk_obj_instance_store_member(self, qk_obj_str_get_qstr(attr), value);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

qk_obj_t object___delattr__(qk_obj_t self, qk_obj_t attr) {
    user_instance(self);
    qstr name = qk_obj_str_get_qstr(attr);
    // Storing null removes the member; a false return means it was not there, which becomes
    // AttributeError.
    if (!qk_obj_instance_store_member(self, name, QK_OBJ_NULL)) {
        qk_raise_msg(&qk_type_AttributeError, QK_ERROR_TEXT("no such attribute"));
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

// Objects are equal to themselves; anything else is left to the other operand.
qk_obj_t object___eq__(qk_obj_t self, qk_obj_t other) {
    return self == other ? qk_const_true : qk_const_notimplemented;
}
QK_DEFINE_CONST_FUN_OBJ_2(object___eq___obj, object___eq__);

qk_obj_t object___ne__(qk_obj_t self, qk_obj_t other) {
    // The same object gives False; anything else gives NotImplemented, mirroring __eq__.
    return self == other ? qk_const_false : qk_const_notimplemented;
}
QK_DEFINE_CONST_FUN_OBJ_2(object___ne___obj, object___ne__);

qk_obj_t object___hash__(qk_obj_t self) {
    // The hash comes from the object word itself, so it agrees with __eq__, which only accepts
    // identity.
    return QK_OBJ_NEW_SMALL_INT((qk_uint_t)(uintptr_t)self);
}
QK_DEFINE_CONST_FUN_OBJ_1(object___hash___obj, object___hash__);

qk_obj_t object___repr__(qk_obj_t self) {
    vstr_t vstr;
    qk_print_t print;
    vstr_init_print(&vstr, 32, &print);
    // Shows the type's name and the object word formatted as a pointer.
    qk_printf(&print, "<%s object at %p>", qk_obj_get_type_str(self), self);
    return qk_obj_new_str_from_vstr(&vstr);
}
QK_DEFINE_CONST_FUN_OBJ_1(object___repr___obj, object___repr__);

// str() of an object is its repr, as the class defines it.
qk_obj_t object___str__(qk_obj_t self) {
    vstr_t vstr;
    qk_print_t print;
    vstr_init_print(&vstr, 32, &print);
    // Prints the object as its repr into a vstr, then turns that text into a str object.
    qk_obj_print_helper(&print, self, PRINT_REPR);
    return qk_obj_new_str_from_vstr(&vstr);
}
QK_DEFINE_CONST_FUN_OBJ_1(object___str___obj, object___str__);

// The methods every class inherits from object; qk_obj_object_lookup searches this table.
const qk_rom_map_elem_t object_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR___init__), QK_ROM_PTR(&object___init___obj)},
    {QK_ROM_QSTR(QK_QSTR___new__), QK_ROM_PTR(&object___new___obj)},
    {QK_ROM_QSTR(QK_QSTR___setattr__), QK_ROM_PTR(&object___setattr___obj)},
    {QK_ROM_QSTR(QK_QSTR___delattr__), QK_ROM_PTR(&object___delattr___obj)},
    {QK_ROM_QSTR(QK_QSTR___eq__), QK_ROM_PTR(&object___eq___obj)},
    {QK_ROM_QSTR(QK_QSTR___ne__), QK_ROM_PTR(&object___ne___obj)},
    {QK_ROM_QSTR(QK_QSTR___hash__), QK_ROM_PTR(&object___hash___obj)},
    {QK_ROM_QSTR(QK_QSTR___repr__), QK_ROM_PTR(&object___repr___obj)},
    {QK_ROM_QSTR(QK_QSTR___str__), QK_ROM_PTR(&object___str___obj)},
};

} // namespace

QK_DEFINE_CONST_DICT(qk_obj_object_locals_dict, object_locals_dict_table);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_object, QK_QSTR_object, 0,
    make_new, object_make_new,
    locals_dict, (qk_obj_dict_t *)&qk_obj_object_locals_dict);

// On a hit, qk_convert_member_lookup turns the table entry into the result in dest, with object as
// the owning type; a miss leaves dest untouched.
void qk_obj_object_lookup(qk_obj_t self, qstr attr, qk_obj_t *dest) {
    qk_map_elem_t *elem =
        qk_map_lookup((qk_map_t *)&qk_obj_object_locals_dict.map, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP);
    if (elem != nullptr) {
        qk_convert_member_lookup(self, &qk_type_object, elem->value, dest);
    }
}
