// The type `type`: type(x), class creation with type(name, bases, dict), calling a class, class
// attributes; and the subclass tests behind isinstance and issubclass.
#include "py/objtype.h"

#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

inline bool is_type_object(qk_const_obj_t o) {
    return qk_obj_is_exact_type(o, &qk_type_type);
}

inline const qk_obj_type_t *as_type(qk_obj_t o) {
    return (const qk_obj_type_t *)QK_OBJ_TO_PTR(o);
}

// The bases of a type: a tuple's items, or the single parent through *one.
void get_bases(const qk_obj_type_t *type, size_t *n, qk_obj_t **items, qk_obj_t *one) {
    *n = 0;
    *items = nullptr;
    if (!QK_OBJ_TYPE_HAS_SLOT(type, parent)) {
        return;
    }
    const void *parent = QK_OBJ_TYPE_GET_SLOT(type, parent);
    if (parent == nullptr) {
        return;
    }
    if (((const qk_obj_base_t *)parent)->type == &qk_type_tuple) {
        qk_obj_tuple_get(QK_OBJ_FROM_PTR((void *)parent), n, items);
        return;
    }
    *one = QK_OBJ_FROM_PTR((void *)parent);
    *n = 1;
    *items = one;
}

// Counts the different built-in classes (object excluded) in the base tree, depth first. The last
// base is followed in a loop, so a long chain of single inheritance costs no machine stack.
void find_native_bases(const qk_obj_type_t *type, const qk_obj_type_t **found, size_t *count) {
    for (;;) {
        if (!qk_obj_type_is_user_class(type)) {
            if (type != &qk_type_object && type != *found) {
                *found = type;
                *count += 1;
            }
            return;
        }
        size_t n;
        qk_obj_t *bases, one;
        get_bases(type, &n, &bases, &one);
        if (n == 0) {
            return;
        }
        for (size_t i = 0; i + 1 < n; i++) {
            find_native_bases(as_type(bases[i]), found, count);
        }
        type = as_type(bases[n - 1]);
    }
}

} // namespace

const qk_obj_type_t *qk_obj_type_native_base(const qk_obj_type_t *type) {
    const qk_obj_type_t *found = nullptr;
    size_t count = 0;
    find_native_bases(type, &found, &count);
    return found;
}

// ---- Class creation ----

