// A minimal class layer (see py/objtype_minimal.h): class creation, lookup through the bases,
// instances and their special-method slots, native bases, super(), property, isinstance/issubclass.
//
// Lookup through the classes is depth first, left to right. A lookup made for a slot (slot_offset
// set) stops at the first native class that implements that slot and answers OBJ_SENTINEL: the
// operation then goes to the instance's native part (subobj[0]) through that class's own slot.
#include "py/objtype_minimal.h"

#include <assert.h>
#include <string.h>

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objfunbc.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// ---- Helpers ----

inline bool is_type_object(qk_obj_t o) {
    // Only objects whose type is exactly `type` count as classes here. This check guards class
    // bases, the first argument to super() and both arguments of issubclass.
    return qk_obj_is_exact_type(o, &qk_type_type);
}

// There is no check here, so callers must first establish that `o` is a class, for example with
// is_type_object or because it came from a parent slot.
inline const qk_obj_type_t *as_type(qk_obj_t o) {
    return (const qk_obj_type_t *)QK_OBJ_TO_PTR(o);
}

// The parent slot as a list: *n bases in *items (a single base is returned through one_base).
void get_bases(const qk_obj_type_t *type, size_t *n, qk_obj_t **items, qk_obj_t *one_base) {
    *n = 0;
    *items = nullptr;
    // A class without a parent slot, or with a null parent, reports zero bases and leaves `*items`
    // null.
    if (!QK_OBJ_TYPE_HAS_SLOT(type, parent)) {
        return;
    }
    const void *parent = QK_OBJ_TYPE_GET_SLOT(type, parent);
    if (parent == nullptr) {
        return;
    }
    // A tuple in the parent slot means several bases. qk_obj_new_type stores a tuple only when
    // there is more than one base, and stores a single base directly.
    if (((const qk_obj_base_t *)parent)->type == &qk_type_tuple) {
        qk_obj_tuple_get(QK_OBJ_FROM_PTR((void *)parent), n, items);
        return;
    }
    *one_base = QK_OBJ_FROM_PTR((void *)parent);
    *n = 1;
    *items = one_base;
}

// The native class (other than object) somewhere in the base tree, or null; *count says how many
// different ones were found.
void find_native_base(const qk_obj_type_t *type, const qk_obj_type_t **found, size_t *count) {
    // A native class ends the descent. It is counted unless it is object or the same class already
    // held in `*found`. For example, with `class A(list)`, `class B(list)` and `class C(A, B)`,
    // list is reached twice but counted once.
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
    // User classes are searched through every base, depth first, so a native class at any depth is
    // found.
    for (size_t i = 0; i < n; i++) {
        find_native_base(as_type(bases[i]), found, count);
    }
}

// The count is discarded here. The returned class is the last distinct one found, and null means
// the instance needs no native part.
const qk_obj_type_t *native_base_of(const qk_obj_type_t *type) {
    const qk_obj_type_t *found = nullptr;
    size_t count = 0;
    find_native_base(type, &found, &count);
    return found;
}

// ---- Lookup through the classes ----

typedef struct _class_lookup_data_t {
    // When this is non-null, found functions are bound to this instance and its native part may be
    // asked for the attribute.
    qk_obj_instance_t *obj; // null for a lookup on the class itself
    qstr attr;
    // When this is non-zero, any native class whose slot byte at this offset is non-zero ends the
    // lookup with OBJ_SENTINEL instead of a member.
    size_t slot_offset;     // 0, or the offset of a slot-index byte in the type record
    // This points to at least two entries: the found member or method in `dest[0]`, and its bound
    // self in `dest[1]`. `dest[0]` must be null on entry and stays null when nothing is found.
    qk_obj_t *dest;
    // This is set for a lookup on the class itself, where members are converted with a null self
    // instead of the instance.
    bool is_type;
} class_lookup_data_t;

