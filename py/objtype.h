// Classes made by class statements, their instances, and the types that serve them: `type`, `object`,
// `super`, `property`, isinstance/issubclass.
//
// Theory of operation. A class statement ends in type(name, bases, dict), which builds a type record
// on the heap whose slots are the generic instance functions of py/objinstance.cpp; its locals_dict
// is the class dictionary and its parent slot the single base or the tuple of bases. Every special
// operation on an instance is a lookup of the corresponding method through the class and its bases
// (depth first, left to right). A lookup made for a slot stops at the first built-in class that
// implements that slot and answers QK_OBJ_SENTINEL: the operation then goes to the instance's
// built-in part (subobj[0]) through that class's own slot, so that subclasses of list, dict or
// Exception keep the native behaviour with one lookup per operation. `object`'s own dictionary is
// searched only by explicit fallbacks (attribute loads, super()), never by special-method dispatch.
#pragma once

#include <assert.h>

#include "py/map.h"
#include "py/obj.h"

// An instance of a class made by a class statement.
typedef struct _qk_obj_instance_t {
    qk_obj_base_t base; // its class
    qk_map_t members;   // instance attributes
    qk_obj_t subobj[];  // 0 or 1 words: the object of the native base class
} qk_obj_instance_t;
static_assert(offsetof(qk_obj_instance_t, members) == 4 && offsetof(qk_obj_instance_t, subobj) == 16,
              "instance layout");

// property(fget, fset, fdel): proxy holds getter, setter, deleter (None when absent).
typedef struct _qk_obj_property_t {
    qk_obj_base_t base;
    qk_obj_t proxy[3];
} qk_obj_property_t;
static_assert(sizeof(qk_obj_property_t) == 16, "property layout");
extern const qk_obj_type_t qk_type_property;

typedef struct _qk_obj_super_t {
    qk_obj_base_t base;
    qk_obj_t type;
    qk_obj_t obj;
} qk_obj_super_t;
static_assert(sizeof(qk_obj_super_t) == 12, "super layout");
extern const qk_obj_type_t qk_type_super;

// A lookup of attr through a class and its bases. dest[0] and dest[1] start null and receive the
// member converted for obj (or for the class itself when is_type); dest[0] becomes QK_OBJ_SENTINEL
// when slot_offset names a slot that a built-in class on the way implements.
typedef struct _qk_class_lookup_data_t {
    qk_obj_instance_t *obj; // the instance, or null
    qstr attr;
    size_t slot_offset; // 0, or QK_OBJ_TYPE_OFFSETOF_SLOT(<slot>)
    qk_obj_t *dest;
    bool is_type;
} qk_class_lookup_data_t;
// May raise (a built-in part's attribute load may).
void qk_obj_class_lookup(qk_class_lookup_data_t *lookup, const qk_obj_type_t *type);

// What lookups through a class found, cached in every class record after its slot array. It stays
// valid until some class dictionary changes: each change starts a new epoch, and a cache filled in an
// older epoch is filled again when next asked for.
typedef struct _qk_class_cache_t {
    uint32_t epoch;          // 0: never filled
    uint16_t has;            // QK_CLASS_HAS_* for the special methods found through the class
    uint16_t member_hint;    // most members an instance has had: new instances get room for them
    qk_obj_t accessor_names; // tuple of names bound to a property or a data descriptor, or null
    // __init__ when the class or a base made by a class statement defines it as a bytecode function
    // or a closure over one, found before any built-in class; else null
    qk_obj_t init;
    const qk_obj_type_t *native_base; // the built-in class among the bases, or null
} qk_class_cache_t;
enum : uint32_t {
    QK_CLASS_HAS_NEW = 0x01,
    QK_CLASS_HAS_DEL = 0x02,
    QK_CLASS_HAS_SETATTR = 0x04,
    QK_CLASS_HAS_DELATTR = 0x08,
    QK_CLASS_HAS_GETATTR = 0x10,
    QK_CLASS_HAS_NATIVE_BASE = 0x20, // a built-in class (other than object) among the bases
    // Special methods that the slot's search finds nowhere, for a class without a built-in base:
    // the operation takes its fallback (identity hash or equality, true, no length) at once.
    QK_CLASS_LACKS_HASH = 0x40,
    QK_CLASS_LACKS_EQ = 0x80,
    QK_CLASS_LACKS_NE = 0x100,
    QK_CLASS_LACKS_BOOL = 0x200,
    QK_CLASS_LACKS_LEN = 0x400,
};
// The room a class record takes: the header, every slot, the cache.
#define QK_CLASS_RECORD_SIZE \
    (sizeof(qk_obj_type_t) + QK_OBJ_TYPE_NUM_SLOTS * sizeof(qk_type_slot_t) + sizeof(qk_class_cache_t))
