// The object word, the type record and the generic operations that dispatch through it.
//
// Theory of operation. Every Python value is one 32-bit word, qk_obj_t. Bit patterns, tested in
// this order:
//
//   xxxx xxxx xxxx xxxx xxxx xxxx xxxx xxx1   small integer, value = word >> 1 (arithmetic), 31 bits
//   0000 0000 0iii iiii iiii iiii iiii 0110   interned string, id = word >> 4 (ids below 2^19)
//   0000 0000 0vvv vvvv vvvv vvvv vvvv 1110   immediate: None 0x0E, False 0x1E, True 0x3E
//   any other word with low bits 10           inline single-precision float
//   xxxx xxxx xxxx xxxx xxxx xxxx xxxx xx00   pointer to an object whose first word is its type
//
// A float is stored as ((bits & ~3) | 2) - 0x7F800000; decoding adds 0x7F800000 back and refills the
// two lost mantissa bits from the two above them. The offset moves the non-NaN floats out of the
// 0x00xxxxx6 range used by interned strings and immediates; every NaN is stored as 0x00400002 (the
// quiet NaN 0x7FC00000), which is outside it too. The word 0 (QK_OBJ_NULL) is never a value: it
// means "no object", "not found" or "not supported", and "delete" in store operations. The word 4
// (QK_OBJ_SENTINEL) is a second non-value used as a marker by the subscript and attribute protocols
// and as the deleted-slot key in hash tables.
//
// A type is a qk_obj_type_t: a fixed header, one byte per optional behaviour giving its position
// (1-based, 0 = absent) in the trailing slot array, and that array, holding only the slots the type
// uses, in the order its definition lists them (QK_DEFINE_CONST_OBJ_TYPE).
#pragma once

#include <initializer_list>

#include "py/qkconfig.h"
#include "py/qstr.h"

// ---- The object word ----

typedef void *qk_obj_t;
typedef const void *qk_const_obj_t;
// Words in read-only tables (method tables, module globals).
typedef const void *qk_rom_obj_t;

#define QK_OBJ_NULL ((qk_obj_t)0)
#define QK_OBJ_SENTINEL ((qk_obj_t)4)

#define QK_OBJ_WORD(o) ((qk_uint_t)(uintptr_t)(o))
#define QK_OBJ_FROM_WORD(w) ((qk_obj_t)(uintptr_t)(qk_uint_t)(w))
#define QK_OBJ_TO_PTR(o) ((void *)(o))
#define QK_OBJ_FROM_PTR(p) ((qk_obj_t)(p))

// Small integers.
static QK_ALWAYSINLINE bool qk_obj_is_small_int(qk_const_obj_t o) {
    return (QK_OBJ_WORD(o) & 1) != 0;
}
#define QK_OBJ_SMALL_INT_VALUE(o) (((qk_int_t)QK_OBJ_WORD(o)) >> 1)
#define QK_OBJ_NEW_SMALL_INT(v) QK_OBJ_FROM_WORD(((qk_uint_t)(qk_int_t)(v) << 1) | 1u)
// True when the machine integer v fits the 31-bit small-integer range.
static QK_ALWAYSINLINE bool qk_small_int_fits(qk_int_t v) {
    return (qk_int_t)((qk_uint_t)v ^ ((qk_uint_t)v << 1)) >= 0;
}

// Interned strings.
static QK_ALWAYSINLINE bool qk_obj_is_qstr(qk_const_obj_t o) {
    return (QK_OBJ_WORD(o) & 0xFF80000Fu) == 6;
}
#define QK_OBJ_QSTR_VALUE(o) ((qstr)(QK_OBJ_WORD(o) >> 4))
#define QK_OBJ_NEW_QSTR(q) QK_OBJ_FROM_WORD(((qk_uint_t)(q) << 4) | 6u)

// Immediates.
static QK_ALWAYSINLINE bool qk_obj_is_immediate_obj(qk_const_obj_t o) {
    return (QK_OBJ_WORD(o) & 0xFF80000Fu) == 0x0E;
}
#define QK_OBJ_IMMEDIATE_OBJ_VALUE(o) (QK_OBJ_WORD(o) >> 4)
#define QK_OBJ_NEW_IMMEDIATE_OBJ(v) QK_OBJ_FROM_WORD(((qk_uint_t)(v) << 4) | 0x0Eu)

