// Attributes: loading with method binding (without making bound-method objects for calls), member
// conversion for functions, static and class methods and properties, storing and deleting.
#include <assert.h>

#include "py/builtin.h"
#include "py/map_find.h"
#include "py/objfun.h"
#include "py/objfunbc.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// ---- Type-checked functions ----

namespace {

// Checks only args[0], and only when at least one positional argument is given, comparing for the
// exact type, so an instance of a subclass is refused too. It then forwards all arguments, args[0]
// included, to the wrapped function unchanged.
qk_obj_t checked_fun_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_obj_type_checked_fun_t *self = (qk_obj_type_checked_fun_t *)QK_OBJ_TO_PTR(self_in);
    if (n_args > 0) {
        const qk_obj_type_t *arg0_type = qk_obj_get_type(args[0]);
        if (arg0_type != self->type) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)QK_QSTR_self,
                                    (qstr)self->type->name, (qstr)arg0_type->name);
        }
    }
    return qk_call_function_n_kw(self->fun, n_args, n_kw, args);
}

} // namespace

// Only TYPE_FLAG_BINDS_SELF is set, not TYPE_FLAG_BUILTIN_FUNCTION. A checked function found later
// as a member is therefore bound to self like a bytecode function.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_checked_fun, QK_QSTR_function, TYPE_FLAG_BINDS_SELF,
    call, checked_fun_call);

// ---- Loading ----

void qk_convert_member_lookup(qk_obj_t self, const qk_obj_type_t *type, qk_obj_t member, qk_obj_t *dest) {
    // Chooses by the member's own type. `type` is the class that held the member, which can be a
    // base of self's type.
    const qk_obj_type_t *m_type = qk_obj_get_type(member);
    if (m_type->flags & TYPE_FLAG_BINDS_SELF) {
        if (!(m_type->flags & TYPE_FLAG_BUILTIN_FUNCTION)) {
            // bytecode functions, closures, generator functions: bound (unbound when self is null)
            dest[0] = member;
            dest[1] = self;
        } else if (type->flags & TYPE_FLAG_USER_CLASS) {
            // a native function stored in a class statement's namespace is not a method
            dest[0] = member;
        } else if (self != QK_OBJ_NULL || type == &qk_type_object) {
            dest[0] = member;
            dest[1] = self;
        } else {
            // a native method taken from its class: checks the type of its first argument
            qk_obj_type_checked_fun_t *o = qk_obj_malloc(qk_obj_type_checked_fun_t, &qk_type_checked_fun);
            o->type = type;
            o->fun = member;
            dest[0] = QK_OBJ_FROM_PTR(o);
        }
    } else if (m_type == &qk_type_staticmethod) {
        // dest[1] is left as the caller set it (null from qk_load_method_maybe), so the function
        // gets no self.
        dest[0] = ((qk_rom_obj_static_class_method_t *)QK_OBJ_TO_PTR(member))->fun;
    } else if (m_type == &qk_type_classmethod) {
        dest[0] = ((qk_rom_obj_static_class_method_t *)QK_OBJ_TO_PTR(member))->fun;
        // A classmethod binds a class. From a lookup on the class itself it binds the class that
        // held it; from a type object it binds that object; from an instance it binds the
        // instance's type.
        if (self == QK_OBJ_NULL) {
            dest[1] = QK_OBJ_FROM_PTR((void *)type);
        } else if (qk_obj_is_exact_type(self, &qk_type_type)) {
            dest[1] = self;
        } else {
            dest[1] = QK_OBJ_FROM_PTR((void *)qk_obj_get_type(self));
        }
    } else if (m_type == &qk_type_property && self != QK_OBJ_NULL && !(type->flags & TYPE_FLAG_USER_CLASS)) {
        qk_obj_t getter = ((qk_obj_property_t *)QK_OBJ_TO_PTR(member))->proxy[0];
        if (getter == qk_const_none) {
            qk_raise_AttributeError(QK_ERROR_TEXT("unreadable attribute"));
        }
        // The getter takes self as its only argument, and its result is the attribute value.
        dest[0] = qk_call_function_n_kw(getter, 1, 0, &self);
    } else {
        dest[0] = member;
    }
}