// The cache of a class made by a class statement, filled when stale. May raise (as lookups may).
extern uint32_t qk_class_epoch;
const qk_class_cache_t *qk_obj_class_cache_refill(const qk_obj_type_t *cls);
static inline const qk_class_cache_t *qk_obj_class_cache(const qk_obj_type_t *cls) {
    assert(cls->flags & TYPE_FLAG_USER_CLASS); // (built-in type records have no cache)
    const qk_class_cache_t *cache = (const qk_class_cache_t *)((const uint8_t *)cls + QK_CLASS_RECORD_SIZE -
                                                               sizeof(qk_class_cache_t));
    if (__builtin_expect(cache->epoch == qk_class_epoch, 1)) {
        return cache;
    }
    return qk_obj_class_cache_refill(cls);
}
// Called after any class dictionary changed: every cache becomes stale.
void qk_obj_class_changed(void);

// What lookups of a name through a class found for the class's instances, in a small table shared by
// every class and keyed by (class, name). An entry holds only while the epoch it was filled in lasts:
// a change to any class dictionary and the making of any class (which may reuse the memory of a
// collected one) start a new epoch. Classes made by class statements fill it only when they have no
// built-in base (their lookups then do not depend on the instance), and only with what the
// attribute load returns: a method to bind to the instance, a class method bound to the class, a
// plain class attribute, or a property's getter to call. Built-in types fill it with their methods
// bound to the object.
typedef struct _qk_attr_cache_entry_t {
    const qk_obj_type_t *cls;
    uint32_t epoch;
    qstr attr;
    qk_obj_t member;
    qk_obj_t bind; // null: none; QK_OBJ_SENTINEL: the instance; QK_ATTR_CACHE_GETTER; else this object
} qk_attr_cache_entry_t;
// bind of a property: member is its getter, called with the instance for the value.
#define QK_ATTR_CACHE_GETTER (QK_OBJ_FROM_PTR((void *)&qk_type_property))
#define QK_ATTR_CACHE_SIZE (256)
extern qk_attr_cache_entry_t qk_attr_cache[QK_ATTR_CACHE_SIZE];
extern uint32_t qk_class_epoch;

// The value of a property whose getter a cache entry holds: getter(self). May raise.
qk_obj_t qk_attr_cache_call_getter(qk_obj_t getter, qk_obj_t self);

static inline qk_attr_cache_entry_t *qk_attr_cache_entry(const qk_obj_type_t *cls, qstr attr) {
    uintptr_t h = ((uintptr_t)cls >> 3) ^ ((uintptr_t)attr * 0x9e3779b1u >> 20);
    return &qk_attr_cache[h & (QK_ATTR_CACHE_SIZE - 1)];
}

// The cached lookup of attr for self, an object of type cls, into dest (as qk_load_method_maybe
// fills it); false when the table has no valid entry for it. For an instance of a class made by a
// class statement, the caller has already looked in the instance's own members.
static inline bool qk_attr_cache_load(const qk_obj_type_t *cls, qstr attr, qk_obj_t self, qk_obj_t *dest) {
    const qk_attr_cache_entry_t *e = qk_attr_cache_entry(cls, attr);
    if (e->cls != cls || e->attr != attr || e->epoch != qk_class_epoch) {
        return false;
    }
    if (e->bind == QK_ATTR_CACHE_GETTER) {
        dest[0] = qk_attr_cache_call_getter(e->member, self);
        dest[1] = QK_OBJ_NULL;
        return true;
    }
    dest[0] = e->member;
    dest[1] = e->bind == QK_OBJ_SENTINEL ? self : e->bind;
    return true;
}

// Records in the table what a lookup of attr through the class cls found for self_in, an instance
// of cls or of a class derived from it: dest as qk_load_method_maybe fills it, a member of the
// dictionary of cls or of one of its bases. Kept only when it holds for every instance (cls has no
// built-in base) and the epoch is still the one the lookup started in. May allocate.
void qk_attr_cache_remember(const qk_obj_type_t *cls, qstr attr, qk_obj_t self_in, const qk_obj_t *dest,
                            uint32_t epoch);

// True for a class made by a class statement.
static inline bool qk_obj_type_is_user_class(const qk_obj_type_t *type) {
    return (type->flags & TYPE_FLAG_USER_CLASS) != 0;
}
static inline bool qk_obj_is_instance_of_user_class(qk_const_obj_t o) {
    return qk_obj_is_obj(o) && o != QK_OBJ_NULL && qk_obj_type_is_user_class(((const qk_obj_base_t *)o)->type);
}

// The one built-in class (other than `object`) in type's base tree, or null. Never raises.
const qk_obj_type_t *qk_obj_type_native_base(const qk_obj_type_t *type);

// type(name, bases, dict): a new class. May raise TypeError and whatever __set_name__ raises; allocates.
qk_obj_t qk_obj_new_type(qstr name, qk_obj_t bases_tuple, qk_obj_t locals_dict);
// The call and attr slots of `type`: calling a class, class attribute access.
qk_obj_t qk_obj_type_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args);
void qk_obj_type_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest);