namespace {

constexpr uint16_t user_class_flags =
    TYPE_FLAG_USER_CLASS | TYPE_FLAG_EQ_IRREFLEXIVE | TYPE_FLAG_EQ_ANY_TYPE | TYPE_FLAG_EQ_HAS_NE;
static_assert(user_class_flags == 0x021C, "flags of a class made at run time");

// True when value has attr; every exception of the lookup is swallowed.
bool has_attr_quietly(qk_obj_t value, qstr attr) {
    qk_obj_t dest[2];
    qk_load_method_protected(value, attr, dest, true);
    return dest[0] != QK_OBJ_NULL;
}

// A class dictionary entry that needs the slow attribute paths of TYPE_FLAG_SPECIAL_ACCESSORS.
bool is_special_accessor(qk_obj_t key, qk_obj_t value) {
    if (key == QK_OBJ_NEW_QSTR(QK_QSTR___setattr__) || key == QK_OBJ_NEW_QSTR(QK_QSTR___delattr__) ||
        qk_obj_is_exact_type(value, &qk_type_property)) {
        return true;
    }
    // Only instances of classes can be descriptors; functions and built-in values never are.
    if (!qk_obj_is_instance_of_user_class(value)) {
        return false;
    }
    return has_attr_quietly(value, QK_QSTR___get__) || has_attr_quietly(value, QK_QSTR___set__) ||
        has_attr_quietly(value, QK_QSTR___delete__);
}

// A function written in Python (not a built-in one): its type binds self and is no native function.
bool is_plain_function(qk_obj_t o) {
    const qk_obj_type_t *t = qk_obj_get_type(o);
    return (t->flags & (TYPE_FLAG_BINDS_SELF | TYPE_FLAG_BUILTIN_FUNCTION)) == TYPE_FLAG_BINDS_SELF;
}

// Lookups through a chain of classes miss in most dictionaries they pass. In a dictionary with
// free slots a miss ends at the first empty slot instead of probing every entry, so the class
// dictionary is spread out to about twice its entries.
void spread_out(qk_map_t *map) {
    if (map->is_ordered || map->is_fixed || map->alloc >= 2 * (size_t)map->used + 1) {
        return;
    }
    qk_map_t bigger;
    qk_map_init(&bigger, qk_map_next_size(2 * (size_t)map->used + 1));
    for (size_t i = 0; i < map->alloc; i++) {
        if (qk_map_slot_is_filled(map, i)) {
            qk_map_lookup(&bigger, map->table[i].key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = map->table[i].value;
        }
    }
    qk_map_deinit(map);
    *map = bigger;
}

} // namespace

qk_obj_t qk_obj_new_type(qstr name, qk_obj_t bases_tuple, qk_obj_t locals_dict) {
    if (!qk_obj_is_tuple_exact(bases_tuple) || !qk_obj_is_dict_exact(locals_dict)) {
        qk_raise_TypeError(nullptr);
    }
    size_t n_bases;
    qk_obj_t *bases;
    qk_obj_tuple_get(bases_tuple, &n_bases, &bases);
    uint16_t flags = user_class_flags;
    for (size_t i = 0; i < n_bases; i++) {
        if (!is_type_object(bases[i])) {
            qk_raise_TypeError(nullptr);
        }
        const qk_obj_type_t *b = as_type(bases[i]);
        if (!QK_OBJ_TYPE_HAS_SLOT(b, make_new)) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("type '%q' isn't an acceptable base type"), (qstr)b->name);
        }
        flags |= b->flags & TYPE_FLAG_SPECIAL_ACCESSORS;
    }

    qk_obj_type_t *o = (qk_obj_type_t *)qk_obj_malloc_helper(QK_CLASS_RECORD_SIZE, &qk_type_type);
    // the record may sit where a collected class was: what was cached for that one must not apply
    qk_obj_class_changed();
    o->name = (uint16_t)name;
    QK_OBJ_TYPE_SET_SLOT(o, make_new, qk_obj_instance_make_new, 1);
    QK_OBJ_TYPE_SET_SLOT(o, print, qk_obj_instance_print, 2);
    QK_OBJ_TYPE_SET_SLOT(o, call, qk_obj_instance_call, 3);
    QK_OBJ_TYPE_SET_SLOT(o, unary_op, qk_obj_instance_unary_op, 4);
    QK_OBJ_TYPE_SET_SLOT(o, binary_op, qk_obj_instance_binary_op, 5);
    QK_OBJ_TYPE_SET_SLOT(o, attr, qk_obj_instance_attr, 6);
    QK_OBJ_TYPE_SET_SLOT(o, subscr, qk_obj_instance_subscr, 7);
    QK_OBJ_TYPE_SET_SLOT(o, iter, qk_obj_instance_getiter, 8);
    QK_OBJ_TYPE_SET_SLOT(o, buffer, qk_obj_instance_get_buffer, 9);
    QK_OBJ_TYPE_SET_SLOT(o, locals_dict, (qk_obj_dict_t *)QK_OBJ_TO_PTR(locals_dict), 10);
    if (n_bases == 1) {
        QK_OBJ_TYPE_SET_SLOT(o, parent, QK_OBJ_TO_PTR(bases[0]), 11);
    } else if (n_bases > 1) {
        QK_OBJ_TYPE_SET_SLOT(o, parent, QK_OBJ_TO_PTR(bases_tuple), 11);
    }
    if (n_bases > 0 && QK_OBJ_TYPE_HAS_SLOT(as_type(bases[0]), protocol)) {
        QK_OBJ_TYPE_SET_SLOT(o, protocol, QK_OBJ_TYPE_GET_SLOT(as_type(bases[0]), protocol), 12);
    }

    // Entries that need the slow attribute paths; entries with __set_name__ are called below.
    qk_map_t *map = qk_obj_dict_get_map(locals_dict);
    spread_out(map);
    size_t n_set_name = 0;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!qk_map_slot_is_filled(map, i)) {
            continue;
        }
        if (!(flags & TYPE_FLAG_SPECIAL_ACCESSORS) && is_special_accessor(map->table[i].key, map->table[i].value)) {
            flags |= TYPE_FLAG_SPECIAL_ACCESSORS;
        }
        if (qk_obj_is_instance_of_user_class(map->table[i].value) &&
            has_attr_quietly(map->table[i].value, QK_QSTR___set_name__)) {
            n_set_name += 1;
        }
    }
    o->flags = flags;

    const qk_obj_type_t *native = nullptr;
    size_t n_native = 0;
    find_native_bases(o, &native, &n_native);
    if (n_native > 1) {
        qk_raise_TypeError(QK_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }
    for (size_t i = 0; i < n_bases; i++) {
        qk_obj_type_t *b = (qk_obj_type_t *)QK_OBJ_TO_PTR(bases[i]);
        if (qk_obj_type_is_user_class(b)) {
            b->flags |= TYPE_FLAG_HAS_SUBCLASS;
        }
    }

    // __new__ written as a plain function is a static method.
    qk_map_elem_t *elem = qk_map_lookup(map, QK_OBJ_NEW_QSTR(QK_QSTR___new__), QK_MAP_LOOKUP);
    if (elem != nullptr && is_plain_function(elem->value)) {
        qk_rom_obj_static_class_method_t *sm = qk_obj_malloc(qk_rom_obj_static_class_method_t, &qk_type_staticmethod);
        sm->fun = elem->value;
        elem->value = QK_OBJ_FROM_PTR(sm);
    }

    // __set_name__(class, key) in dictionary order. The entries are gathered first: a call may
    // change the dictionary.
    if (n_set_name > 0) {
        qk_obj_t *pending = (qk_obj_t *)m_malloc(2 * n_set_name * sizeof(qk_obj_t));
        size_t k = 0;
        for (size_t i = 0; i < map->alloc && k < n_set_name; i++) {
            if (qk_map_slot_is_filled(map, i) && qk_obj_is_instance_of_user_class(map->table[i].value) &&
                has_attr_quietly(map->table[i].value, QK_QSTR___set_name__)) {
                pending[2 * k] = map->table[i].value;
                pending[2 * k + 1] = map->table[i].key;
                k += 1;
            }
        }
        for (size_t i = 0; i < k; i++) {
            qk_obj_t dest[4];
            qk_load_method(pending[2 * i], QK_QSTR___set_name__, dest);
            dest[2] = QK_OBJ_FROM_PTR(o);
            dest[3] = pending[2 * i + 1];
            qk_call_method_n_kw(2, 0, dest);
        }
        m_free(pending);
    }
    return QK_OBJ_FROM_PTR(o);
}