#define QK_OBJ_WORD_NONE (0x0Eu)
#define QK_OBJ_WORD_FALSE (0x1Eu)
#define QK_OBJ_WORD_TRUE (0x3Eu)
#define qk_const_none QK_OBJ_FROM_WORD(QK_OBJ_WORD_NONE)
#define qk_const_false QK_OBJ_FROM_WORD(QK_OBJ_WORD_FALSE)
#define qk_const_true QK_OBJ_FROM_WORD(QK_OBJ_WORD_TRUE)
static QK_ALWAYSINLINE qk_obj_t qk_obj_new_bool(bool b) {
    return b ? qk_const_true : qk_const_false;
}
static QK_ALWAYSINLINE bool qk_obj_is_bool(qk_const_obj_t o) {
    return o == qk_const_false || o == qk_const_true;
}

// Inline floats.
#define QK_OBJ_FLOAT_OFFSET (0x7F800000u)
#define QK_OBJ_WORD_FLOAT_NAN (0x00400002u)
static QK_ALWAYSINLINE bool qk_obj_is_float(qk_const_obj_t o) {
    qk_uint_t w = QK_OBJ_WORD(o);
    return (w & 3) == 2 && (w & 0xFF800007u) != 6;
}
static inline qk_float_t qk_obj_float_get(qk_const_obj_t o) {
    qk_uint_t t = QK_OBJ_WORD(o) + QK_OBJ_FLOAT_OFFSET;
    qk_uint_t bits = (t & ~3u) | ((t >> 2) & 3u);
    qk_float_t f;
    __builtin_memcpy(&f, &bits, sizeof(f));
    return f;
}
static inline qk_obj_t qk_obj_new_float(qk_float_t f) {
    if (f != f) {
        return QK_OBJ_FROM_WORD(QK_OBJ_WORD_FLOAT_NAN);
    }
    qk_uint_t bits;
    __builtin_memcpy(&bits, &f, sizeof(bits));
    return QK_OBJ_FROM_WORD(((bits & ~3u) | 2u) - QK_OBJ_FLOAT_OFFSET);
}

// Pointers to objects (the null word also passes this test; callers rule it out first).
static QK_ALWAYSINLINE bool qk_obj_is_obj(qk_const_obj_t o) {
    return (QK_OBJ_WORD(o) & 3) == 0;
}

// Words of read-only tables.
#define QK_ROM_NONE ((qk_rom_obj_t)qk_const_none)
#define QK_ROM_FALSE ((qk_rom_obj_t)qk_const_false)
#define QK_ROM_TRUE ((qk_rom_obj_t)qk_const_true)
#define QK_ROM_INT(i) ((qk_rom_obj_t)QK_OBJ_NEW_SMALL_INT(i))
#define QK_ROM_QSTR(q) ((qk_rom_obj_t)QK_OBJ_NEW_QSTR(q))
#define QK_ROM_PTR(p) ((qk_rom_obj_t)(p))

// ---- Type records ----

struct _qk_obj_type_t;
typedef struct _qk_obj_type_t qk_obj_type_t;
struct _qk_obj_dict_t;
struct _qk_print_t;
typedef struct _qk_print_t qk_print_t;

typedef struct _qk_obj_base_t {
    const qk_obj_type_t *type;
} qk_obj_base_t;

// Type flags.
enum : uint16_t {
    TYPE_FLAG_HAS_SUBCLASS = 0x0001,
    TYPE_FLAG_SPECIAL_ACCESSORS = 0x0002,
    TYPE_FLAG_EQ_IRREFLEXIVE = 0x0004,
    TYPE_FLAG_EQ_ANY_TYPE = 0x0008,
    TYPE_FLAG_EQ_HAS_NE = 0x0010,
    TYPE_FLAG_BINDS_SELF = 0x0020,
    TYPE_FLAG_BUILTIN_FUNCTION = 0x0040,
    // Iteration kind, two bits: how the iter slot is to be read.
    TYPE_FLAG_ITER_IS_GETITER = 0x0000,  // iter slot is a qk_getiter_fun_t
    TYPE_FLAG_ITER_IS_ITERNEXT = 0x0080, // the object is its own iterator; the slot is its iternext
    TYPE_FLAG_ITER_IS_CUSTOM = 0x0100,   // the slot points to a qk_getiter_iternext_custom_t
    TYPE_FLAG_ITER_IS_STREAM = 0x0180,   // a stream, iterating by lines
    TYPE_FLAG_ITER_MASK = 0x0180,
    TYPE_FLAG_USER_CLASS = 0x0200,
    TYPE_FLAG_STACK_SLICE_OK = 0x0400,
    TYPE_FLAG_JSON_PRINTABLE = 0x0800,
};

