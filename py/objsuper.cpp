// super(type, obj) and the interpreter's super().name form: attribute lookup that starts at the bases
// of a class and ends at `object`'s dictionary.
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

inline bool is_type_object(qk_const_obj_t o) {
    return qk_obj_is_exact_type(o, &qk_type_type);
}

// obj (a class, or an instance through its type) must derive from type.
void check_super_args(qk_obj_t type, qk_obj_t obj) {
    if (!is_type_object(type)) {
        qk_raise_TypeError(QK_ERROR_TEXT("first argument to super() must be type"));
    }
    qk_obj_t cls = is_type_object(obj) ? obj : QK_OBJ_FROM_PTR((void *)qk_obj_get_type(obj));
    if (!qk_obj_is_subclass_fast(cls, type)) {
        qk_raise_TypeError(nullptr);
    }
}

qk_obj_t super_make_new(const qk_obj_type_t *type_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type_in;
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(2, 2, false));
    check_super_args(args[0], args[1]);
    qk_obj_super_t *o = qk_obj_malloc(qk_obj_super_t, &qk_type_super);
    o->type = args[0];
    o->obj = args[1];
    return QK_OBJ_FROM_PTR(o);
}

// Looks attr up past start for obj; dest[0..1] as for qk_load_method_maybe.
void super_lookup(const qk_obj_type_t *start, qk_obj_t obj, qstr attr, qk_obj_t *dest) {
    dest[0] = QK_OBJ_NULL;
    dest[1] = QK_OBJ_NULL;
    bool obj_is_class = is_type_object(obj);
    qk_obj_instance_t *inst = qk_obj_is_instance_of_user_class(obj) ? (qk_obj_instance_t *)QK_OBJ_TO_PTR(obj) : nullptr;
    size_t slot_offset = attr == QK_QSTR___init__ ? QK_OBJ_TYPE_OFFSETOF_SLOT(make_new) : 0;
    qk_class_lookup_data_t lookup = {inst, attr, slot_offset, dest, obj_is_class};

    if (QK_OBJ_TYPE_HAS_SLOT(start, parent) && QK_OBJ_TYPE_GET_SLOT(start, parent) != nullptr) {
        const void *parent = QK_OBJ_TYPE_GET_SLOT(start, parent);
        const qk_obj_type_t *single = (const qk_obj_type_t *)parent;
        if (inst != nullptr && single->base.type == &qk_type_type && qk_obj_type_is_user_class(single)) {
            // One base made by a class statement: a method found through it holds for any
            // instance, as for the base's own instances, so the method table may keep it.
            uint32_t epoch = qk_class_epoch;
            qk_obj_class_lookup(&lookup, single);
            if (dest[0] != QK_OBJ_NULL && dest[0] != QK_OBJ_SENTINEL && dest[1] == obj) {
                qk_attr_cache_remember(single, attr, obj, dest, epoch);
                return;
            }
        } else if (((const qk_obj_base_t *)parent)->type == &qk_type_tuple) {
            size_t n;
            qk_obj_t *bases;
            qk_obj_tuple_get(QK_OBJ_FROM_PTR((void *)parent), &n, &bases);
            for (size_t i = 0; i < n && dest[0] == QK_OBJ_NULL; i++) {
                if (bases[i] != QK_OBJ_FROM_PTR((void *)&qk_type_object)) {
                    qk_obj_class_lookup(&lookup, (const qk_obj_type_t *)QK_OBJ_TO_PTR(bases[i]));
                }
            }
        } else {
            qk_obj_class_lookup(&lookup, (const qk_obj_type_t *)parent);
        }
    }

    if (dest[0] == QK_OBJ_SENTINEL) {
        // __init__ of a built-in class: the built-in part's constructor, bound to the instance; a
        // class without a built-in base gets object's __init__ instead
        dest[0] = QK_OBJ_NULL;
        if (inst != nullptr && qk_obj_type_native_base(inst->base.type) != nullptr) {
            dest[0] = QK_OBJ_FROM_PTR((void *)qk_obj_native_base_init_wrapper());
            dest[1] = obj;
            return;
        }
    }
    if (dest[0] == QK_OBJ_NULL) {
        qk_obj_object_lookup(obj_is_class ? QK_OBJ_NULL : obj, attr, dest);
        return;
    }
    if (obj_is_class) {
        // a class method found on the way binds to the class super() was asked for
        if (dest[1] != QK_OBJ_NULL) {
            dest[1] = obj;
        }
        return;
    }
    if (dest[1] != QK_OBJ_NULL) {
        return;
    }
    // what an instance attribute load does with properties and descriptors, for obj
    qk_obj_t member = dest[0];
    if (qk_obj_is_exact_type(member, &qk_type_property)) {
        qk_obj_t getter = ((qk_obj_property_t *)QK_OBJ_TO_PTR(member))->proxy[0];
        if (getter == qk_const_none) {
            qk_raise_AttributeError(QK_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = qk_call_function_n_kw(getter, 1, 0, &obj);
        return;
    }
    if (qk_obj_is_instance_of_user_class(member)) {
        qk_obj_t get[4];
        qk_load_method_maybe(member, QK_QSTR___get__, get);
        if (get[0] != QK_OBJ_NULL) {
            get[2] = obj;
            get[3] = QK_OBJ_FROM_PTR((void *)qk_obj_get_type(obj));
            dest[0] = qk_call_method_n_kw(2, 0, get);
        }
    }
}

void super_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] != QK_OBJ_NULL) {
        return; // super objects can't be stored into
    }
    qk_obj_super_t *self = (qk_obj_super_t *)QK_OBJ_TO_PTR(self_in);
    super_lookup((const qk_obj_type_t *)QK_OBJ_TO_PTR(self->type), self->obj, attr, dest);
}