// ---- The slots of `type` ----

namespace {

void type_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_printf(print, "<class '%q'>", (qstr)as_type(self_in)->name);
}

// type(x) is the type of x; type(name, bases, dict) makes a class.
qk_obj_t type_make_new(const qk_obj_type_t *type_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type_in;
    if (n_kw == 0 && n_args == 1) {
        return QK_OBJ_FROM_PTR((void *)qk_obj_get_type(args[0]));
    }
    if (n_kw != 0 || n_args != 3) {
        qk_raise_TypeError(QK_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    // the class gets a dictionary of its own: later changes to the caller's one don't reach it
    qk_obj_t dict = qk_obj_is_dict_exact(args[2]) ? qk_obj_dict_copy(args[2]) : args[2];
    return qk_obj_new_type(qk_obj_str_get_qstr(args[0]), args[1], dict);
}

} // namespace

qk_obj_t qk_obj_type_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    const qk_obj_type_t *self = as_type(self_in);
    if (!QK_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't create '%q' instances"), (qstr)self->name);
    }
    return QK_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

void qk_obj_type_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    qk_obj_type_t *self = (qk_obj_type_t *)QK_OBJ_TO_PTR(self_in);
    if (dest[0] == QK_OBJ_NULL) {
        // load
        if (attr == QK_QSTR___name__) {
            dest[0] = QK_OBJ_NEW_QSTR(self->name);
        } else if (attr == QK_QSTR___bases__) {
            size_t n;
            qk_obj_t *bases, one;
            get_bases(self, &n, &bases, &one);
            if (self == &qk_type_object) {
                dest[0] = qk_const_empty_tuple;
            } else if (n == 0) {
                qk_obj_t obj = QK_OBJ_FROM_PTR((void *)&qk_type_object);
                dest[0] = qk_obj_new_tuple(1, &obj);
            } else {
                dest[0] = qk_obj_new_tuple(n, bases);
            }
        } else if (attr == QK_QSTR___dict__) {
            qk_obj_t d = QK_OBJ_TYPE_HAS_SLOT(self, locals_dict)
                ? qk_obj_dict_copy(QK_OBJ_FROM_PTR(QK_OBJ_TYPE_GET_SLOT(self, locals_dict)))
                : qk_obj_new_dict(0);
            qk_obj_dict_get_map(d)->is_fixed = 1;
            dest[0] = d;
        } else {
            qk_class_lookup_data_t lookup = {nullptr, attr, 0, dest, true};
            qk_obj_class_lookup(&lookup, self);
            if (dest[1] != QK_OBJ_NULL) {
                // a class method binds to the class it was asked of, not to the base defining it
                dest[1] = self_in;
            } else if (dest[0] == QK_OBJ_NULL) {
                // what every class has from `object` (A.__init__, A.__new__ ...)
                qk_obj_object_lookup(QK_OBJ_NULL, attr, dest);
            }
        }
        return;
    }
    // store or delete: into the class dictionary, unless it is read-only
    if (!QK_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    qk_map_t *map = &QK_OBJ_TYPE_GET_SLOT(self, locals_dict)->map;
    if (map->is_fixed) {
        return;
    }
    qk_obj_t value = dest[1];
    qk_obj_class_changed();
    if (value == QK_OBJ_NULL) {
        if (qk_map_lookup(map, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = QK_OBJ_NULL;
        }
        return;
    }
    if (!(self->flags & TYPE_FLAG_SPECIAL_ACCESSORS) && is_special_accessor(QK_OBJ_NEW_QSTR(attr), value)) {
        if (self->flags & TYPE_FLAG_HAS_SUBCLASS) {
            qk_raise_AttributeError(QK_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        self->flags |= TYPE_FLAG_SPECIAL_ACCESSORS;
    }
    qk_map_lookup(map, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = QK_OBJ_NULL;
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_type, QK_QSTR_type, 0,
    make_new, type_make_new,
    print, type_print,
    call, qk_obj_type_call,
    attr, qk_obj_type_attr);

// ---- Subclass tests ----

bool qk_obj_is_subclass_fast(qk_const_obj_t object, qk_const_obj_t classinfo) {
    if (!is_type_object(object)) {
        return false;
    }
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        const qk_obj_type_t *self = (const qk_obj_type_t *)object;
        if (!QK_OBJ_TYPE_HAS_SLOT(self, parent)) {
            return false;
        }
        const void *parent = QK_OBJ_TYPE_GET_SLOT(self, parent);
        if (parent == nullptr) {
            return false;
        }
        if (((const qk_obj_base_t *)parent)->type == &qk_type_tuple) {
            // several bases: each is searched depth first; the last one continues the loop
            const qk_obj_tuple_t *bases = (const qk_obj_tuple_t *)parent;
            if (bases->len == 0) {
                return false;
            }
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (qk_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            object = bases->items[bases->len - 1];
        } else {
            object = parent;
        }
    }
}

namespace {

// cls against a class or a (possibly nested) tuple of classes; `object` matches every class.
bool class_matches(const qk_obj_type_t *cls, qk_obj_t classinfo) {
    if (qk_obj_is_tuple_exact(classinfo)) {
        size_t n;
        qk_obj_t *items;
        qk_obj_tuple_get(classinfo, &n, &items);
        for (size_t i = 0; i < n; i++) {
            if (class_matches(cls, items[i])) {
                return true;
            }
        }
        return false;
    }
    if (!is_type_object(classinfo)) {
        qk_raise_TypeError(QK_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    return as_type(classinfo) == &qk_type_object || qk_obj_is_subclass_fast(cls, classinfo);
}

} // namespace

bool qk_obj_isinstance(qk_obj_t obj, qk_obj_t classinfo) {
    return class_matches(qk_obj_get_type(obj), classinfo);
}

bool qk_obj_issubclass(qk_obj_t cls, qk_obj_t classinfo) {
    if (!is_type_object(cls)) {
        qk_raise_TypeError(QK_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return class_matches(as_type(cls), classinfo);
}