// Print kinds. PRINT_EXC_SUBCLASS is or-ed into the kind when an exception subclass is printed.
typedef unsigned int qk_print_kind_t;
enum : qk_print_kind_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

typedef enum : uint8_t {
    QK_UNARY_OP_POSITIVE,
    QK_UNARY_OP_NEGATIVE,
    QK_UNARY_OP_INVERT,
    QK_UNARY_OP_NOT,
    QK_UNARY_OP_BOOL, // never raises; unanswered means true
    QK_UNARY_OP_LEN,  // null when the object has no length
    QK_UNARY_OP_HASH, // must return a small integer
    QK_UNARY_OP_ABS,
    QK_UNARY_OP_INT_MAYBE,
    QK_UNARY_OP_FLOAT_MAYBE,
    QK_UNARY_OP_COMPLEX_MAYBE,
    QK_UNARY_OP_SIZEOF,
    QK_UNARY_OP_NUM,
} qk_unary_op_t;

typedef enum : uint8_t {
    QK_BINARY_OP_LESS,
    QK_BINARY_OP_MORE,
    QK_BINARY_OP_EQUAL,
    QK_BINARY_OP_LESS_EQUAL,
    QK_BINARY_OP_MORE_EQUAL,
    QK_BINARY_OP_NOT_EQUAL,
    QK_BINARY_OP_IN,
    QK_BINARY_OP_IS,
    QK_BINARY_OP_EXCEPTION_MATCH,

    QK_BINARY_OP_INPLACE_OR,
    QK_BINARY_OP_INPLACE_XOR,
    QK_BINARY_OP_INPLACE_AND,
    QK_BINARY_OP_INPLACE_LSHIFT,
    QK_BINARY_OP_INPLACE_RSHIFT,
    QK_BINARY_OP_INPLACE_ADD,
    QK_BINARY_OP_INPLACE_SUBTRACT,
    QK_BINARY_OP_INPLACE_MULTIPLY,
    QK_BINARY_OP_INPLACE_MAT_MULTIPLY,
    QK_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    QK_BINARY_OP_INPLACE_TRUE_DIVIDE,
    QK_BINARY_OP_INPLACE_MODULO,
    QK_BINARY_OP_INPLACE_POWER,

    QK_BINARY_OP_OR,
    QK_BINARY_OP_XOR,
    QK_BINARY_OP_AND,
    QK_BINARY_OP_LSHIFT,
    QK_BINARY_OP_RSHIFT,
    QK_BINARY_OP_ADD,
    QK_BINARY_OP_SUBTRACT,
    QK_BINARY_OP_MULTIPLY,
    QK_BINARY_OP_MAT_MULTIPLY,
    QK_BINARY_OP_FLOOR_DIVIDE,
    QK_BINARY_OP_TRUE_DIVIDE,
    QK_BINARY_OP_MODULO,
    QK_BINARY_OP_POWER,

    QK_BINARY_OP_DIVMOD,
    QK_BINARY_OP_CONTAINS,

    QK_BINARY_OP_REVERSE_OR,
    QK_BINARY_OP_REVERSE_XOR,
    QK_BINARY_OP_REVERSE_AND,
    QK_BINARY_OP_REVERSE_LSHIFT,
    QK_BINARY_OP_REVERSE_RSHIFT,
    QK_BINARY_OP_REVERSE_ADD,
    QK_BINARY_OP_REVERSE_SUBTRACT,
    QK_BINARY_OP_REVERSE_MULTIPLY,
    QK_BINARY_OP_REVERSE_MAT_MULTIPLY,
    QK_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    QK_BINARY_OP_REVERSE_TRUE_DIVIDE,
    QK_BINARY_OP_REVERSE_MODULO,
    QK_BINARY_OP_REVERSE_POWER,

    QK_BINARY_OP_NOT_IN,
    QK_BINARY_OP_IS_NOT,
    QK_BINARY_OP_NUM,
} qk_binary_op_t;