namespace {

// A member of a native type's dictionary or of its bases' (a tuple of bases searched in order).
qk_obj_t native_type_lookup(const qk_obj_type_t *type, qstr attr, const qk_obj_type_t **found_in) {
    // Walks a single-parent chain iteratively. A tuple of bases is searched depth-first, base by
    // base, and the walk ends after it. The first match wins, and found_in names the type that
    // held it.
    while (type != nullptr) {
        if (QK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            qk_map_t *map = &QK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
            qk_map_elem_t *elem = qk_map_find(map, QK_OBJ_NEW_QSTR(attr));
            if (elem != nullptr) {
                *found_in = type;
                return elem->value;
            }
        }
        // A type without a parent slot ends the search unsuccessfully.
        if (!QK_OBJ_TYPE_HAS_SLOT(type, parent)) {
            break;
        }
        const void *parent = QK_OBJ_TYPE_GET_SLOT(type, parent);
        if (((const qk_obj_base_t *)parent)->type == &qk_type_tuple) {
            size_t n;
            qk_obj_t *items;
            qk_obj_tuple_get(QK_OBJ_FROM_PTR((void *)parent), &n, &items);
            for (size_t i = 0; i < n; i++) {
                qk_obj_t m = native_type_lookup((const qk_obj_type_t *)QK_OBJ_TO_PTR(items[i]), attr, found_in);
                if (m != QK_OBJ_NULL) {
                    return m;
                }
            }
            break;
        }
        type = (const qk_obj_type_t *)parent;
    }
    return QK_OBJ_NULL;
}

} // namespace

