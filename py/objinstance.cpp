// Instances of classes: the lookup through the classes, construction with __new__ and __init__,
// attribute access with properties and descriptors, and the special-method slots.
//
// While a class with a built-in base is being constructed, subobj[0] holds the marker
// native_base_init_wrapper_obj; calling the marker (super().__init__(...)) builds the built-in
// part. Slots handed to the built-in part and attribute loads that reach it check the marker first.
#include <assert.h>
#include <string.h>

#include "py/malloc.h"
#include "py/map_find.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objfunbc.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

inline const qk_obj_type_t *as_type(qk_obj_t o) {
    return (const qk_obj_type_t *)QK_OBJ_TO_PTR(o);
}

inline qk_obj_instance_t *as_instance(qk_obj_t o) {
    return (qk_obj_instance_t *)QK_OBJ_TO_PTR(o);
}

// ---- The native-base marker ----

// Held in subobj[0] until the built-in part is built; called as super().__init__(...) it builds it.
qk_obj_t native_base_init_wrapper(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args);
QK_DEFINE_CONST_FUN_OBJ_KW(native_base_init_wrapper_obj, 1, native_base_init_wrapper);

inline bool native_part_pending(const qk_obj_instance_t *self) {
    return self->subobj[0] == QK_OBJ_FROM_PTR((void *)&native_base_init_wrapper_obj);
}

// The built-in part for a slot or attribute handed to it; raises while it is not built yet.
qk_obj_t native_part(qk_obj_instance_t *self) {
    if (native_part_pending(self)) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
    return self->subobj[0];
}

// Builds the built-in part from a call's arguments (n_args positionals then n_kw pairs).
qk_obj_t build_native_part(const qk_obj_type_t *native_base, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    return QK_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
}

qk_obj_t native_base_init_wrapper(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    if (!qk_obj_is_instance_of_user_class(args[0])) {
        qk_raise_TypeError(QK_ERROR_TEXT("arg must be user-type"));
    }
    qk_obj_instance_t *self = as_instance(args[0]);
    const qk_obj_type_t *native_base = qk_obj_class_cache(self->base.type)->native_base;
    if (native_base == nullptr) {
        qk_raise_TypeError(QK_ERROR_TEXT("arg must be user-type"));
    }
    // the keywords arrive as a map; the constructor wants them as pairs after the positionals
    size_t n_pos = n_args - 1;
    size_t n_kw = kw_args == nullptr ? 0 : kw_args->used;
    if (n_kw == 0) {
        self->subobj[0] = build_native_part(native_base, n_pos, 0, args + 1);
        return qk_const_none;
    }
    qk_obj_t *all = (qk_obj_t *)m_malloc((n_pos + 2 * n_kw) * sizeof(qk_obj_t));
    memcpy(all, args + 1, n_pos * sizeof(qk_obj_t));
    size_t k = n_pos;
    for (size_t i = 0; i < kw_args->alloc; i++) {
        if (qk_map_slot_is_filled(kw_args, i)) {
            all[k++] = kw_args->table[i].key;
            all[k++] = kw_args->table[i].value;
        }
    }
    self->subobj[0] = build_native_part(native_base, n_pos, n_kw, all);
    m_free(all);
    return qk_const_none;
}

// A member found in a built-in class for an instance: methods and properties of the built-in
// class work on the built-in part.
void convert_native_member(qk_obj_instance_t *obj, const qk_obj_type_t *type, qk_obj_t member, qk_obj_t *dest) {
    qk_obj_t self = QK_OBJ_FROM_PTR(obj);
    if (native_part_pending(obj)) {
        // a method of the built-in class would be handed the instance in place of its built-in
        // part; static and class methods need no built-in part
        if (!qk_obj_is_type(member, &qk_type_staticmethod) && !qk_obj_is_type(member, &qk_type_classmethod)) {
            native_part(obj);
        }
    } else {
        const qk_obj_t sub = obj->subobj[0];
        if (qk_obj_is_subclass_fast(QK_OBJ_FROM_PTR((void *)qk_obj_get_type(sub)), QK_OBJ_FROM_PTR((void *)type))) {
            self = sub;
        }
    }
    qk_convert_member_lookup(self, type, member, dest);
}

} // namespace

// ---- Lookup through the classes ----