// This walks the class tree depth first, left to right. It recurses into every base but the last
// and continues the loop with the last one, so a chain of single bases uses no extra stack. It
// returns as soon as `dest[0]` becomes non-null.
void class_lookup(class_lookup_data_t *lookup, const qk_obj_type_t *type) {
    assert(lookup->dest[0] == QK_OBJ_NULL);
    for (;;) {
        // Only native classes can answer for a slot. User classes always carry the instance_*
        // slots, so testing them would stop every lookup at the first user class.
        if (lookup->slot_offset != 0 && !qk_obj_type_is_user_class(type)) {
            uint8_t slot_index = *((const uint8_t *)type + lookup->slot_offset);
            // For the iter slot the flags decide as well. Any iter kind other than
            // TYPE_FLAG_ITER_IS_GETITER counts as implemented even when the slot byte is 0.
            bool iter_kind = lookup->slot_offset == QK_OBJ_TYPE_OFFSETOF_SLOT(iter)
                             && (type->flags & TYPE_FLAG_ITER_MASK) != TYPE_FLAG_ITER_IS_GETITER;
            if (slot_index != 0 || iter_kind) {
                lookup->dest[0] = QK_OBJ_SENTINEL;
                return;
            }
        }
        if (QK_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            qk_map_t *map = &QK_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
            qk_map_elem_t *elem = qk_map_lookup(map, QK_OBJ_NEW_QSTR(lookup->attr), QK_MAP_LOOKUP);
            if (elem != nullptr) {
                // On a class lookup, the member is converted without an instance. On an instance
                // lookup, a property is returned unconverted so that the callers can run its
                // getter, setter or deleter themselves.
                if (lookup->is_type) {
                    qk_convert_member_lookup(QK_OBJ_NULL, type, elem->value, lookup->dest);
                } else if (qk_obj_is_exact_type(elem->value, &qk_type_property)) {
                    lookup->dest[0] = elem->value;
                } else {
                    qk_convert_member_lookup(QK_OBJ_FROM_PTR(lookup->obj), type, elem->value, lookup->dest);
                }
                return;
            }
        }
        // For an instance that has a native part, a native class in the chain also asks that
        // native part (`subobj[0]`) for the attribute. It does this only when the native part's
        // type is this class or one of its subclasses.
        if (lookup->obj != nullptr && !lookup->is_type && !qk_obj_type_is_user_class(type) && type != &qk_type_object
            && native_base_of(lookup->obj->base.type) != nullptr) {
            qk_obj_t sub = lookup->obj->subobj[0];
            if (qk_obj_get_type(sub) == type || qk_obj_is_subclass_fast(qk_obj_get_type(sub), type)) {
                // When the native part does not have the attribute, `dest[0]` stays null and the
                // walk goes on to this class's bases.
                qk_load_method_maybe(sub, lookup->attr, lookup->dest);
                if (lookup->dest[0] != QK_OBJ_NULL) {
                    return;
                }
            }
        }
        // Object ends the walk. Its own dictionary has already been checked above.
        if (type == &qk_type_object) {
            return;
        }
        size_t n;
        qk_obj_t *bases, one;
        get_bases(type, &n, &bases, &one);
        if (n == 0) {
            return;
        }
        // Object is skipped among the earlier bases, so in `class C(A, object, B)` B is still
        // searched. Object is then reached only at the tail of some chain.
        for (size_t i = 0; i + 1 < n; i++) {
            if (as_type(bases[i]) == &qk_type_object) {
                continue;
            }
            class_lookup(lookup, as_type(bases[i]));
            if (lookup->dest[0] != QK_OBJ_NULL) {
                return;
            }
        }
        type = as_type(bases[n - 1]);
    }
}

// A method of the instance's class for a special operation: (method, self) in dest, OBJ_SENTINEL in
// dest[0] when the native part implements it, null when nobody does.
void instance_lookup(qk_obj_instance_t *self, qstr attr, size_t slot_offset, qk_obj_t *dest) {
    // Both entries are cleared because class_lookup asserts that `dest[0]` is null. Callers then
    // test `dest[0]` for null, OBJ_SENTINEL or a bound method.
    dest[0] = QK_OBJ_NULL;
    dest[1] = QK_OBJ_NULL;
    class_lookup_data_t lookup = {self, attr, slot_offset, dest, false};
    class_lookup(&lookup, self->base.type);
}

// ---- The native-base marker ----

// Held in subobj[0] until the native part is built; calling it (super().__init__(...)) builds it.
qk_obj_t native_base_init_wrapper(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    // `args[0]` is the instance that super() bound. The native class is found again from the
    // instance's class rather than being stored anywhere.
    qk_obj_instance_t *self = (qk_obj_instance_t *)QK_OBJ_TO_PTR(args[0]);
    const qk_obj_type_t *native_base = native_base_of(self->base.type);
    size_t n_kw = kw_args == nullptr ? 0 : kw_args->used;
    // The positional arguments after self go to the native constructor. Its result replaces the
    // marker, so native_part_pending turns false and instance_make_new will not build the native
    // part a second time.
    self->subobj[0] = QK_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, n_kw, args + 1);
    return qk_const_none;
}
// This needs at least one positional argument (self) and accepts keywords.
QK_DEFINE_CONST_FUN_OBJ_KW(native_base_init_wrapper_obj, 1, native_base_init_wrapper);

// This is true only while `subobj[0]` still holds the marker object itself, which happens between
// new_instance and the native part being built.
inline bool native_part_pending(qk_obj_instance_t *self) {
    return self->subobj[0] == QK_OBJ_FROM_PTR((void *)&native_base_init_wrapper_obj);
}