// The operator fallback moves between these groups by fixed distances.
#define QK_BINARY_OP_INPLACE_TO_PLAIN (QK_BINARY_OP_OR - QK_BINARY_OP_INPLACE_OR)
#define QK_BINARY_OP_PLAIN_TO_REVERSE (QK_BINARY_OP_REVERSE_OR - QK_BINARY_OP_OR)
static_assert(QK_BINARY_OP_INPLACE_OR == 9 && QK_BINARY_OP_INPLACE_POWER == 21, "in-place operators");
static_assert(QK_BINARY_OP_OR == 22 && QK_BINARY_OP_POWER == 34, "plain operators");
static_assert(QK_BINARY_OP_DIVMOD == 35 && QK_BINARY_OP_CONTAINS == 36, "divmod, contains");
static_assert(QK_BINARY_OP_REVERSE_OR == 37 && QK_BINARY_OP_REVERSE_POWER == 49, "reflected operators");
static_assert(QK_BINARY_OP_NOT_IN == 50 && QK_BINARY_OP_IS_NOT == 51, "negated operators");
static_assert(QK_BINARY_OP_INPLACE_TO_PLAIN == 13 && QK_BINARY_OP_PLAIN_TO_REVERSE == 15, "distances");
static_assert(QK_UNARY_OP_SIZEOF == 11, "unary operators");

// Caller storage in which an iterator can be built without a heap allocation.
typedef struct _qk_obj_iter_buf_t {
    qk_obj_base_t base;
    qk_obj_t buf[3];
} qk_obj_iter_buf_t;
#define QK_OBJ_ITER_BUF_NSLOTS ((sizeof(qk_obj_iter_buf_t) + sizeof(qk_obj_t) - 1) / sizeof(qk_obj_t))

// A buffer exported through the buffer slot.
typedef struct _qk_buffer_info_t {
    void *buf;
    size_t len;   // in bytes
    int typecode; // element type letter as in the array module, or QK_BUFFER_TYPECODE_BYTES
} qk_buffer_info_t;
#define QK_BUFFER_TYPECODE_BYTES ('B')
enum : qk_uint_t {
    QK_BUFFER_READ = 1,
    QK_BUFFER_WRITE = 2,
    QK_BUFFER_RW = 3,
    QK_BUFFER_RAISE_IF_UNSUPPORTED = 4,
};

// Slot contracts. Slot functions answer QK_OBJ_NULL for an operation they don't support.
typedef qk_obj_t (*qk_make_new_fun_t)(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args);
typedef void (*qk_print_fun_t)(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind);
typedef qk_obj_t (*qk_call_fun_t)(qk_obj_t fun, size_t n_args, size_t n_kw, const qk_obj_t *args);
typedef qk_obj_t (*qk_unary_op_fun_t)(qk_unary_op_t op, qk_obj_t o);
typedef qk_obj_t (*qk_binary_op_fun_t)(qk_binary_op_t op, qk_obj_t lhs, qk_obj_t rhs);
// dest[0] null on entry: load. dest[0] == QK_OBJ_SENTINEL: store dest[1], or delete if dest[1] is null.
typedef void (*qk_attr_fun_t)(qk_obj_t self_in, qstr attr, qk_obj_t *dest);
// value QK_OBJ_SENTINEL: load; QK_OBJ_NULL: delete; otherwise store.
typedef qk_obj_t (*qk_subscr_fun_t)(qk_obj_t self_in, qk_obj_t index, qk_obj_t value);
typedef qk_obj_t (*qk_getiter_fun_t)(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf);
// Returns QK_OBJ_NULL at the end of the iteration.
typedef qk_obj_t (*qk_iternext_fun_t)(qk_obj_t self_in);
// Returns 0 on success.
typedef qk_int_t (*qk_buffer_fun_t)(qk_obj_t obj, qk_buffer_info_t *bufinfo, qk_uint_t flags);

typedef struct _qk_getiter_iternext_custom_t {
    qk_getiter_fun_t getiter;
    qk_iternext_fun_t iternext;
} qk_getiter_iternext_custom_t;

// One word of a type's slot array; which member is live is fixed by the slot it holds.
typedef union _qk_type_slot_t {
    const void *ptr;
    qk_make_new_fun_t make_new;
    qk_print_fun_t print;
    qk_call_fun_t call;
    qk_unary_op_fun_t unary_op;
    qk_binary_op_fun_t binary_op;
    qk_attr_fun_t attr;
    qk_subscr_fun_t subscr;
    qk_getiter_fun_t iter;
    qk_iternext_fun_t iternext;
    const qk_getiter_iternext_custom_t *iter_custom;
    qk_buffer_fun_t buffer;
    const void *protocol;
    const void *parent; // a type, or a tuple of types
    struct _qk_obj_dict_t *locals_dict;
} qk_type_slot_t;

