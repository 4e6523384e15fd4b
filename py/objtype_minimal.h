// A minimal class layer, enough for the interpreter's own tests: class creation, instances with a
// member map, lookup through the bases, special methods for every slot, native base classes (for
// exception subclasses), super(), property, isinstance/issubclass. The classes issue replaces this
// file with the full class system; the layouts below are the final ones.
#pragma once

#include "py/map.h"
#include "py/obj.h"

// An instance of a class made by a class statement.
typedef struct _qk_obj_instance_t {
    qk_obj_base_t base; // its class
    qk_map_t members;   // instance attributes
    qk_obj_t subobj[];  // 0 or 1 words: the object of the native base class
} qk_obj_instance_t;
static_assert(offsetof(qk_obj_instance_t, subobj) == 16, "instance layout");

// property(fget, fset, fdel): proxy holds getter, setter, deleter (None when absent).
typedef struct _qk_obj_property_t {
    qk_obj_base_t base;
    qk_obj_t proxy[3];
} qk_obj_property_t;
extern const qk_obj_type_t qk_type_property;

typedef struct _qk_obj_super_t {
    qk_obj_base_t base;
    qk_obj_t type;
    qk_obj_t obj;
} qk_obj_super_t;
extern const qk_obj_type_t qk_type_super;

// type(name, bases, dict): a new class. May raise TypeError, may allocate.
qk_obj_t qk_obj_new_type(qstr name, qk_obj_t bases_tuple, qk_obj_t locals_dict);
// The call and attr slots of `type`: calling a class, class attribute access.
qk_obj_t qk_obj_type_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args);
void qk_obj_type_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest);

// The iter slot of classes (it never needs the caller's iterator buffer).
qk_obj_t qk_obj_instance_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf);

// True for a class made by a class statement.
static inline bool qk_obj_type_is_user_class(const qk_obj_type_t *type) {
    return (type->flags & TYPE_FLAG_USER_CLASS) != 0;
}

// isinstance(obj, classinfo) and issubclass(cls, classinfo); classinfo may be a tuple of classes.
bool qk_obj_isinstance(qk_obj_t obj, qk_obj_t classinfo);
bool qk_obj_issubclass(qk_obj_t cls, qk_obj_t classinfo);