// object.__init__ for classes that call super().__init__() without a native base.
qk_obj_t object_init(size_t n_args, const qk_obj_t *args) {
    // All arguments are ignored and None is returned, so `super().__init__()` in a class without a
    // native base is a no-op.
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_VAR(object_init_obj, 1, object_init);

// ---- Instances: construction ----

qk_obj_instance_t *new_instance(const qk_obj_type_t *cls, const qk_obj_type_t *native_base) {
    // The instance's trailing `subobj` array gets one entry only when a native base exists.
    // Instances without one never touch `subobj`.
    size_t n_sub = native_base != nullptr ? 1 : 0;
    qk_obj_instance_t *o = (qk_obj_instance_t *)qk_obj_malloc_helper(
        sizeof(qk_obj_instance_t) + n_sub * sizeof(qk_obj_t), cls);
    // The instance's own attribute map starts empty. instance_attr_load consults this map before
    // the classes.
    qk_map_init(&o->members, 0);
    if (native_base != nullptr) {
        o->subobj[0] = QK_OBJ_FROM_PTR((void *)&native_base_init_wrapper_obj);
    }
    return o;
}

// The steps are: allocate the instance, run a user `__init__` if one exists, then build the native
// part from the call's arguments if `__init__` did not build it through `super().__init__()`.
qk_obj_t instance_make_new(const qk_obj_type_t *cls, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    const qk_obj_type_t *native_base = native_base_of(cls);
    qk_obj_instance_t *o = new_instance(cls, native_base);
    qk_obj_t self = QK_OBJ_FROM_PTR(o);

    qk_obj_t init[2];
    // A slot offset of 0 means no native class can stop this lookup with OBJ_SENTINEL. Only
    // methods written in Python or found in dictionaries are run as `__init__`.
    instance_lookup(o, QK_QSTR___init__, 0, init);
    if (init[0] != QK_OBJ_NULL && init[0] != QK_OBJ_SENTINEL) {
        // The instance is passed as self ahead of the call's positional and keyword arguments.
        qk_obj_t ret = qk_call_method_self_n_kw(init[0], self, n_args, n_kw, args);
        if (ret != qk_const_none) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("__init__() should return None, not '%s'"), qk_obj_get_type_str(ret));
        }
    } else if (native_base == nullptr && (n_args != 0 || n_kw != 0)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function takes %d positional arguments but %d were given"), 0,
            (int)n_args);
    }
    if (native_base != nullptr && native_part_pending(o)) {
        // __init__ didn't build the native part: build it from the call's arguments
        o->subobj[0] = QK_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return self;
}

// ---- Instances: attributes ----

bool name_skips_getattr(qstr attr) {
    // Looking up these hook names never falls back to a user `__getattr__`. This keeps, for
    // example, the `__setattr__` lookup from calling `__getattr__`.
    return attr == QK_QSTR___getattr__ || attr == QK_QSTR___get__ || attr == QK_QSTR___set__
           || attr == QK_QSTR___delete__ || attr == QK_QSTR___delattr__ || attr == QK_QSTR___set_name__
           || attr == QK_QSTR___setattr__;
}

// The search order is: the instance's own members, then `__dict__`, then the classes (where
// properties run their getter), and last a user `__getattr__`. An entry in the members map
// therefore hides a class property of the same name.
void instance_attr_load(qk_obj_instance_t *self, qstr attr, qk_obj_t *dest) {
    qk_map_elem_t *elem = qk_map_lookup(&self->members, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == QK_QSTR___dict__) {
        // `__dict__` is a new dict filled from the members map, so storing into it does not change
        // the instance.
        qk_obj_t d = qk_obj_new_dict(self->members.used);
        // Map slots run over `alloc` entries and include empty ones, so only filled slots are
        // copied.
        for (size_t i = 0; i < self->members.alloc; i++) {
            if (qk_map_slot_is_filled(&self->members, i)) {
                qk_obj_dict_store(d, self->members.table[i].key, self->members.table[i].value);
            }
        }
        dest[0] = d;
        return;
    }
    class_lookup_data_t lookup = {self, attr, 0, dest, false};
    class_lookup(&lookup, self->base.type);
    qk_obj_t member = dest[0];
    if (member != QK_OBJ_NULL) {
        // A property found in the classes is replaced by its getter's result. A property whose
        // getter is None raises AttributeError.
        if (qk_obj_is_exact_type(member, &qk_type_property)) {
            qk_obj_t getter = ((qk_obj_property_t *)QK_OBJ_TO_PTR(member))->proxy[0];
            if (getter == qk_const_none) {
                qk_raise_AttributeError(QK_ERROR_TEXT("unreadable attribute"));
            }
            qk_obj_t me = QK_OBJ_FROM_PTR(self);
            dest[0] = qk_call_function_n_kw(getter, 1, 0, &me);
        }
        return;
    }
    if (!name_skips_getattr(attr)) {
        // The three entries hold the method, self and the attribute name, which is passed as the
        // single argument.
        qk_obj_t getattr[3];
        instance_lookup(self, QK_QSTR___getattr__, 0, getattr);
        if (getattr[0] != QK_OBJ_NULL && getattr[0] != QK_OBJ_SENTINEL) {
            getattr[2] = QK_OBJ_NEW_QSTR(attr);
            dest[0] = qk_call_method_n_kw(1, 0, getattr);
            // The result is a plain value, so `dest[1]` is cleared and the caller does not treat
            // it as a bound method.
            dest[1] = QK_OBJ_NULL;
        }
    }
}