void qk_load_method_maybe(qk_obj_t obj, qstr attr, qk_obj_t *dest) {
    // Both slots are cleared first, so every early return that finds nothing leaves dest[0] null,
    // meaning absent.
    dest[0] = QK_OBJ_NULL;
    dest[1] = QK_OBJ_NULL;
    const qk_obj_type_t *type = qk_obj_get_type(obj);

    if (attr == QK_QSTR___class__) {
        dest[0] = QK_OBJ_FROM_PTR((void *)type);
        return;
    }
    // A type that iterates other than through getiter answers `__next__` with the builtin next
    // bound to obj.
    if (attr == QK_QSTR___next__ && (type->flags & TYPE_FLAG_ITER_MASK) != TYPE_FLAG_ITER_IS_GETITER) {
        dest[0] = QK_OBJ_FROM_PTR((void *)&qk_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    // The type's attr slot may answer directly. dest[0] null then means absent, and setting
    // dest[1] to QK_OBJ_SENTINEL asks for the generic lookup below.
    if (QK_OBJ_TYPE_HAS_SLOT(type, attr)) {
        QK_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[1] != QK_OBJ_SENTINEL) {
            return;
        }
        dest[1] = QK_OBJ_NULL;
    }
    // A cache hit fills dest itself and skips the dictionary search.
    if (qk_attr_cache_load(type, attr, obj, dest)) {
        return;
    }
    const qk_obj_type_t *found_in = type;
    qk_obj_t member = native_type_lookup(type, attr, &found_in);
    if (member == QK_OBJ_NULL) {
        return;
    }
    // A property on a type without TYPE_FLAG_SPECIAL_ACCESSORS counts as not found here.
    if (qk_obj_is_exact_type(member, &qk_type_property) && !(type->flags & TYPE_FLAG_SPECIAL_ACCESSORS)) {
        return;
    }
    qk_convert_member_lookup(obj, found_in, member, dest);
    // Only a plain binding (the member unchanged, self as obj) is cached. Static methods, class
    // methods, property values and checked wrappers are looked up again each time.
    if (dest[0] == member && dest[1] == obj && obj != QK_OBJ_NULL) {
        // a method of a built-in type bound to the object: the same for every object of the type
        // (built-in method tables never change), so the next load skips the search
        qk_attr_cache_entry_t *e = qk_attr_cache_entry(type, attr);
        e->cls = type;
        e->attr = attr;
        // Stamps the entry with the current class epoch.
        e->epoch = qk_class_epoch;
        e->member = member;
        e->bind = QK_OBJ_SENTINEL;
    }
}

void qk_load_method(qk_obj_t base, qstr attr, qk_obj_t *dest) {
    qk_load_method_maybe(base, attr, dest);
    if (dest[0] != QK_OBJ_NULL) {
        return;
    }
    // A type object gets the message naming the type; any other object gets the one naming its
    // type.
    if (qk_obj_is_exact_type(base, &qk_type_type)) {
        qk_raise_msg_varg(&qk_type_AttributeError, QK_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          (qstr)((const qk_obj_type_t *)QK_OBJ_TO_PTR(base))->name, attr);
    }
    qk_raise_msg_varg(&qk_type_AttributeError, QK_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      qk_obj_get_type_str(base), attr);
}

qk_obj_t qk_load_attr(qk_obj_t base, qstr attr) {
    qk_obj_t dest[2];
    qk_load_method(base, attr, dest);
    // A bound-method object is made only when a self was bound; plain values are returned as they
    // are.
    if (dest[1] == QK_OBJ_NULL) {
        return dest[0];
    }
    return qk_obj_new_bound_meth(dest[0], dest[1]);
}

void qk_load_method_protected(qk_obj_t obj, qstr attr, qk_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    // nlr_push returns 0 on entry and non-zero when a raise jumps back here, with the exception in
    // nlr.ret_val.
    if (nlr_push(&nlr) == 0) {
        qk_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        // Without catch_all_exc, any exception other than AttributeError is re-raised unchanged.
        if (!catch_all_exc && !qk_obj_exception_match((qk_obj_t)nlr.ret_val, &qk_type_AttributeError)) {
            nlr_jump(nlr.ret_val);
        }
        dest[0] = QK_OBJ_NULL;
        dest[1] = QK_OBJ_NULL;
    }
}

// ---- Storing ----

void qk_store_attr(qk_obj_t base, qstr attr, qk_obj_t value) {
    const qk_obj_type_t *type = qk_obj_get_type(base);
    qk_attr_fun_t attr_fun = QK_OBJ_TYPE_GET_SLOT_OR_NULL(type, attr);
    if (attr_fun != nullptr) {
        // dest[0] set to QK_OBJ_SENTINEL marks a store request, with dest[1] holding the value
        // (null deletes). The slot reports success by setting dest[0] to null.
        qk_obj_t dest[2] = {QK_OBJ_SENTINEL, value};
        attr_fun(base, attr, dest);
        if (dest[0] == QK_OBJ_NULL) {
            return;
        }
    } else {
        const qk_obj_type_t *found_in = type;
        // Only types without an attr slot reach the property search.
        qk_obj_t member = native_type_lookup(type, attr, &found_in);
        if (member != QK_OBJ_NULL && qk_obj_is_exact_type(member, &qk_type_property)) {
            const qk_obj_t *proxy = ((qk_obj_property_t *)QK_OBJ_TO_PTR(member))->proxy;
            // proxy[1] is the setter and proxy[2] the deleter. A missing one (None) ends in the
            // error below.
            qk_obj_t fun = value != QK_OBJ_NULL ? proxy[1] : proxy[2];
            if (fun != qk_const_none) {
                qk_obj_t args[2] = {base, value};
                // A delete passes only base, so args[1] (null) is not given.
                qk_call_function_n_kw(fun, value != QK_OBJ_NULL ? 2 : 1, 0, args);
                return;
            }
        }
    }
    // Reached when the slot refuses, no property is found, or the property lacks the needed
    // function.
    qk_raise_msg_varg(&qk_type_AttributeError, QK_ERROR_TEXT("can't set attribute '%q'"), attr);
}