struct _qk_obj_type_t {
    qk_obj_base_t base; // always qk_type_type
    uint16_t flags;
    uint16_t name; // qstr
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    qk_type_slot_t slots[];
};
static_assert(sizeof(qk_obj_type_t) == 20, "type record header");
static_assert(offsetof(qk_obj_type_t, flags) == 4 && offsetof(qk_obj_type_t, name) == 6, "type header");
static_assert(offsetof(qk_obj_type_t, slot_index_make_new) == 8, "slot indices");
static_assert(offsetof(qk_obj_type_t, slot_index_locals_dict) == 19, "slot indices");
static_assert(offsetof(qk_obj_type_t, slots) == 20 && sizeof(qk_type_slot_t) == 4, "slot array");

// Slot lookups. QK_OBJ_TYPE_GET_SLOT requires the slot to be present. iternext and iter_custom
// are the other readings of the iter slot.
#define QK_OBJ_TYPE_INDEX_FIELD_make_new slot_index_make_new
#define QK_OBJ_TYPE_INDEX_FIELD_print slot_index_print
#define QK_OBJ_TYPE_INDEX_FIELD_call slot_index_call
#define QK_OBJ_TYPE_INDEX_FIELD_unary_op slot_index_unary_op
#define QK_OBJ_TYPE_INDEX_FIELD_binary_op slot_index_binary_op
#define QK_OBJ_TYPE_INDEX_FIELD_attr slot_index_attr
#define QK_OBJ_TYPE_INDEX_FIELD_subscr slot_index_subscr
#define QK_OBJ_TYPE_INDEX_FIELD_iter slot_index_iter
#define QK_OBJ_TYPE_INDEX_FIELD_iternext slot_index_iter
#define QK_OBJ_TYPE_INDEX_FIELD_iter_custom slot_index_iter
#define QK_OBJ_TYPE_INDEX_FIELD_buffer slot_index_buffer
#define QK_OBJ_TYPE_INDEX_FIELD_protocol slot_index_protocol
#define QK_OBJ_TYPE_INDEX_FIELD_parent slot_index_parent
#define QK_OBJ_TYPE_INDEX_FIELD_locals_dict slot_index_locals_dict
#define QK_OBJ_TYPE_SLOT_INDEX(t, f) ((t)->QK_OBJ_TYPE_INDEX_FIELD_##f)
#define QK_OBJ_TYPE_HAS_SLOT(t, f) (QK_OBJ_TYPE_SLOT_INDEX(t, f) != 0)
#define QK_OBJ_TYPE_GET_SLOT(t, f) ((t)->slots[QK_OBJ_TYPE_SLOT_INDEX(t, f) - 1].f)
#define QK_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) \
    (QK_OBJ_TYPE_HAS_SLOT(t, f) ? QK_OBJ_TYPE_GET_SLOT(t, f) : (decltype(QK_OBJ_TYPE_GET_SLOT(t, f)))nullptr)
// For records built at run time: stores slot f at position pos (1-based).
#define QK_OBJ_TYPE_SET_SLOT(t, f, value, pos) \
    do { \
        QK_OBJ_TYPE_SLOT_INDEX(t, f) = (pos); \
        (t)->slots[(pos)-1].f = (value); \
    } while (0)
#define QK_OBJ_TYPE_OFFSETOF_SLOT(f) (offsetof(qk_obj_type_t, QK_OBJ_TYPE_INDEX_FIELD_##f))
#define QK_OBJ_TYPE_NUM_SLOTS (12)

// Defining read-only type records:
//
//   QK_DEFINE_CONST_OBJ_TYPE(qk_type_dict, QK_QSTR_dict, TYPE_FLAG_JSON_PRINTABLE,
//       make_new, dict_make_new,
//       print, dict_print,
//       locals_dict, &dict_locals_dict);
//
// takes name/value pairs; slot positions follow the order of the pairs. Slot names are make_new,
// print, call, unary_op, binary_op, attr, subscr, iter (a getiter), iternext (the object is its own
// iterator), iter_custom, buffer, protocol, parent, locals_dict.
enum {
    QK_TYPE_SLOT_ID_make_new,
    QK_TYPE_SLOT_ID_print,
    QK_TYPE_SLOT_ID_call,
    QK_TYPE_SLOT_ID_unary_op,
    QK_TYPE_SLOT_ID_binary_op,
    QK_TYPE_SLOT_ID_attr,
    QK_TYPE_SLOT_ID_subscr,
    QK_TYPE_SLOT_ID_iter,
    QK_TYPE_SLOT_ID_buffer,
    QK_TYPE_SLOT_ID_protocol,
    QK_TYPE_SLOT_ID_parent,
    QK_TYPE_SLOT_ID_locals_dict,
    QK_TYPE_SLOT_ID_iternext = QK_TYPE_SLOT_ID_iter,
    QK_TYPE_SLOT_ID_iter_custom = QK_TYPE_SLOT_ID_iter,
};