// Null in `dest[0]` means load. Otherwise `dest[1]` holds the value to store, or null to delete.
// Success is reported by setting `dest[0]` to null, and a `dest[0]` left unchanged tells the
// caller the operation failed.
void instance_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    qk_obj_instance_t *self = (qk_obj_instance_t *)QK_OBJ_TO_PTR(self_in);
    if (dest[0] == QK_OBJ_NULL) {
        instance_attr_load(self, attr, dest);
        return;
    }
    qk_obj_t value = dest[1];
    // Properties, `__setattr__` and `__delattr__` are searched for only when the class or one of
    // its bases was flagged at creation or later through qk_obj_type_attr. Other classes go
    // straight to the members map.
    if (self->base.type->flags & TYPE_FLAG_SPECIAL_ACCESSORS) {
        qk_obj_t member[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
        class_lookup_data_t lookup = {self, attr, 0, member, false};
        class_lookup(&lookup, self->base.type);
        if (qk_obj_is_exact_type(member[0], &qk_type_property)) {
            const qk_obj_t *proxy = ((qk_obj_property_t *)QK_OBJ_TO_PTR(member[0]))->proxy;
            // `proxy[1]` is the setter and `proxy[2]` the deleter. When the needed one is None,
            // `dest[0]` is left set, so the store or delete fails. The members map is never
            // touched for a property name.
            qk_obj_t fun = value != QK_OBJ_NULL ? proxy[1] : proxy[2];
            if (fun != qk_const_none) {
                qk_obj_t args[2] = {self_in, value};
                qk_call_function_n_kw(fun, value != QK_OBJ_NULL ? 2 : 1, 0, args);
                dest[0] = QK_OBJ_NULL;
            }
            return;
        }
        qk_obj_t hook[4];
        // The hook receives the name, and for a store also the value. For delete only one argument
        // is passed, so `hook[3]` is not used.
        instance_lookup(self, value != QK_OBJ_NULL ? QK_QSTR___setattr__ : QK_QSTR___delattr__, 0, hook);
        if (hook[0] != QK_OBJ_NULL && hook[0] != QK_OBJ_SENTINEL) {
            hook[2] = QK_OBJ_NEW_QSTR(attr);
            hook[3] = value;
            qk_call_method_n_kw(value != QK_OBJ_NULL ? 2 : 1, 0, hook);
            dest[0] = QK_OBJ_NULL;
            return;
        }
    }
    // Deleting a name that is not in the members map leaves `dest[0]` set, and the caller reports
    // the failure.
    if (value != QK_OBJ_NULL) {
        qk_map_lookup(&self->members, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        dest[0] = QK_OBJ_NULL;
    } else if (qk_map_lookup(&self->members, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
        dest[0] = QK_OBJ_NULL;
    }
}

// ---- Instances: special methods ----

void instance_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    qk_obj_instance_t *self = (qk_obj_instance_t *)QK_OBJ_TO_PTR(self_in);
    // The subclass bit is removed only to choose between `__str__` and `__repr__`. The original
    // kind is still passed on when the native part prints.
    qk_print_kind_t k = kind & ~PRINT_EXC_SUBCLASS;
    qk_obj_t dest[2];
    qstr meth = (k == PRINT_STR || k == PRINT_EXC) ? QK_QSTR___str__ : QK_QSTR___repr__;
    // The print slot offset lets a native base with its own print slot answer OBJ_SENTINEL, and
    // printing then goes to the native part.
    instance_lookup(self, meth, QK_OBJ_TYPE_OFFSETOF_SLOT(print), dest);
    if (dest[0] == QK_OBJ_NULL && meth == QK_QSTR___str__) {
        meth = QK_QSTR___repr__;
        instance_lookup(self, meth, QK_OBJ_TYPE_OFFSETOF_SLOT(print), dest);
    }
    if (dest[0] == QK_OBJ_SENTINEL) {
        qk_obj_t sub = self->subobj[0];
        // An instance whose native part is an exception prints the user class name (except for
        // str()) and then lets the exception printer add its text with PRINT_EXC_SUBCLASS set.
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
        // In a traceback, an exception instance prints as "Name: text". If `__str__` returns "" it
        // prints only "Name". A result without a length still gets the ": text" part.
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
    // Without any `__str__` or `__repr__`, the class name and the instance's address are printed.
    qk_printf(print, "<%q object at %p>", (qstr)self->base.type->name, self_in);
}

qk_obj_t instance_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_instance_t *self = (qk_obj_instance_t *)QK_OBJ_TO_PTR(self_in);
    // An empty qstr in the table means the operation has no special method, and returning null
    // reports it as unsupported.
    qstr name = qk_unary_op_method_name[op];
    if (name == QK_QSTR_) {
        return QK_OBJ_NULL;
    }
    qk_obj_t dest[2];
    instance_lookup(self, name, QK_OBJ_TYPE_OFFSETOF_SLOT(unary_op), dest);
    if (dest[0] == QK_OBJ_SENTINEL) {
        return qk_unary_op(op, self->subobj[0]);
    }
    if (dest[0] != QK_OBJ_NULL) {
        qk_obj_t r = qk_call_method_n_kw(0, 0, dest);
        if (op == QK_UNARY_OP_HASH) {
            // A user `__hash__` result is truncated to a native integer and then boxed as a small
            // int.
            return QK_OBJ_NEW_SMALL_INT(qk_obj_get_int_truncated(r));
        }
        // For QK_UNARY_OP_INT_MAYBE a user method must return an int, otherwise TypeError is
        // raised.
        if (op == QK_UNARY_OP_INT_MAYBE && !qk_obj_is_int(r)) {
            qk_raise_TypeError(nullptr);
        }
        return r;
    }
    // Without `__hash__`, the instance hashes by its address unless its class defines `__eq__`. In
    // that case null marks the instance as unhashable.
    if (op == QK_UNARY_OP_HASH) {
        // A class that defines __eq__ without __hash__ has unhashable instances.
        qk_obj_t eq[2];
        instance_lookup(self, QK_QSTR___eq__, 0, eq);
        if (eq[0] != QK_OBJ_NULL && eq[0] != QK_OBJ_SENTINEL) {
            return QK_OBJ_NULL;
        }
        return QK_OBJ_NEW_SMALL_INT((qk_uint_t)(uintptr_t)self_in);
    }
    return QK_OBJ_NULL;
}

qk_obj_t instance_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs) {
    qk_obj_instance_t *self = (qk_obj_instance_t *)QK_OBJ_TO_PTR(lhs);
    qstr name = qk_binary_op_method_name[op];
    if (name == QK_QSTR_) {
        return QK_OBJ_NULL;
    }
    qk_obj_t dest[3];
    // On OBJ_SENTINEL the native part takes the operation, with the same right operand.
    instance_lookup(self, name, QK_OBJ_TYPE_OFFSETOF_SLOT(binary_op), dest);
    if (dest[0] == QK_OBJ_SENTINEL) {
        return qk_binary_op(op, self->subobj[0], rhs);
    }
    if (dest[0] == QK_OBJ_NULL) {
        return QK_OBJ_NULL;
    }
    dest[2] = rhs;
    qk_obj_t r = qk_call_method_n_kw(1, 0, dest);
    // NotImplemented from the user method becomes null, so the runtime treats the operation as
    // unsupported by the left operand.
    if (r == qk_const_notimplemented) {
        return QK_OBJ_NULL;
    }
    // Whatever `__contains__` returns is turned into a bool by its truth value.
    if (op == QK_BINARY_OP_CONTAINS) {
        return qk_obj_new_bool(qk_obj_is_true(r));
    }
    return r;
}