void qk_obj_class_lookup(qk_class_lookup_data_t *lookup, const qk_obj_type_t *type) {
    for (;;) {
        bool user_class = qk_obj_type_is_user_class(type);
        if (lookup->slot_offset != 0 && !user_class) {
            uint8_t slot_index = *((const uint8_t *)type + lookup->slot_offset);
            bool iter_kind = lookup->slot_offset == QK_OBJ_TYPE_OFFSETOF_SLOT(iter) &&
                (type->flags & TYPE_FLAG_ITER_MASK) != TYPE_FLAG_ITER_IS_GETITER;
            if (slot_index != 0 || iter_kind) {
                // the built-in class implements the operation itself
                lookup->dest[0] = QK_OBJ_SENTINEL;
                return;
            }
        }
        if (type == &qk_type_object) {
            // object's own dictionary is searched only by explicit fallbacks (qk_obj_object_lookup)
            return;
        }
        if (QK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            qk_map_t *map = &QK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
            qk_map_elem_t *elem = qk_map_find(map, QK_OBJ_NEW_QSTR(lookup->attr));
            if (elem != nullptr) {
                if (lookup->is_type) {
                    qk_convert_member_lookup(QK_OBJ_NULL, type, elem->value, lookup->dest);
                } else if (user_class && qk_obj_is_exact_type(elem->value, &qk_type_property)) {
                    lookup->dest[0] = elem->value;
                } else if (!user_class && lookup->obj != nullptr) {
                    convert_native_member(lookup->obj, type, elem->value, lookup->dest);
                } else {
                    qk_convert_member_lookup(QK_OBJ_FROM_PTR(lookup->obj), type, elem->value, lookup->dest);
                }
                return;
            }
        }
        if (lookup->obj != nullptr && !lookup->is_type && !user_class && !native_part_pending(lookup->obj)) {
            // the built-in part's own attributes (attr slot, bases of the built-in type)
            qk_load_method_maybe(lookup->obj->subobj[0], lookup->attr, lookup->dest);
            if (lookup->dest[0] != QK_OBJ_NULL) {
                return;
            }
        }
        if (!QK_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const void *parent = QK_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent == nullptr) {
            return;
        }
        if (((const qk_obj_base_t *)parent)->type != &qk_type_tuple) {
            type = (const qk_obj_type_t *)parent;
            continue;
        }
        size_t n;
        qk_obj_t *bases;
        qk_obj_tuple_get(QK_OBJ_FROM_PTR((void *)parent), &n, &bases);
        if (n == 0) {
            return;
        }
        for (size_t i = 0; i + 1 < n; i++) {
            if (as_type(bases[i]) == &qk_type_object) {
                continue;
            }
            qk_obj_class_lookup(lookup, as_type(bases[i]));
            if (lookup->dest[0] != QK_OBJ_NULL) {
                return;
            }
        }
        type = as_type(bases[n - 1]);
    }
}

// ---- The class cache ----

// The current epoch; 0 marks a cache that was never filled, so counting starts at 1.
uint32_t qk_class_epoch = 1;

qk_attr_cache_entry_t qk_attr_cache[QK_ATTR_CACHE_SIZE];