// A bare instance of cls: empty members and, when native_base is given, the marker in subobj[0]
// until the built-in part is constructed. Allocates.
qk_obj_t qk_obj_new_instance(const qk_obj_type_t *cls, const qk_obj_type_t *native_base);
// Calling a class: __new__, then __init__, then the built-in part. May raise.
qk_obj_t qk_obj_instance_make_new(const qk_obj_type_t *cls, size_t n_args, size_t n_kw, const qk_obj_t *args);
// The slots of classes, for code that must recognise them.
void qk_obj_instance_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind);
qk_obj_t qk_obj_instance_call(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args);
qk_obj_t qk_obj_instance_unary_op(qk_unary_op_t op, qk_obj_t self_in);
qk_obj_t qk_obj_instance_binary_op(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs);
void qk_obj_instance_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest);
qk_obj_t qk_obj_instance_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value);
qk_int_t qk_obj_instance_get_buffer(qk_obj_t self_in, qk_buffer_info_t *bufinfo, qk_uint_t flags);
// The iter slot of classes (it never needs the caller's iterator buffer for its own iterator).
qk_obj_t qk_obj_instance_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf);
// Names found plain to store (qk_obj_instance_store_is_plain) for classes with special accessors, in
// a small table keyed by (class, name) and valid for one class epoch, as the method table is.
typedef struct _qk_plain_store_entry_t {
    const qk_obj_type_t *cls;
    uint32_t epoch;
    qstr attr;
} qk_plain_store_entry_t;
#define QK_PLAIN_STORE_CACHE_SIZE (64)
extern qk_plain_store_entry_t qk_plain_store_cache[QK_PLAIN_STORE_CACHE_SIZE];
static inline qk_plain_store_entry_t *qk_plain_store_entry(const qk_obj_type_t *cls, qstr attr) {
    uintptr_t h = ((uintptr_t)cls >> 3) ^ ((uintptr_t)attr * 0x9e3779b1u >> 22);
    return &qk_plain_store_cache[h & (QK_PLAIN_STORE_CACHE_SIZE - 1)];
}
// The same question asked of the class cache and its accessor names; fills the table on a yes.
bool qk_obj_instance_store_is_plain_slow(const qk_obj_type_t *cls, qstr attr);

// True when storing attr on an instance of the user class cls goes straight into the members: no
// property, data descriptor or __setattr__ takes it. May raise (as refreshing the class cache may).
static inline bool qk_obj_instance_store_is_plain(const qk_obj_type_t *cls, qstr attr) {
    if (!(cls->flags & TYPE_FLAG_SPECIAL_ACCESSORS)) {
        return true;
    }
    const qk_plain_store_entry_t *e = qk_plain_store_entry(cls, attr);
    if (e->cls == cls && e->attr == attr && e->epoch == qk_class_epoch) {
        return true;
    }
    return qk_obj_instance_store_is_plain_slow(cls, attr);
}
// Stores value into the instance's members, or removes the member when value is null (false when it
// is missing), past properties, descriptors and __setattr__. May allocate.
bool qk_obj_instance_store_member(qk_obj_t self_in, qstr attr, qk_obj_t value);
// After the __init__ of a class with a built-in base ran: builds the built-in part from the call's
// arguments (n_args positionals, then n_kw pairs) when __init__ did not (super().__init__(...)).
// Does nothing for an instance without a built-in part. May raise.
void qk_obj_instance_finish_native(qk_obj_t self_in, size_t n_args, size_t n_kw, const qk_obj_t *args);
// Stores value as a member that the instance lacks, for a store that qk_obj_instance_store_is_plain
// allows. May allocate.
void qk_obj_instance_add_member(qk_obj_t self_in, qstr attr, qk_obj_t value);
// The marker held in subobj[0] until the built-in part is built; called bound to the instance
// (super().__init__(...)), it builds it from the call's arguments.
struct _qk_obj_fun_builtin_var_t;
const struct _qk_obj_fun_builtin_var_t *qk_obj_native_base_init_wrapper(void);
// True when the instance's class (or a built-in base) provides __call__.
bool qk_obj_instance_is_callable(qk_obj_t self_in);

// The built-in part of obj for native_type: obj itself when it is of that type (or derives from it
// natively), the constructed subobj[0] of an instance whose class derives from it, else null.
// Raises NotImplementedError when the built-in part is not constructed yet.
qk_obj_t qk_obj_cast_to_native_base(qk_obj_t obj, const qk_obj_type_t *native_type);
// NotImplementedError "Call super().__init__() before accessing native object." while an instance's
// built-in part still waits for its constructor.
void qk_obj_assert_native_inited(qk_obj_t obj);

// isinstance(obj, classinfo) and issubclass(cls, classinfo); classinfo may be a tuple of classes.
// TypeError for a classinfo that is neither (and for a cls that is no class).
bool qk_obj_isinstance(qk_obj_t obj, qk_obj_t classinfo);
bool qk_obj_issubclass(qk_obj_t cls, qk_obj_t classinfo);

// `object`'s dictionary, searched by the fallbacks (attribute loads of instances and classes, super()).
extern const qk_obj_dict_t qk_obj_object_locals_dict;
// Looks attr up in `object`'s dictionary and converts it for self (null: for a class). dest as for
// qk_load_method_maybe; dest[0] stays null when absent.
void qk_obj_object_lookup(qk_obj_t self, qstr attr, qk_obj_t *dest);