// Position (1-based) of slot `which` in a definition's list, 0 when absent. A slot listed twice
// makes the definition ill-formed (the record must be constant-initialised).
int qk_type_slot_listed_twice(void);
constexpr uint8_t qk_type_slot_position(int which, std::initializer_list<int> listed) {
    uint8_t pos = 0, i = 1;
    for (int id : listed) {
        if (id == which) {
            if (pos != 0) {
                return (uint8_t)qk_type_slot_listed_twice();
            }
            pos = i;
        }
        ++i;
    }
    return pos;
}

#define QK_PP_PARENS ()
#define QK_PP_EXPAND(...) QK_PP_EXPAND3(QK_PP_EXPAND3(QK_PP_EXPAND3(__VA_ARGS__)))
#define QK_PP_EXPAND3(...) QK_PP_EXPAND2(QK_PP_EXPAND2(QK_PP_EXPAND2(__VA_ARGS__)))
#define QK_PP_EXPAND2(...) QK_PP_EXPAND1(QK_PP_EXPAND1(QK_PP_EXPAND1(__VA_ARGS__)))
#define QK_PP_EXPAND1(...) __VA_ARGS__
#define QK_PP_FOR_EACH_PAIR(m, ...) __VA_OPT__(QK_PP_EXPAND(QK_PP_FOR_EACH_PAIR_(m, __VA_ARGS__)))
#define QK_PP_FOR_EACH_PAIR_(m, a, b, ...) m(a, b) __VA_OPT__(QK_PP_FOR_EACH_PAIR_AGAIN QK_PP_PARENS(m, __VA_ARGS__))
#define QK_PP_FOR_EACH_PAIR_AGAIN() QK_PP_FOR_EACH_PAIR_