qk_obj_t instance_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_obj_instance_t *self = (qk_obj_instance_t *)QK_OBJ_TO_PTR(self_in);
    qk_obj_t dest[2];
    // On OBJ_SENTINEL the native part is called with exactly the arguments given to the instance.
    instance_lookup(self, QK_QSTR___call__, QK_OBJ_TYPE_OFFSETOF_SLOT(call), dest);
    if (dest[0] == QK_OBJ_SENTINEL) {
        return qk_call_function_n_kw(self->subobj[0], n_args, n_kw, args);
    }
    if (dest[0] == QK_OBJ_NULL) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object isn't callable"), (qstr)self->base.type->name);
    }
    return qk_call_method_self_n_kw(dest[0], self_in, n_args, n_kw, args);
}

qk_obj_t instance_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    qk_obj_instance_t *self = (qk_obj_instance_t *)QK_OBJ_TO_PTR(self_in);
    // OBJ_SENTINEL as the value means load, null means delete, and anything else means store.
    qstr name = value == QK_OBJ_SENTINEL ? QK_QSTR___getitem__
                : value == QK_OBJ_NULL   ? QK_QSTR___delitem__
                                         : QK_QSTR___setitem__;
    qk_obj_t dest[4];
    instance_lookup(self, name, QK_OBJ_TYPE_OFFSETOF_SLOT(subscr), dest);
    if (dest[0] == QK_OBJ_SENTINEL) {
        return qk_obj_subscr(self->subobj[0], index, value);
    }
    // Null reports the subscript as unsupported and leaves the error to the caller.
    if (dest[0] == QK_OBJ_NULL) {
        return QK_OBJ_NULL;
    }
    dest[2] = index;
    // A store passes both index and value and yields None. A delete passes only the index and also
    // yields None. A load yields the method's result.
    if (name == QK_QSTR___setitem__) {
        dest[3] = value;
        qk_call_method_n_kw(2, 0, dest);
        return qk_const_none;
    }
    qk_obj_t r = qk_call_method_n_kw(1, 0, dest);
    return name == QK_QSTR___getitem__ ? r : qk_const_none;
}

} // namespace

// This works like the other instance slots: OBJ_SENTINEL hands iteration to the native part
// together with the runtime's iter buffer. A user `__iter__` result is returned as the iterator
// without any check.
qk_obj_t qk_obj_instance_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    qk_obj_instance_t *self = (qk_obj_instance_t *)QK_OBJ_TO_PTR(self_in);
    qk_obj_t dest[2];
    instance_lookup(self, QK_QSTR___iter__, QK_OBJ_TYPE_OFFSETOF_SLOT(iter), dest);
    if (dest[0] == QK_OBJ_SENTINEL) {
        return qk_getiter(self->subobj[0], iter_buf);
    }
    if (dest[0] == QK_OBJ_NULL) {
        return QK_OBJ_NULL; // the runtime tries __getitem__ next
    }
    return qk_call_method_n_kw(0, 0, dest);
}

// ---- Classes ----

namespace {

// Every class made by qk_obj_new_type starts with these flags. Bases and dictionary entries can
// only add TYPE_FLAG_SPECIAL_ACCESSORS.
const uint16_t user_class_flags =
    TYPE_FLAG_USER_CLASS | TYPE_FLAG_EQ_IRREFLEXIVE | TYPE_FLAG_EQ_ANY_TYPE | TYPE_FLAG_EQ_HAS_NE;

// These entries make attribute stores and deletes take the slow path in instance_attr: a
// `__setattr__` or `__delattr__` key, or any property value.
bool is_special_accessor_entry(qk_obj_t key, qk_obj_t value) {
    return key == QK_OBJ_NEW_QSTR(QK_QSTR___setattr__) || key == QK_OBJ_NEW_QSTR(QK_QSTR___delattr__)
           || qk_obj_is_exact_type(value, &qk_type_property);
}

} // namespace