namespace {


qk_class_cache_t *cache_of(const qk_obj_type_t *cls) {
    return (qk_class_cache_t *)((byte *)QK_OBJ_TO_PTR((void *)cls) + QK_CLASS_RECORD_SIZE - sizeof(qk_class_cache_t));
}

// True when a lookup of attr through cls (without an instance) finds a method of a class.
bool class_has(const qk_obj_type_t *cls, qstr attr, size_t slot_offset) {
    qk_obj_t dest[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
    qk_class_lookup_data_t lookup = {nullptr, attr, slot_offset, dest, false};
    qk_obj_class_lookup(&lookup, cls);
    return dest[0] != QK_OBJ_NULL && dest[0] != QK_OBJ_SENTINEL;
}

// True when a lookup of attr through cls for the slot at slot_offset finds nothing at all (neither a
// method nor a built-in class implementing the slot).
bool class_lacks(const qk_obj_type_t *cls, qstr attr, size_t slot_offset) {
    qk_obj_t dest[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
    qk_class_lookup_data_t lookup = {nullptr, attr, slot_offset, dest, false};
    qk_obj_class_lookup(&lookup, cls);
    return dest[0] == QK_OBJ_NULL;
}

// A class dictionary value that a store must go through: a property, or an object whose class
// has __set__ or __delete__.
bool is_data_accessor(qk_obj_t value) {
    if (qk_obj_is_exact_type(value, &qk_type_property)) {
        return true;
    }
    if (!qk_obj_is_instance_of_user_class(value)) {
        return false;
    }
    const qk_obj_type_t *t = qk_obj_get_type(value);
    return class_has(t, QK_QSTR___set__, 0) || class_has(t, QK_QSTR___delete__, 0);
}

// Appends to `names` the keys of data accessors in the dictionaries of type and its bases.
void collect_accessor_names(const qk_obj_type_t *type, qk_obj_t names) {
    if (type == &qk_type_object) {
        return;
    }
    if (QK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        qk_map_t *map = &QK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        for (size_t i = 0; i < map->alloc; i++) {
            if (qk_map_slot_is_filled(map, i) && is_data_accessor(map->table[i].value)) {
                qk_obj_list_append(names, map->table[i].key);
            }
        }
    }
    if (!QK_OBJ_TYPE_HAS_SLOT(type, parent) || QK_OBJ_TYPE_GET_SLOT(type, parent) == nullptr) {
        return;
    }
    const void *parent = QK_OBJ_TYPE_GET_SLOT(type, parent);
    if (((const qk_obj_base_t *)parent)->type == &qk_type_tuple) {
        size_t n;
        qk_obj_t *bases;
        qk_obj_tuple_get(QK_OBJ_FROM_PTR((void *)parent), &n, &bases);
        for (size_t i = 0; i < n; i++) {
            collect_accessor_names(as_type(bases[i]), names);
        }
    } else {
        collect_accessor_names((const qk_obj_type_t *)parent, names);
    }
}

bool names_contain(qk_obj_t names, qstr attr) {
    if (names == QK_OBJ_NULL) {
        return false;
    }
    size_t n;
    qk_obj_t *items;
    qk_obj_tuple_get(names, &n, &items);
    for (size_t i = 0; i < n; i++) {
        if (items[i] == QK_OBJ_NEW_QSTR(attr)) {
            return true;
        }
    }
    return false;
}

} // namespace

void qk_obj_class_changed(void) {
    qk_class_epoch = qk_class_epoch == UINT32_MAX ? 1 : qk_class_epoch + 1;
}

const qk_class_cache_t *qk_obj_class_cache_refill(const qk_obj_type_t *cls) {
    assert(qk_obj_type_is_user_class(cls));
    qk_class_cache_t *cache = cache_of(cls);
    if (cache->epoch == qk_class_epoch) {
        return cache;
    }
    uint16_t has = 0;
    has |=
        class_has(cls, QK_QSTR___new__, QK_OBJ_TYPE_OFFSETOF_SLOT(make_new)) ? (uint16_t)QK_CLASS_HAS_NEW : (uint16_t)0;
    has |= class_has(cls, QK_QSTR___del__, 0) ? (uint16_t)QK_CLASS_HAS_DEL : (uint16_t)0;
    has |= class_has(cls, QK_QSTR___setattr__, 0) ? (uint16_t)QK_CLASS_HAS_SETATTR : (uint16_t)0;
    has |= class_has(cls, QK_QSTR___delattr__, 0) ? (uint16_t)QK_CLASS_HAS_DELATTR : (uint16_t)0;
    has |= class_has(cls, QK_QSTR___getattr__, 0) ? (uint16_t)QK_CLASS_HAS_GETATTR : (uint16_t)0;
    const qk_obj_type_t *native_base = qk_obj_type_native_base(cls);
    has |= native_base != nullptr ? (uint16_t)QK_CLASS_HAS_NATIVE_BASE : (uint16_t)0;
    if (native_base == nullptr) {
        // (with a built-in base, the search may end in the instance's built-in part)
        const size_t unary = QK_OBJ_TYPE_OFFSETOF_SLOT(unary_op);
        const size_t binary = QK_OBJ_TYPE_OFFSETOF_SLOT(binary_op);
        has |= class_lacks(cls, QK_QSTR___hash__, unary) ? (uint16_t)QK_CLASS_LACKS_HASH : (uint16_t)0;
        has |= class_lacks(cls, QK_QSTR___eq__, binary) ? (uint16_t)QK_CLASS_LACKS_EQ : (uint16_t)0;
        has |= class_lacks(cls, QK_QSTR___ne__, binary) ? (uint16_t)QK_CLASS_LACKS_NE : (uint16_t)0;
        has |= class_lacks(cls, QK_QSTR___bool__, unary) ? (uint16_t)QK_CLASS_LACKS_BOOL : (uint16_t)0;
        has |= class_lacks(cls, QK_QSTR___len__, unary) ? (uint16_t)QK_CLASS_LACKS_LEN : (uint16_t)0;
    }
    // __init__ as a lookup for the constructor finds it: one that stops at the first built-in class
    qk_obj_t init[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
    qk_class_lookup_data_t init_lookup = {nullptr, QK_QSTR___init__, QK_OBJ_TYPE_OFFSETOF_SLOT(make_new), init, false};
    qk_obj_class_lookup(&init_lookup, cls);
    if (init[0] == QK_OBJ_SENTINEL ||
        (!qk_obj_is_type(init[0], &qk_type_fun_bc) && !qk_obj_is_type(init[0], &qk_type_closure))) {
        init[0] = QK_OBJ_NULL;
    }
    qk_obj_t names = QK_OBJ_NULL;
    if (cls->flags & TYPE_FLAG_SPECIAL_ACCESSORS) {
        qk_obj_t list = qk_obj_new_list(0, nullptr);
        collect_accessor_names(cls, list);
        size_t n;
        qk_obj_t *items;
        qk_obj_list_get(list, &n, &items);
        names = n > 0 ? qk_obj_new_tuple(n, items) : QK_OBJ_NULL;
    }
    cache->has = has;
    cache->accessor_names = names;
    cache->init = init[0];
    cache->native_base = native_base;
    cache->epoch = qk_class_epoch;
    return cache;
}

qk_obj_t qk_attr_cache_call_getter(qk_obj_t getter, qk_obj_t self) {
    return qk_call_function_n_kw(getter, 1, 0, &self);
}

namespace {

// Records what a class lookup for an instance of cls found (dest, converted for self_in), when the
// answer holds for every instance: the class has no built-in base, and the epoch is still the one the
// lookup started in (the lookup ran no code that changed a class). bind is the entry's bind word for
// a property's getter, else null to take it from dest.
void attr_cache_fill(const qk_obj_type_t *cls, qstr attr, qk_obj_t self_in, const qk_obj_t *dest, uint32_t epoch,
                     qk_obj_t bind) {
    // (refreshing the class cache allocates, and a finaliser run by a collection may change a class)
    if (epoch != qk_class_epoch || (qk_obj_class_cache(cls)->has & QK_CLASS_HAS_NATIVE_BASE) ||
        epoch != qk_class_epoch) {
        return;
    }
    qk_attr_cache_entry_t *e = qk_attr_cache_entry(cls, attr);
    e->cls = cls;
    e->attr = attr;
    e->epoch = epoch;
    e->member = dest[0];
    e->bind = bind != QK_OBJ_NULL ? bind : dest[1] == self_in ? QK_OBJ_SENTINEL : dest[1];
}

} // namespace

void qk_attr_cache_remember(const qk_obj_type_t *cls, qstr attr, qk_obj_t self_in, const qk_obj_t *dest,
                            uint32_t epoch) {
    attr_cache_fill(cls, attr, self_in, dest, epoch, QK_OBJ_NULL);
}

namespace {

// A special method of the instance's class: (method, self) in dest, QK_OBJ_SENTINEL in dest[0]
// when the built-in part implements the slot, dest[0] null when nobody does.
void instance_lookup(qk_obj_instance_t *self, qstr attr, size_t slot_offset, qk_obj_t *dest) {
    dest[0] = QK_OBJ_NULL;
    dest[1] = QK_OBJ_NULL;
    qk_class_lookup_data_t lookup = {self, attr, slot_offset, dest, false};
    qk_obj_class_lookup(&lookup, self->base.type);
}

inline bool is_method(const qk_obj_t *dest) {
    return dest[0] != QK_OBJ_NULL && dest[0] != QK_OBJ_SENTINEL;
}

// instance_lookup for a special method, answered from the method table when an earlier lookup (or
// attribute load) of the name through the class found a method there. Without a built-in base the
// slot's search stops only at `object`, after every class dictionary, so the table's answer is
// the search's.
void special_lookup(qk_obj_instance_t *self, qstr attr, size_t slot_offset, qk_obj_t *dest) {
    const qk_obj_type_t *cls = self->base.type;
    qk_obj_t self_in = QK_OBJ_FROM_PTR(self);
    const qk_attr_cache_entry_t *e = qk_attr_cache_entry(cls, attr);
    if (e->cls == cls && e->attr == attr && e->epoch == qk_class_epoch && e->bind == QK_OBJ_SENTINEL) {
        dest[0] = e->member;
        dest[1] = self_in;
        return;
    }
    uint32_t epoch = qk_class_epoch;
    instance_lookup(self, attr, slot_offset, dest);
    if (is_method(dest) && dest[1] == self_in) {
        attr_cache_fill(cls, attr, self_in, dest, epoch, QK_OBJ_NULL);
    }
}

} // namespace

// ---- Construction ----

qk_obj_t qk_obj_new_instance(const qk_obj_type_t *cls, const qk_obj_type_t *native_base) {
    size_t size = sizeof(qk_obj_instance_t) + (native_base != nullptr ? sizeof(qk_obj_t) : 0);
    // a class with __del__ gets a finaliser, so the collector calls it before freeing the instance
    bool has_del = qk_obj_class_cache(cls)->has & QK_CLASS_HAS_DEL;
    qk_obj_instance_t *o = (qk_obj_instance_t *)(has_del ? qk_obj_malloc_with_finaliser_helper(size, cls)
                                                         : qk_obj_malloc_helper(size, cls));
    // room for as many members as instances of the class have had, so that filling them in
    // __init__ does not grow the table step by step (a small table fills up before it grows)
    size_t hint = cache_of(cls)->member_hint;
    qk_map_init(&o->members, hint == 0 ? 0 : qk_map_next_size(hint));
    if (native_base != nullptr) {
        o->subobj[0] = QK_OBJ_FROM_PTR((void *)&native_base_init_wrapper_obj);
    }
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t qk_obj_instance_make_new(const qk_obj_type_t *cls, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    const qk_obj_type_t *native_base = qk_obj_class_cache(cls)->native_base;

    // __new__, when a class defines one
    qk_obj_t self;
    bool custom_new = qk_obj_class_cache(cls)->has & QK_CLASS_HAS_NEW;
    if (custom_new) {
        qk_obj_t new_fun[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
        qk_class_lookup_data_t lookup = {nullptr, QK_QSTR___new__, QK_OBJ_TYPE_OFFSETOF_SLOT(make_new), new_fun, false};
        qk_obj_class_lookup(&lookup, cls);
        // the class goes in front of the arguments
        size_t n = n_args + 2 * n_kw;
        qk_obj_t *with_cls = (qk_obj_t *)m_malloc((n + 1) * sizeof(qk_obj_t));
        with_cls[0] = QK_OBJ_FROM_PTR((void *)cls);
        memcpy(with_cls + 1, args, n * sizeof(qk_obj_t));
        self = qk_call_function_n_kw(new_fun[0], n_args + 1, n_kw, with_cls);
        m_free(with_cls);
        if (qk_obj_get_type(self) != cls) {
            return self;
        }
    } else {
        self = qk_obj_new_instance(cls, native_base);
    }
    qk_obj_instance_t *o = as_instance(self);

    qk_obj_t init[2];
    if (!qk_attr_cache_load(cls, QK_QSTR___init__, self, init)) {
        uint32_t epoch = qk_class_epoch;
        instance_lookup(o, QK_QSTR___init__, 0, init);
        if (is_method(init) && (!(cls->flags & TYPE_FLAG_SPECIAL_ACCESSORS) || init[1] != QK_OBJ_NULL)) {
            attr_cache_fill(cls, QK_QSTR___init__, self, init, epoch, QK_OBJ_NULL);
        }
    }
    if (is_method(init)) {
        qk_obj_t ret = qk_call_method_self_n_kw(init[0], self, n_args, n_kw, args);
        if (ret != qk_const_none) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("__init__() should return None, not '%s'"), qk_obj_get_type_str(ret));
        }
    } else if (native_base == nullptr && !custom_new && (n_args != 0 || n_kw != 0)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function takes %d positional arguments but %d were given"), 0,
                                (int)n_args);
    }
    if (native_base != nullptr && native_part_pending(o)) {
        // __init__ left the built-in part to the call's own arguments
        o->subobj[0] = build_native_part(native_base, n_args, n_kw, args);
    }
    return self;
}

void qk_obj_instance_finish_native(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_obj_instance_t *o = as_instance(self_in);
    const qk_obj_type_t *native_base = qk_obj_class_cache(o->base.type)->native_base;
    if (native_base != nullptr && native_part_pending(o)) {
        o->subobj[0] = build_native_part(native_base, n_args, n_kw, args);
    }
}

qk_obj_t qk_obj_cast_to_native_base(qk_obj_t obj, const qk_obj_type_t *native_type) {
    const qk_obj_type_t *type = qk_obj_get_type(obj);
    qk_obj_t native_type_obj = QK_OBJ_FROM_PTR((void *)native_type);
    if (!qk_obj_type_is_user_class(type)) {
        return qk_obj_is_subclass_fast(QK_OBJ_FROM_PTR((void *)type), native_type_obj) ? obj : QK_OBJ_NULL;
    }
    const qk_obj_type_t *native_base = qk_obj_type_native_base(type);
    if (native_base == nullptr || !qk_obj_is_subclass_fast(QK_OBJ_FROM_PTR((void *)native_base), native_type_obj)) {
        return QK_OBJ_NULL;
    }
    return native_part(as_instance(obj));
}

void qk_obj_assert_native_inited(qk_obj_t obj) {
    if (qk_obj_is_instance_of_user_class(obj) && qk_obj_type_native_base(qk_obj_get_type(obj)) != nullptr) {
        native_part(as_instance(obj));
    }
}

// ---- Attributes ----

namespace {

// Names that never go to __getattr__: the descriptor protocol asks for them on any object.
bool name_skips_getattr(qstr attr) {
    return attr == QK_QSTR___getattr__ || attr == QK_QSTR___get__ || attr == QK_QSTR___set__ ||
        attr == QK_QSTR___delete__ || attr == QK_QSTR___delattr__ || attr == QK_QSTR___set_name__ ||
        attr == QK_QSTR___setattr__;
}

qk_obj_t property_proxy(qk_obj_t property, size_t i) {
    return ((qk_obj_property_t *)QK_OBJ_TO_PTR(property))->proxy[i];
}

// An instance of a class with the given method, found through its class (a descriptor).
bool is_descriptor_with(qk_obj_t member, qstr method, qk_obj_t *dest) {
    if (!qk_obj_is_instance_of_user_class(member)) {
        return false;
    }
    dest[0] = QK_OBJ_NULL;
    dest[1] = QK_OBJ_NULL;
    qk_class_lookup_data_t lookup = {as_instance(member), method, 0, dest, false};
    qk_obj_class_lookup(&lookup, qk_obj_get_type(member));
    return is_method(dest);
}

void instance_attr_load(qk_obj_instance_t *self, qstr attr, qk_obj_t *dest) {
    qk_obj_t self_in = QK_OBJ_FROM_PTR(self);
    qk_map_elem_t *elem = qk_map_find(&self->members, QK_OBJ_NEW_QSTR(attr));
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == QK_QSTR___dict__) {
        // a read-only copy of the members
        qk_obj_t d = qk_obj_new_dict(self->members.used);
        for (size_t i = 0; i < self->members.alloc; i++) {
            if (qk_map_slot_is_filled(&self->members, i)) {
                qk_obj_dict_store(d, self->members.table[i].key, self->members.table[i].value);
            }
        }
        qk_obj_dict_get_map(d)->is_fixed = 1;
        dest[0] = d;
        return;
    }
    const qk_obj_type_t *cls = self->base.type;
    if (qk_attr_cache_load(cls, attr, self_in, dest)) {
        return;
    }
    uint32_t epoch = qk_class_epoch;
    qk_class_lookup_data_t lookup = {self, attr, 0, dest, false};
    qk_obj_class_lookup(&lookup, cls);
    qk_obj_t member = dest[0];
    if (member != QK_OBJ_NULL) {
        if (!(cls->flags & TYPE_FLAG_SPECIAL_ACCESSORS) || dest[1] != QK_OBJ_NULL) {
            attr_cache_fill(cls, attr, self_in, dest, epoch, QK_OBJ_NULL);
            return;
        }
        if (qk_obj_is_exact_type(member, &qk_type_property)) {
            qk_obj_t getter = property_proxy(member, 0);
            if (getter == qk_const_none) {
                qk_raise_AttributeError(QK_ERROR_TEXT("unreadable attribute"));
            }
            dest[0] = getter;
            attr_cache_fill(cls, attr, self_in, dest, epoch, QK_ATTR_CACHE_GETTER);
            dest[0] = qk_call_function_n_kw(getter, 1, 0, &self_in);
            return;
        }
        qk_obj_t get[4];
        if (is_descriptor_with(member, QK_QSTR___get__, get)) {
            get[2] = self_in;
            get[3] = QK_OBJ_FROM_PTR((void *)self->base.type);
            dest[0] = qk_call_method_n_kw(2, 0, get);
        }
        return;
    }
    // what every instance has from `object` (__init__, __setattr__, __eq__ ...)
    qk_obj_object_lookup(self_in, attr, dest);
    if (dest[0] != QK_OBJ_NULL) {
        return;
    }
    if (!name_skips_getattr(attr) && (qk_obj_class_cache(self->base.type)->has & QK_CLASS_HAS_GETATTR)) {
        qk_obj_t getattr[3];
        instance_lookup(self, QK_QSTR___getattr__, 0, getattr);
        if (is_method(getattr)) {
            getattr[2] = QK_OBJ_NEW_QSTR(attr);
            dest[0] = qk_call_method_n_kw(1, 0, getattr);
            dest[1] = QK_OBJ_NULL;
        }
    }
}

// Store (value) or delete (null) through properties, descriptors and __setattr__/__delattr__.
// True when one of them handled it; *ok tells whether it succeeded.
bool instance_attr_special_store(qk_obj_instance_t *self, qstr attr, qk_obj_t value, bool *ok) {
    qk_obj_t self_in = QK_OBJ_FROM_PTR(self);
    qk_obj_t member[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
    qk_class_lookup_data_t lookup = {self, attr, 0, member, false};
    qk_obj_class_lookup(&lookup, self->base.type);
    if (member[1] == QK_OBJ_NULL && qk_obj_is_exact_type(member[0], &qk_type_property)) {
        qk_obj_t fun = property_proxy(member[0], value != QK_OBJ_NULL ? 1 : 2);
        *ok = fun != qk_const_none;
        if (*ok) {
            qk_obj_t args[2] = {self_in, value};
            qk_call_function_n_kw(fun, value != QK_OBJ_NULL ? 2 : 1, 0, args);
        }
        return true;
    }
    qk_obj_t desc[5];
    if (member[1] == QK_OBJ_NULL &&
        is_descriptor_with(member[0], value != QK_OBJ_NULL ? QK_QSTR___set__ : QK_QSTR___delete__, desc)) {
        desc[2] = self_in;
        desc[3] = value;
        qk_call_method_n_kw(value != QK_OBJ_NULL ? 2 : 1, 0, desc);
        *ok = true;
        return true;
    }
    qk_obj_t hook[4];
    instance_lookup(self, value != QK_OBJ_NULL ? QK_QSTR___setattr__ : QK_QSTR___delattr__, 0, hook);
    if (is_method(hook)) {
        hook[2] = QK_OBJ_NEW_QSTR(attr);
        hook[3] = value;
        qk_call_method_n_kw(value != QK_OBJ_NULL ? 2 : 1, 0, hook);
        *ok = true;
        return true;
    }
    return false;
}

// False when no property, data descriptor, __setattr__ or __delattr__ can take the store (or delete).
bool needs_special_store(const qk_obj_type_t *cls, qstr attr, qk_obj_t value) {
    const qk_class_cache_t *cache = qk_obj_class_cache(cls);
    uint32_t hook = value != QK_OBJ_NULL ? QK_CLASS_HAS_SETATTR : QK_CLASS_HAS_DELATTR;
    return (cache->has & hook) || names_contain(cache->accessor_names, attr);
}

} // namespace

qk_plain_store_entry_t qk_plain_store_cache[QK_PLAIN_STORE_CACHE_SIZE];

bool qk_obj_instance_store_is_plain_slow(const qk_obj_type_t *cls, qstr attr) {
    if (!(cls->flags & TYPE_FLAG_SPECIAL_ACCESSORS)) {
        return true;
    }
    uint32_t epoch = qk_class_epoch;
    if (needs_special_store(cls, attr, qk_const_none)) {
        return false;
    }
    if (epoch == qk_class_epoch) { // (refreshing the class cache may have run a finaliser)
        qk_plain_store_entry_t *e = qk_plain_store_entry(cls, attr);
        e->cls = cls;
        e->attr = attr;
        e->epoch = epoch;
    }
    return true;
}

// Stores straight into the members (object.__setattr__ / __delattr__). False when deleting a
// missing member.
bool qk_obj_instance_store_member(qk_obj_t self_in, qstr attr, qk_obj_t value) {
    qk_obj_instance_t *self = as_instance(self_in);
    if (value != QK_OBJ_NULL) {
        qk_map_elem_t *elem = qk_map_find(&self->members, QK_OBJ_NEW_QSTR(attr));
        if (elem == nullptr) {
            elem = qk_map_lookup(&self->members, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
        elem->value = value;
        qk_class_cache_t *cache = cache_of(self->base.type);
        if (self->members.used > cache->member_hint && self->members.used < 64) {
            cache->member_hint = (uint16_t)self->members.used;
        }
        return true;
    }
    return qk_map_lookup(&self->members, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr;
}

void qk_obj_instance_add_member(qk_obj_t self_in, qstr attr, qk_obj_t value) {
    qk_obj_instance_t *self = as_instance(self_in);
    qk_map_t *map = &self->members;
    qk_obj_t key = QK_OBJ_NEW_QSTR(attr);
    if (map->all_keys_are_qstrs && !map->is_ordered && map->alloc != 0 && qk_map_is_small(map->alloc) &&
        map->used < map->alloc) {
        // A small table with room, which the caller found without the name: the insertion takes the
        // first free or deleted slot that the name's probe reaches, as the general one would.
        size_t pos = qk_map_start(qk_map_hash(key), map->alloc);
        while (map->table[pos].key != QK_OBJ_NULL && map->table[pos].key != QK_OBJ_SENTINEL) {
            pos = pos + 1 == map->alloc ? 0 : pos + 1;
        }
        map->table[pos].key = key;
        map->table[pos].value = value;
        map->used += 1;
    } else {
        // one probe that finds the free slot (or, all the same, the member)
        qk_map_lookup_uncached(map, key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    qk_class_cache_t *cache = cache_of(self->base.type);
    if (self->members.used > cache->member_hint && self->members.used < 64) {
        cache->member_hint = (uint16_t)self->members.used;
    }
}

void qk_obj_instance_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    qk_obj_instance_t *self = as_instance(self_in);
    if (dest[0] == QK_OBJ_NULL) {
        instance_attr_load(self, attr, dest);
        return;
    }
    qk_obj_t value = dest[1];
    if (self->base.type->flags & TYPE_FLAG_SPECIAL_ACCESSORS && needs_special_store(self->base.type, attr, value)) {
        bool ok = false;
        if (instance_attr_special_store(self, attr, value, &ok)) {
            if (ok) {
                dest[0] = QK_OBJ_NULL;
            }
            return;
        }
    }
    if (qk_obj_instance_store_member(self_in, attr, value)) {
        dest[0] = QK_OBJ_NULL;
    }
}

// ---- Special methods ----

void qk_obj_instance_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    qk_obj_instance_t *self = as_instance(self_in);
    qk_print_kind_t k = kind & ~PRINT_EXC_SUBCLASS;
    qk_obj_t dest[2];
    qstr meth = (k == PRINT_STR || k == PRINT_EXC) ? QK_QSTR___str__ : QK_QSTR___repr__;
    instance_lookup(self, meth, QK_OBJ_TYPE_OFFSETOF_SLOT(print), dest);
    if (dest[0] == QK_OBJ_NULL && meth == QK_QSTR___str__) {
        instance_lookup(self, QK_QSTR___repr__, QK_OBJ_TYPE_OFFSETOF_SLOT(print), dest);
    }
    if (dest[0] == QK_OBJ_SENTINEL) {
        qk_obj_t sub = native_part(self);
        if (qk_obj_is_native_exception_instance(sub)) {
            if (k != PRINT_STR) {
                qk_printf(print, "%q", (qstr)self->base.type->name);
            }
            qk_obj_exception_print(print, sub, kind | PRINT_EXC_SUBCLASS);
        } else {
            qk_obj_print_helper(print, sub, kind);
        }
        return;
    }
    if (dest[0] != QK_OBJ_NULL) {
        qk_obj_t r = qk_call_method_n_kw(0, 0, dest);
        if (k == PRINT_EXC && qk_obj_is_exception_instance(self_in)) {
            // in a traceback: the class name, then the text unless it is empty
            qk_printf(print, "%q", (qstr)self->base.type->name);
            qk_obj_t len = qk_obj_len_maybe(r);
            if (len == QK_OBJ_NULL || len != QK_OBJ_NEW_SMALL_INT(0)) {
                qk_print_str(print, ": ");
                qk_obj_print_helper(print, r, PRINT_STR);
            }
            return;
        }
        qk_obj_print_helper(print, r, PRINT_STR);
        return;
    }
    qk_printf(print, "<%q object at %p>", (qstr)self->base.type->name, self_in);
}

qk_obj_t qk_obj_instance_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_instance_t *self = as_instance(self_in);
    qstr name = qk_unary_op_method_name[op];
    if (name == QK_QSTR_) {
        return QK_OBJ_NULL;
    }
    const uint16_t has = qk_obj_class_cache(self->base.type)->has;
    if (op == QK_UNARY_OP_HASH && (has & (QK_CLASS_LACKS_HASH | QK_CLASS_LACKS_EQ)) ==
                                      (QK_CLASS_LACKS_HASH | QK_CLASS_LACKS_EQ)) {
        return QK_OBJ_NEW_SMALL_INT((qk_uint_t)(uintptr_t)self_in);
    }
    if ((op == QK_UNARY_OP_BOOL && (has & QK_CLASS_LACKS_BOOL)) || (op == QK_UNARY_OP_LEN && (has & QK_CLASS_LACKS_LEN))) {
        return QK_OBJ_NULL;
    }
    qk_obj_t dest[2];
    special_lookup(self, name, QK_OBJ_TYPE_OFFSETOF_SLOT(unary_op), dest);
    if (dest[0] == QK_OBJ_SENTINEL) {
        qk_obj_t sub = native_part(self);
        return op == QK_UNARY_OP_LEN ? qk_obj_len_maybe(sub) : qk_unary_op(op, sub);
    }
    if (op == QK_UNARY_OP_HASH && dest[0] == qk_const_none) {
        // __hash__ = None: unhashable
        return QK_OBJ_NULL;
    }
    if (dest[0] != QK_OBJ_NULL) {
        qk_obj_t r = qk_call_method_n_kw(0, 0, dest);
        if (op == QK_UNARY_OP_HASH) {
            return QK_OBJ_NEW_SMALL_INT(qk_obj_get_int_truncated(r));
        }
        if (op == QK_UNARY_OP_INT_MAYBE && !qk_obj_is_int(r)) {
            qk_raise_TypeError(nullptr);
        }
        if (op == QK_UNARY_OP_BOOL) {
            // callers compare the answer with True, so any other true value must become it
            return qk_obj_new_bool(qk_obj_is_true(r));
        }
        return r;
    }
    if (op == QK_UNARY_OP_HASH) {
        // a class that defines __eq__ without __hash__ has unhashable instances
        qk_obj_t eq[2];
        instance_lookup(self, QK_QSTR___eq__, 0, eq);
        if (is_method(eq)) {
            return QK_OBJ_NULL;
        }
        return QK_OBJ_NEW_SMALL_INT((qk_uint_t)(uintptr_t)self_in);
    }
    return QK_OBJ_NULL;
}

qk_obj_t qk_obj_instance_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    qk_obj_instance_t *self = as_instance(lhs);
    qstr name = qk_binary_op_method_name[op];
    if (name == QK_QSTR_) {
        return QK_OBJ_NULL;
    }
    if (op == QK_BINARY_OP_EQUAL || op == QK_BINARY_OP_NOT_EQUAL) {
        const uint16_t has = qk_obj_class_cache(self->base.type)->has;
        if (has & (op == QK_BINARY_OP_EQUAL ? QK_CLASS_LACKS_EQ : QK_CLASS_LACKS_NE)) {
            return QK_OBJ_NULL;
        }
    }
    qk_obj_t dest[3];
    special_lookup(self, name, QK_OBJ_TYPE_OFFSETOF_SLOT(binary_op), dest);
    if (dest[0] == QK_OBJ_SENTINEL) {
        qk_obj_t sub = native_part(self);
        if (op >= QK_BINARY_OP_REVERSE_OR && op <= QK_BINARY_OP_REVERSE_POWER) {
            // asked as the right operand: the plain operator with the operands in written order
            return qk_binary_op((qk_binary_op_t)(op - QK_BINARY_OP_PLAIN_TO_REVERSE), rhs, sub);
        }
        qk_obj_t r = qk_binary_op(op, sub, rhs);
        if (r == sub && op >= QK_BINARY_OP_INPLACE_OR && op <= QK_BINARY_OP_INPLACE_POWER) {
            // an in-place update of the built-in part leaves the name bound to the instance
            return lhs;
        }
        return r;
    }
    if (dest[0] == QK_OBJ_NULL) {
        return QK_OBJ_NULL;
    }
    dest[2] = rhs;
    qk_obj_t r = qk_call_method_n_kw(1, 0, dest);
    if (r == qk_const_notimplemented) {
        return QK_OBJ_NULL;
    }
    if (op == QK_BINARY_OP_CONTAINS) {
        return qk_obj_new_bool(qk_obj_is_true(r));
    }
    return r;
}

qk_obj_t qk_obj_instance_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_obj_instance_t *self = as_instance(self_in);
    qk_obj_t dest[2];
    special_lookup(self, QK_QSTR___call__, QK_OBJ_TYPE_OFFSETOF_SLOT(call), dest);
    if (dest[0] == QK_OBJ_SENTINEL) {
        return qk_call_function_n_kw(native_part(self), n_args, n_kw, args);
    }
    if (dest[0] == QK_OBJ_NULL) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object isn't callable"), (qstr)self->base.type->name);
    }
    return qk_call_method_self_n_kw(dest[0], self_in, n_args, n_kw, args);
}

bool qk_obj_instance_is_callable(qk_obj_t self_in) {
    qk_obj_t dest[2];
    instance_lookup(as_instance(self_in), QK_QSTR___call__, QK_OBJ_TYPE_OFFSETOF_SLOT(call), dest);
    return dest[0] != QK_OBJ_NULL;
}

qk_obj_t qk_obj_instance_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    qk_obj_instance_t *self = as_instance(self_in);
    qstr name = value == QK_OBJ_SENTINEL ? QK_QSTR___getitem__
        : value == QK_OBJ_NULL           ? QK_QSTR___delitem__
                                         : QK_QSTR___setitem__;
    qk_obj_t dest[4];
    special_lookup(self, name, QK_OBJ_TYPE_OFFSETOF_SLOT(subscr), dest);
    if (dest[0] == QK_OBJ_SENTINEL) {
        qk_obj_t native = native_part(self);
        if (value == QK_OBJ_SENTINEL && qk_obj_is_dict_or_ordereddict(native)) {
            // A missing key goes to the class's __missing__, when it has one.
            return qk_obj_dict_subclass_load(self_in, native, index);
        }
        return qk_obj_subscr(native, index, value);
    }
    if (dest[0] == QK_OBJ_NULL) {
        return QK_OBJ_NULL;
    }
    dest[2] = index;
    if (name == QK_QSTR___setitem__) {
        dest[3] = value;
        qk_call_method_n_kw(2, 0, dest);
        return qk_const_none;
    }
    qk_obj_t r = qk_call_method_n_kw(1, 0, dest);
    return name == QK_QSTR___getitem__ ? r : qk_const_none;
}