#define QK_TYPE_SLOT_ID_(name, value) QK_TYPE_SLOT_ID_##name,
#define QK_TYPE_SLOT_VALUE_(name, value) {.name = (value)},
#define QK_TYPE_SLOT_POS_(which, ...) \
    qk_type_slot_position(QK_TYPE_SLOT_ID_##which, {QK_PP_FOR_EACH_PAIR(QK_TYPE_SLOT_ID_, __VA_ARGS__)})

#define QK_DEFINE_CONST_OBJ_TYPE(type_name, name_qstr, type_flags, ...) \
    constinit const qk_obj_type_t type_name = {{&qk_type_type}, \
                                               (uint16_t)(type_flags), \
                                               (uint16_t)(name_qstr), \
                                               QK_TYPE_SLOT_POS_(make_new, __VA_ARGS__), \
                                               QK_TYPE_SLOT_POS_(print, __VA_ARGS__), \
                                               QK_TYPE_SLOT_POS_(call, __VA_ARGS__), \
                                               QK_TYPE_SLOT_POS_(unary_op, __VA_ARGS__), \
                                               QK_TYPE_SLOT_POS_(binary_op, __VA_ARGS__), \
                                               QK_TYPE_SLOT_POS_(attr, __VA_ARGS__), \
                                               QK_TYPE_SLOT_POS_(subscr, __VA_ARGS__), \
                                               QK_TYPE_SLOT_POS_(iter, __VA_ARGS__), \
                                               QK_TYPE_SLOT_POS_(buffer, __VA_ARGS__), \
                                               QK_TYPE_SLOT_POS_(protocol, __VA_ARGS__), \
                                               QK_TYPE_SLOT_POS_(parent, __VA_ARGS__), \
                                               QK_TYPE_SLOT_POS_(locals_dict, __VA_ARGS__), \
                                               {QK_PP_FOR_EACH_PAIR(QK_TYPE_SLOT_VALUE_, __VA_ARGS__)}}

// ---- Built-in type records and constant objects ----

extern const qk_obj_type_t qk_type_type;
extern const qk_obj_type_t qk_type_object;
extern const qk_obj_type_t qk_type_NoneType;
extern const qk_obj_type_t qk_type_bool;
extern const qk_obj_type_t qk_type_int;
extern const qk_obj_type_t qk_type_float;
extern const qk_obj_type_t qk_type_str;
extern const qk_obj_type_t qk_type_bytes;
extern const qk_obj_type_t qk_type_tuple;
extern const qk_obj_type_t qk_type_list;
extern const qk_obj_type_t qk_type_dict;
extern const qk_obj_type_t qk_type_ordereddict;
extern const qk_obj_type_t qk_type_dict_view;
extern const qk_obj_type_t qk_type_singleton;
extern const qk_obj_type_t qk_type_polymorph_iter;

// NotImplemented and Ellipsis: a base and the name to print.
typedef struct _qk_obj_singleton_t {
    qk_obj_base_t base;
    qstr name;
} qk_obj_singleton_t;
extern const qk_obj_singleton_t qk_const_notimplemented_obj;
extern const qk_obj_singleton_t qk_const_ellipsis_obj;
#define qk_const_notimplemented QK_OBJ_FROM_PTR((void *)&qk_const_notimplemented_obj)
#define qk_const_ellipsis QK_OBJ_FROM_PTR((void *)&qk_const_ellipsis_obj)

struct _qk_obj_tuple_t;
struct _qk_obj_dict_t;
extern const struct _qk_obj_tuple_t qk_const_empty_tuple_obj;
extern const struct _qk_obj_dict_t qk_const_empty_dict_obj;
#define qk_const_empty_tuple QK_OBJ_FROM_PTR((void *)&qk_const_empty_tuple_obj)
#define qk_const_empty_dict QK_OBJ_FROM_PTR((void *)&qk_const_empty_dict_obj)

// An iterator that keeps its step function in the object: built in a caller's qk_obj_iter_buf_t or
// on the heap, with up to two further words of state after `iternext`.
typedef struct _qk_obj_polymorph_iter_t {
    qk_obj_base_t base;
    qk_iternext_fun_t iternext;
} qk_obj_polymorph_iter_t;

// ---- Type of a word ----

extern const qk_obj_type_t *const qk_obj_immediate_types[4];

// The type of any value word (not QK_OBJ_NULL).
static inline const qk_obj_type_t *qk_obj_get_type(qk_const_obj_t o) {
    qk_uint_t w = QK_OBJ_WORD(o);
    if (w & 1) {
        return &qk_type_int;
    }
    if ((w & 3) == 0) {
        return ((const qk_obj_base_t *)o)->type;
    }
    if ((w & 0xFF800007u) == 6) {
        return qk_obj_immediate_types[(w >> 3) & 3];
    }
    return &qk_type_float;
}
const char *qk_obj_get_type_str(qk_const_obj_t o);
// True when o is a heap or read-only object of exactly this type.
static inline bool qk_obj_is_exact_type(qk_const_obj_t o, const qk_obj_type_t *type) {
    return qk_obj_is_obj(o) && o != QK_OBJ_NULL && ((const qk_obj_base_t *)o)->type == type;
}
#define qk_obj_is_type(o, t) qk_obj_is_exact_type((o), (t))

static inline bool qk_obj_is_int(qk_const_obj_t o) {
    return qk_obj_is_small_int(o) || qk_obj_is_exact_type(o, &qk_type_int);
}
static inline bool qk_obj_is_dict_exact(qk_const_obj_t o) {
    return qk_obj_is_exact_type(o, &qk_type_dict);
}
static inline bool qk_obj_is_tuple_exact(qk_const_obj_t o) {
    return qk_obj_is_exact_type(o, &qk_type_tuple);
}
static inline bool qk_obj_is_list_exact(qk_const_obj_t o) {
    return qk_obj_is_exact_type(o, &qk_type_list);
}
// An interned string or an object of exactly type str.
static inline bool qk_obj_is_str(qk_const_obj_t o) {
    return qk_obj_is_qstr(o) || qk_obj_is_exact_type(o, &qk_type_str);
}

// ---- Allocation ----

// A heap block the collector scans, with `type` stored in its first word. May raise MemoryError.
void *qk_obj_malloc_helper(size_t num_bytes, const qk_obj_type_t *type);
// The same with the finaliser bit set: the collector calls __del__ before freeing it.
void *qk_obj_malloc_with_finaliser_helper(size_t num_bytes, const qk_obj_type_t *type);
#define qk_obj_malloc(struct_type, obj_type) ((struct_type *)qk_obj_malloc_helper(sizeof(struct_type), obj_type))
#define qk_obj_malloc_var(struct_type, var_field, var_type, var_num, obj_type) \
    ((struct_type *)qk_obj_malloc_helper(offsetof(struct_type, var_field) + sizeof(var_type) * (var_num), obj_type))
#define qk_obj_malloc_with_finaliser(struct_type, obj_type) \
    ((struct_type *)qk_obj_malloc_with_finaliser_helper(sizeof(struct_type), obj_type))

// ---- Integers (constructors from machine values) ----

// A small integer when v fits, else an int object. May allocate.
qk_obj_t qk_obj_new_int(qk_int_t v);
qk_obj_t qk_obj_new_int_from_uint(qk_uint_t v);
// Always an int object, even for small values. May allocate.
qk_obj_t qk_obj_new_int_from_ll(long long v);
qk_obj_t qk_obj_new_int_from_ull(unsigned long long v);
// The value of an int object (not a small integer); OverflowError when it exceeds a machine word.
qk_int_t qk_obj_int_get_checked(qk_const_obj_t o);
qk_int_t qk_obj_int_get_truncated(qk_const_obj_t o);

// ---- Generic operations (may raise unless named _maybe) ----

// Prints o to `print`; background work runs first, and a pending KeyboardInterrupt cancels printing.
void qk_obj_print_helper(const qk_print_t *print, qk_obj_t o, qk_print_kind_t kind);
// Prints to the interpreter's standard output.
void qk_obj_print(qk_obj_t o, qk_print_kind_t kind);

bool qk_obj_is_true(qk_obj_t o);
bool qk_obj_is_callable(qk_obj_t o);
// qk_const_true / qk_const_false, or whatever a type's binary_op answered for op.
qk_obj_t qk_obj_equal_not_equal(qk_binary_op_t op, qk_obj_t o1, qk_obj_t o2);
bool qk_obj_equal(qk_obj_t o1, qk_obj_t o2);
// Fast path: equal words are equal for small ints and interned strings.
static inline bool qk_obj_equal_fast(qk_obj_t o1, qk_obj_t o2) {
    if (o1 == o2 && (qk_obj_is_small_int(o1) || qk_obj_is_qstr(o1))) {
        return true;
    }
    return qk_obj_equal(o1, o2);
}

// The length as a small integer, or QK_OBJ_NULL when o has none.
qk_obj_t qk_obj_len_maybe(qk_obj_t o);
qk_obj_t qk_obj_len(qk_obj_t o);
// value QK_OBJ_SENTINEL loads, QK_OBJ_NULL deletes, anything else stores.
qk_obj_t qk_obj_subscr(qk_obj_t base, qk_obj_t index, qk_obj_t value);
qk_obj_t qk_obj_id(qk_obj_t o);
// The HASH operation for a word: small int, interned string, str/bytes, or by the type.
qk_obj_t qk_obj_hash(qk_obj_t o);

bool qk_obj_get_int_maybe(qk_const_obj_t o, qk_int_t *value);
qk_int_t qk_obj_get_int(qk_const_obj_t o);
qk_int_t qk_obj_get_int_truncated(qk_const_obj_t o);
bool qk_obj_get_float_maybe(qk_obj_t o, qk_float_t *value);
qk_float_t qk_obj_get_float(qk_obj_t o);
bool qk_obj_get_complex_maybe(qk_obj_t o, qk_float_t *real, qk_float_t *imag);
void qk_obj_get_complex(qk_obj_t o, qk_float_t *real, qk_float_t *imag);

// Length and items of a tuple, tuple-like or list object, without copying.
void qk_obj_get_array(qk_obj_t o, size_t *len, qk_obj_t **items);
void qk_obj_get_array_fixed_n(qk_obj_t o, size_t len, qk_obj_t **items);
// Normalises index against len: a plain index must land in 0..len-1 (IndexError otherwise), a
// slice bound is clamped to 0..len.
size_t qk_get_index(const qk_obj_type_t *type, size_t len, qk_obj_t index, bool is_slice);

// True on success; with QK_BUFFER_RAISE_IF_UNSUPPORTED in flags a failure raises TypeError.
bool qk_get_buffer(qk_obj_t obj, qk_buffer_info_t *bufinfo, qk_uint_t flags);
void qk_get_buffer_raise(qk_obj_t obj, qk_buffer_info_t *bufinfo, qk_uint_t flags);

// getiter for types with only len and subscr: an iterator built in iter_buf over positions 0, 1, ...
qk_obj_t qk_obj_generic_subscript_getiter(qk_obj_t o, qk_obj_iter_buf_t *iter_buf);

qk_obj_t qk_identity(qk_obj_t self);

// True when the type `object` is classinfo or derives from it (through the parent slots).
bool qk_obj_is_subclass_fast(qk_const_obj_t object, qk_const_obj_t classinfo);