void super_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_super_t *self = (qk_obj_super_t *)QK_OBJ_TO_PTR(self_in);
    qk_print_str(print, "<super: ");
    qk_obj_print_helper(print, self->type, PRINT_STR);
    qk_print_str(print, ", ");
    qk_obj_print_helper(print, self->obj, PRINT_STR);
    qk_print_str(print, ">");
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_super, QK_QSTR_super, 0,
    make_new, super_make_new,
    print, super_print,
    attr, super_attr);

void qk_load_super_method(qstr attr, qk_obj_t *dest) {
    // dest[1] the class the method is defined in, dest[2] the instance
    qk_obj_t type = dest[1];
    qk_obj_t obj = dest[2];
    if (is_type_object(type) && qk_obj_is_instance_of_user_class(obj)) {
        // The commonest form, super().method(...) in a method of a class with one base made by a
        // class statement: the method table may know what the base's lookup finds.
        const qk_obj_type_t *start = (const qk_obj_type_t *)QK_OBJ_TO_PTR(type);
        const qk_obj_type_t *cls = qk_obj_get_type(obj);
        if (qk_obj_type_is_user_class(start) && QK_OBJ_TYPE_HAS_SLOT(start, parent) &&
            (cls == start || qk_obj_is_subclass_fast(QK_OBJ_FROM_PTR((void *)cls), type))) {
            const qk_obj_type_t *base = (const qk_obj_type_t *)QK_OBJ_TYPE_GET_SLOT(start, parent);
            if (base != nullptr && base->base.type == &qk_type_type && qk_obj_type_is_user_class(base)) {
                const qk_attr_cache_entry_t *e = qk_attr_cache_entry(base, attr);
                if (e->cls == base && e->attr == attr && e->epoch == qk_class_epoch && e->bind == QK_OBJ_SENTINEL) {
                    dest[0] = e->member;
                    dest[1] = obj;
                    return;
                }
            } else if (base != nullptr && base->base.type == &qk_type_type && attr == QK_QSTR___init__ &&
                       QK_OBJ_TYPE_HAS_SLOT(base, make_new) && qk_obj_class_cache(cls)->native_base != nullptr) {
                // super().__init__(...) past a built-in base (the search stops at its constructor):
                // the marker that builds the instance's built-in part, bound to the instance
                dest[0] = QK_OBJ_FROM_PTR((void *)qk_obj_native_base_init_wrapper());
                dest[1] = obj;
                return;
            }
        }
    }
    check_super_args(type, obj);
    super_lookup((const qk_obj_type_t *)QK_OBJ_TO_PTR(type), obj, attr, dest);
    if (dest[0] == QK_OBJ_NULL) {
        qk_raise_msg_varg(&qk_type_AttributeError, QK_ERROR_TEXT("'%s' object has no attribute '%q'"), "super", attr);
    }
}