// Both arguments must be an exact tuple and an exact dict, and every base must be a class that can
// make instances. The new class shares the given dict as its locals_dict, so later changes to that
// dict are seen by lookups.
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
        // A base without make_new could not build the native part of an instance, so it is
        // rejected.
        if (!QK_OBJ_TYPE_HAS_SLOT(b, make_new)) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("type '%q' isn't an acceptable base type"), (qstr)b->name);
        }
        flags |= b->flags & TYPE_FLAG_SPECIAL_ACCESSORS;
    }

    qk_obj_type_t *o = (qk_obj_type_t *)qk_obj_malloc_helper(
        sizeof(qk_obj_type_t) + QK_OBJ_TYPE_NUM_SLOTS * sizeof(qk_type_slot_t), &qk_type_type);
    o->name = (uint16_t)name;
    QK_OBJ_TYPE_SET_SLOT(o, make_new, instance_make_new, 1);
    QK_OBJ_TYPE_SET_SLOT(o, print, instance_print, 2);
    QK_OBJ_TYPE_SET_SLOT(o, call, instance_call, 3);
    QK_OBJ_TYPE_SET_SLOT(o, unary_op, instance_unary_op, 4);
    QK_OBJ_TYPE_SET_SLOT(o, binary_op, instance_binary_op, 5);
    QK_OBJ_TYPE_SET_SLOT(o, attr, instance_attr, 6);
    QK_OBJ_TYPE_SET_SLOT(o, subscr, instance_subscr, 7);
    QK_OBJ_TYPE_SET_SLOT(o, iter, qk_obj_instance_getiter, 8);
    // slot 9 (buffer) is not offered by this minimal layer
    QK_OBJ_TYPE_SET_SLOT(o, locals_dict, (qk_obj_dict_t *)QK_OBJ_TO_PTR(locals_dict), 10);
    // With no bases the parent slot is not set. get_bases then reports zero bases and `__bases__`
    // answers `(object,)`.
    if (n_bases == 1) {
        QK_OBJ_TYPE_SET_SLOT(o, parent, QK_OBJ_TO_PTR(bases[0]), 11);
    } else if (n_bases > 1) {
        QK_OBJ_TYPE_SET_SLOT(o, parent, QK_OBJ_TO_PTR(bases_tuple), 11);
    }
    // Only the first base's protocol slot is copied into the new class.
    if (n_bases > 0 && QK_OBJ_TYPE_HAS_SLOT(as_type(bases[0]), protocol)) {
        QK_OBJ_TYPE_SET_SLOT(o, protocol, QK_OBJ_TYPE_GET_SLOT(as_type(bases[0]), protocol), 12);
    }

    qk_map_t *map = qk_obj_dict_get_map(locals_dict);
    // Each filled slot of the class dictionary is checked, so a property or a `__setattr__` or
    // `__delattr__` entry sets TYPE_FLAG_SPECIAL_ACCESSORS.
    for (size_t i = 0; i < map->alloc; i++) {
        if (qk_map_slot_is_filled(map, i) && is_special_accessor_entry(map->table[i].key, map->table[i].value)) {
            flags |= TYPE_FLAG_SPECIAL_ACCESSORS;
        }
    }
    o->flags = flags;

    const qk_obj_type_t *native = nullptr;
    size_t n_native = 0;
    find_native_base(o, &native, &n_native);
    // Two different native classes anywhere in the tree cannot share one native part. `class
    // C(list, dict)` therefore raises, while two bases that both derive from list do not.
    if (n_native > 1) {
        qk_raise_TypeError(QK_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }
    // User bases are marked as subclassed. qk_obj_type_attr then refuses to add special accessors
    // to them later, because their subclasses computed their own flags at creation and would miss
    // the change.
    for (size_t i = 0; i < n_bases; i++) {
        qk_obj_type_t *b = (qk_obj_type_t *)QK_OBJ_TO_PTR(bases[i]);
        if (qk_obj_type_is_user_class(b)) {
            b->flags |= TYPE_FLAG_HAS_SUBCLASS;
        }
    }

    // __new__ written as a plain function is a static method.
    qk_map_elem_t *elem = qk_map_lookup(map, QK_OBJ_NEW_QSTR(QK_QSTR___new__), QK_MAP_LOOKUP);
    // A `__new__` written as a bytecode function is replaced in the dictionary by a staticmethod
    // wrapping it.
    if (elem != nullptr && qk_obj_is_fun_bc(elem->value)) {
        qk_rom_obj_static_class_method_t *sm =
            qk_obj_malloc(qk_rom_obj_static_class_method_t, &qk_type_staticmethod);
        sm->fun = elem->value;
        elem->value = QK_OBJ_FROM_PTR(sm);
    }
    return QK_OBJ_FROM_PTR(o);
}

// Calling a class calls its make_new. A class without one raises TypeError.
qk_obj_t qk_obj_type_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    const qk_obj_type_t *self = as_type(self_in);
    if (!QK_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't create '%q' instances"), (qstr)self->name);
    }
    return QK_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// For a load, `__name__`, `__bases__` and `__dict__` are answered directly, and everything else is