qk_obj_t qk_obj_instance_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    qk_obj_instance_t *self = as_instance(self_in);
    qk_obj_t dest[2];
    special_lookup(self, QK_QSTR___iter__, QK_OBJ_TYPE_OFFSETOF_SLOT(iter), dest);
    if (dest[0] == QK_OBJ_SENTINEL) {
        return qk_getiter(native_part(self), iter_buf);
    }
    if (dest[0] == QK_OBJ_NULL) {
        return QK_OBJ_NULL; // the runtime tries __getitem__ next
    }
    return qk_call_method_n_kw(0, 0, dest);
}

qk_int_t qk_obj_instance_get_buffer(qk_obj_t self_in, qk_buffer_info_t *bufinfo, qk_uint_t flags) {
    qk_obj_instance_t *self = as_instance(self_in);
    if (qk_obj_type_native_base(self->base.type) == nullptr) {
        return 1;
    }
    return qk_get_buffer(native_part(self), bufinfo, flags & ~QK_BUFFER_RAISE_IF_UNSUPPORTED) ? 0 : 1;
}

// The marker, for super(): calling it bound to an instance builds the instance's built-in part.
const qk_obj_fun_builtin_var_t *qk_obj_native_base_init_wrapper(void) {
    return &native_base_init_wrapper_obj;
}