// looked up through the classes with no instance to bind.
void qk_obj_type_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    qk_obj_type_t *self = (qk_obj_type_t *)QK_OBJ_TO_PTR(self_in);
    if (dest[0] == QK_OBJ_NULL) {
        if (attr == QK_QSTR___name__) {
            dest[0] = QK_OBJ_NEW_QSTR(self->name);
            return;
        }
        if (attr == QK_QSTR___bases__) {
            size_t n;
            qk_obj_t *bases, one;
            get_bases(self, &n, &bases, &one);
            // Object reports no bases. Any other class without a parent slot reports `(object,)`.
            if (self == &qk_type_object) {
                dest[0] = qk_const_empty_tuple;
            } else if (n == 0) {
                qk_obj_t obj = QK_OBJ_FROM_PTR((void *)&qk_type_object);
                dest[0] = qk_obj_new_tuple(1, &obj);
            } else {
                dest[0] = qk_obj_new_tuple(n, bases);
            }
            return;
        }
        if (attr == QK_QSTR___dict__) {
            // `__dict__` is a copy of the class dictionary, so writing into it does not change the
            // class.
            dest[0] = QK_OBJ_TYPE_HAS_SLOT(self, locals_dict)
                          ? qk_obj_dict_copy(QK_OBJ_FROM_PTR(QK_OBJ_TYPE_GET_SLOT(self, locals_dict)))
                          : qk_obj_new_dict(0);
            return;
        }
        class_lookup_data_t lookup = {nullptr, attr, 0, dest, true};
        class_lookup(&lookup, self);
        return;
    }
    // store or delete: into a class statement's dictionary
    if (!qk_obj_type_is_user_class(self) || !QK_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    qk_map_t *map = &QK_OBJ_TYPE_GET_SLOT(self, locals_dict)->map;
    qk_obj_t value = dest[1];
    if (value == QK_OBJ_NULL) {
        if (qk_map_lookup(map, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = QK_OBJ_NULL;
        }
        return;
    }
    // Adding the first special accessor sets the flag on this class. If subclasses already exist,
    // AttributeError is raised instead, since their flags were fixed from this class when they
    // were created.
    if (!(self->flags & TYPE_FLAG_SPECIAL_ACCESSORS) && is_special_accessor_entry(QK_OBJ_NEW_QSTR(attr), value)) {
        if (self->flags & TYPE_FLAG_HAS_SUBCLASS) {
            qk_raise_AttributeError(QK_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        self->flags |= TYPE_FLAG_SPECIAL_ACCESSORS;
    }
    qk_map_lookup(map, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = QK_OBJ_NULL;
}

// ---- super() ----

namespace {

// Exactly two positional arguments are accepted, a class and an object, with no keywords.
qk_obj_t super_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    if (n_args != 2 || n_kw != 0) {
        qk_raise_TypeError(QK_ERROR_TEXT("super() can't find self"));
    }
    if (!is_type_object(args[0])) {
        qk_raise_TypeError(QK_ERROR_TEXT("first argument to super() must be type"));
    }
    qk_obj_super_t *o = qk_obj_malloc(qk_obj_super_t, &qk_type_super);
    o->type = args[0];
    o->obj = args[1];
    return QK_OBJ_FROM_PTR(o);
}

// The search starts at the bases of `start`, not at `start` itself, and stops at the first base
// that yields a member. Only instances of user classes are bound through class_lookup's instance
// path.
void super_load(const qk_obj_type_t *start, qk_obj_t obj, qstr attr, qk_obj_t *dest) {
    dest[0] = QK_OBJ_NULL;
    dest[1] = QK_OBJ_NULL;
    qk_obj_instance_t *inst = nullptr;
    if (qk_obj_is_obj(obj) && qk_obj_type_is_user_class(qk_obj_get_type(obj))) {
        inst = (qk_obj_instance_t *)QK_OBJ_TO_PTR(obj);
    }
    size_t n;
    qk_obj_t *bases, one;
    get_bases(start, &n, &bases, &one);
    for (size_t i = 0; i < n && dest[0] == QK_OBJ_NULL; i++) {
        const qk_obj_type_t *b = as_type(bases[i]);
        class_lookup_data_t lookup = {inst, attr, 0, dest, false};
        class_lookup(&lookup, b);
        // For an object of a native class, the base's own dictionary is searched and a found
        // member is bound to that object.
        if (dest[0] == QK_OBJ_NULL && inst == nullptr && QK_OBJ_TYPE_HAS_SLOT(b, locals_dict)) {
            // a native object: its own type's methods
            qk_map_elem_t *elem =
                qk_map_lookup(&QK_OBJ_TYPE_GET_SLOT(b, locals_dict)->map, QK_OBJ_NEW_QSTR(attr), QK_MAP_LOOKUP);
            if (elem != nullptr) {
                qk_convert_member_lookup(obj, b, elem->value, dest);
            }
        }
    }
    // If nothing is found, only `__init__` gets a fallback. Any other missing name leaves
    // `dest[0]` null.
    if (dest[0] != QK_OBJ_NULL || attr != QK_QSTR___init__) {
        return;
    }
    // __init__ beyond the classes: the native base's constructor, or object's (which does nothing)
    if (inst != nullptr && native_base_of(inst->base.type) != nullptr) {
        dest[0] = QK_OBJ_FROM_PTR((void *)&native_base_init_wrapper_obj);
    } else {
        dest[0] = QK_OBJ_FROM_PTR((void *)&object_init_obj);
    }
    // Self is put in `dest[1]`, so the fallback is called as a bound method of the object.
    dest[1] = obj;
}

void super_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    // A super object only supports loads. For stores and deletes `dest[0]` is left set, which
    // reports failure.
    if (dest[0] != QK_OBJ_NULL) {
        return;
    }
    qk_obj_super_t *self = (qk_obj_super_t *)QK_OBJ_TO_PTR(self_in);
    super_load(as_type(self->type), self->obj, attr, dest);
}

// The output looks like `<super: C, obj>`, with both parts printed in str form.
void super_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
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
    qk_obj_t cls = dest[1];
    qk_obj_t obj = dest[2];
    if (!is_type_object(cls)) {
        qk_raise_TypeError(QK_ERROR_TEXT("first argument to super() must be type"));
    }
    super_load(as_type(cls), obj, attr, dest);
    // A missing name raises AttributeError that names "super" as the object.
    if (dest[0] == QK_OBJ_NULL) {
        qk_raise_msg_varg(&qk_type_AttributeError, QK_ERROR_TEXT("'%s' object has no attribute '%q'"), "super", attr);
    }
}

// ---- property ----

namespace {

// Up to three positional arguments fill the getter, setter and deleter in that order, and any
// further ones are ignored. Missing entries are None.
qk_obj_t property_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_obj_property_t *o = qk_obj_malloc(qk_obj_property_t, &qk_type_property);
    for (size_t i = 0; i < 3; i++) {
        o->proxy[i] = i < n_args ? args[i] : qk_const_none;
    }
    // keywords fget, fset, fdel
    const qstr names[3] = {QK_QSTR_fget, QK_QSTR_fset, QK_QSTR_fdel};
    // Keywords follow the positional arguments as name and value pairs. `property(f, fset=g)`
    // therefore gives `{f, g, None}`, and unknown keyword names are ignored.
    for (size_t k = 0; k < n_kw; k++) {
        for (size_t i = 0; i < 3; i++) {
            if (args[n_args + 2 * k] == QK_OBJ_NEW_QSTR(names[i])) {
                o->proxy[i] = args[n_args + 2 * k + 1];
            }
        }
    }
    return QK_OBJ_FROM_PTR(o);
}

// A new property is made and the original is left unchanged. `@p.setter` thus returns a new
// property that keeps p's getter and sets `proxy[1]`.
qk_obj_t property_with(qk_obj_t self_in, size_t which, qk_obj_t fun) {
    qk_obj_property_t *self = (qk_obj_property_t *)QK_OBJ_TO_PTR(self_in);
    qk_obj_property_t *o = qk_obj_malloc(qk_obj_property_t, &qk_type_property);
    memcpy(o->proxy, self->proxy, sizeof(o->proxy));
    o->proxy[which] = fun;
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t property_getter(qk_obj_t self_in, qk_obj_t fun) {
    return property_with(self_in, 0, fun);
}
qk_obj_t property_setter(qk_obj_t self_in, qk_obj_t fun) {
    return property_with(self_in, 1, fun);
}
qk_obj_t property_deleter(qk_obj_t self_in, qk_obj_t fun) {
    return property_with(self_in, 2, fun);
}
QK_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);
QK_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);
QK_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

const qk_rom_map_elem_t property_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_getter), QK_ROM_PTR(&property_getter_obj)},
    {QK_ROM_QSTR(QK_QSTR_setter), QK_ROM_PTR(&property_setter_obj)},
    {QK_ROM_QSTR(QK_QSTR_deleter), QK_ROM_PTR(&property_deleter_obj)},
};
QK_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_property, QK_QSTR_property, 0,
    make_new, property_make_new,
    locals_dict, (qk_obj_dict_t *)&property_locals_dict);

// ---- isinstance / issubclass ----

namespace {

// Tuples are searched recursively, so nested tuples work, and the first match returns true. Any
// class matches object, so `isinstance(1, (str, object))` is true.
bool class_matches(const qk_obj_type_t *cls, qk_obj_t classinfo) {
    if (qk_obj_is_tuple_compatible(classinfo)) {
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
    // A classinfo that is neither a tuple nor a class raises TypeError even when an earlier tuple
    // entry would have matched later.
    return qk_obj_is_subclass_fast(cls, QK_OBJ_TO_PTR(classinfo)) || as_type(classinfo) == &qk_type_object;
}

} // namespace

bool qk_obj_isinstance(qk_obj_t obj, qk_obj_t classinfo) {
    // The object's own type is matched, so instances of native types work as well as user
    // instances.
    return class_matches(qk_obj_get_type(obj), classinfo);
}

bool qk_obj_issubclass(qk_obj_t cls, qk_obj_t classinfo) {
    // The first argument must be exactly a class, otherwise TypeError is raised before classinfo
    // is examined.
    if (!is_type_object(cls)) {
        qk_raise_TypeError(QK_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return class_matches(as_type(cls), classinfo);
}
