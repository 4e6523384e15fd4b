// Typed arrays (the shared operations) and the bytearray type built on them.
#include "py/objarray.h"

#include <string.h>

#include "py/binary.h"
#include "py/malloc.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

// The largest count the 24-bit free field can hold; every store to free is clamped to it, so spare
// room beyond it simply goes uncounted.
#define ARRAY_FREE_MAX ((1u << 24) - 1)

static inline qk_obj_array_t *array_ptr(qk_obj_t o) {
    return (qk_obj_array_t *)QK_OBJ_TO_PTR(o);
}

// ---- Construction ----

qk_obj_array_t *qk_obj_array_new(const qk_obj_type_t *type, char typecode, size_t n) {
    qk_obj_array_t *o = qk_obj_malloc(qk_obj_array_t, type);
    o->typecode = (byte)typecode;
    o->free = 0;
    o->len = n;
    // An empty array has no block at all (items is null), which is why later code tests len or
    // items before passing items to memchr, memcmp or memcpy. The block comes from the allocator
    // the collector doesn't scan, since it holds raw values and never object pointers.
    o->items = n == 0 ? nullptr : m_malloc_without_collect(n * qk_binary_get_size(typecode));
    if (n != 0) {
        memset(o->items, 0, n * qk_binary_get_size(typecode));
    }
    return o;
}

qk_obj_t qk_obj_new_bytearray(size_t n, const void *items) {
    qk_obj_array_t *o = qk_obj_array_new(&qk_type_bytearray, 'B', n);
    if (items != nullptr && n != 0) {
        memcpy(o->items, items, n);
    }
    return QK_OBJ_FROM_PTR(o);
}

// Uses the caller's block directly, without copying. free starts at 0 because the block's spare
// room is unknown, so the first append reallocates it.
qk_obj_t qk_obj_new_bytearray_by_ref(size_t n, void *items) {
    qk_obj_array_t *o = qk_obj_malloc(qk_obj_array_t, &qk_type_bytearray);
    o->typecode = 'B';
    o->free = 0;
    o->len = n;
    o->items = items;
    return QK_OBJ_FROM_PTR(o);
}

// Makes room for at least `more` elements after len.
static void array_reserve(qk_obj_array_t *self, size_t more) {
    // There is already enough spare room, so nothing moves.
    if (self->free >= more) {
        return;
    }
    size_t size = qk_binary_get_size((char)self->typecode);
    // Grows by the request plus half the current length plus 8, so repeated appends rarely
    // reallocate. With len 10, free 0 and more 1, grow is 1 + 5 + 8 = 14: the block becomes 24
    // elements and free becomes 14.
    size_t grow = more + self->len / 2 + 8;
    // A request bigger than the field can count is still granted in full; otherwise the extra
    // growth is capped at the field's maximum.
    if (grow > ARRAY_FREE_MAX) {
        grow = more > ARRAY_FREE_MAX ? more : ARRAY_FREE_MAX;
    }
    // Rejects totals whose byte size would exceed SIZE_MAX / 2, before the multiplication below
    // could overflow.
    if (self->len + grow > SIZE_MAX / 2 / size) {
        qk_raise_MemoryError();
    }
    // realloc may move the block, so any pointer into items taken before this call is stale
    // afterwards. Every caller here rereads self->items after growing.
    self->items = m_realloc(self->items, (self->len + grow) * size);
    self->free = grow > ARRAY_FREE_MAX ? ARRAY_FREE_MAX : grow;
}

// Changes the length by delta (positive: the new elements are left for the caller to fill).
static void array_set_len(qk_obj_array_t *self, size_t new_len) {
    // Shrinking hands the dropped elements back to free without shrinking the block, so growing
    // again later costs no allocation.
    if (new_len > self->len) {
        array_reserve(self, new_len - self->len);
        self->free -= new_len - self->len;
    } else {
        size_t free = self->free + (self->len - new_len);
        self->free = free > ARRAY_FREE_MAX ? ARRAY_FREE_MAX : free;
    }
    self->len = new_len;
}

static void array_set_item(qk_obj_array_t *self, size_t i, qk_obj_t value) {
    // Byte arrays check the range here and store the byte directly; other element types are
    // written by qk_binary_set_val_array.
    if (self->typecode == 'B') {
        qk_int_t v = qk_obj_get_int(value);
        if (v < 0 || v > 255) {
            qk_raise_ValueError(QK_ERROR_TEXT("bytes value out of range"));
        }
        ((byte *)self->items)[i] = (byte)v;
        return;
    }
    qk_binary_set_val_array((char)self->typecode, self->items, i, value);
}

void qk_obj_array_append(qk_obj_t self_in, qk_obj_t value) {
    qk_obj_array_t *self = array_ptr(self_in);
    // Convert first, so that a bad value leaves the array unchanged.
    array_reserve(self, 1);
    // If the conversion raises, the block may already have grown, but len and free are untouched,
    // so the visible contents stay the same.
    array_set_item(self, self->len, value);
    self->len += 1;
    self->free -= 1;
}

// A readable buffer whose elements can be copied into an array of typecode: same element type,
// or any byte buffer for a byte array. str does not count.
static bool array_compatible_buffer(char typecode, qk_obj_t arg, qk_buffer_info_t *bufinfo) {
    // str is refused even if it exports a buffer. As a result extend, + and slice assignment with
    // text never copy its bytes.
    if (qk_obj_is_str_type(arg) || !qk_get_buffer(arg, bufinfo, QK_BUFFER_READ)) {
        return false;
    }
    // A byte array accepts any buffer with one-byte elements, whatever its typecode; any other
    // array needs exactly its own typecode.
    return bufinfo->typecode == typecode || (typecode == 'B' && qk_binary_get_size((char)bufinfo->typecode) == 1);
}

// Whether p points into the array's storage (a source that moves when the array grows).
static bool array_overlaps(const qk_obj_array_t *self, const void *p) {
    const byte *items = (const byte *)self->items;
    // The whole capacity, len + free elements, is checked. An empty array with no block never
    // overlaps anything.
    size_t cap = (self->len + self->free) * qk_binary_get_size((char)self->typecode);
    return items != nullptr && (const byte *)p >= items && (const byte *)p < items + cap;
}

void qk_obj_array_extend(qk_obj_t self_in, qk_obj_t arg) {
    qk_obj_array_t *self = array_ptr(self_in);
    qk_buffer_info_t bufinfo;
    if (array_compatible_buffer((char)self->typecode, arg, &bufinfo)) {
        size_t size = qk_binary_get_size((char)self->typecode);
        size_t n = bufinfo.len / size;
        size_t old_len = self->len;
        if (array_overlaps(self, bufinfo.buf)) {
            // a.extend(a) or a view of a: growing may move the source
            bufinfo.buf = array_ptr(qk_obj_new_bytearray(bufinfo.len, bufinfo.buf))->items;
        }
        // len is raised first so the block has room. The new elements are then filled straight
        // from the source copy.
        array_set_len(self, old_len + n);
        memcpy((byte *)self->items + old_len * size, bufinfo.buf, n * size);
        return;
    }
    // A str that got this far took no buffer path; it is reported as not iterable rather than
    // walked character by character.
    if (qk_obj_is_str_type(arg)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("'%q' object isn't iterable"), (qstr)QK_QSTR_str);
    }
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t it = qk_getiter(arg, &iter_buf);
    qk_obj_t item;
    // Each item is converted and appended separately, so an error partway through keeps the items
    // appended before it.
    while ((item = qk_iternext(it)) != QK_OBJ_NULL) {
        qk_obj_array_append(self_in, item);
    }
}

// ---- Slots ----

qk_obj_t qk_obj_array_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_array_t *self = array_ptr(self_in);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(self->len != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(self->len);
        default:
            return QK_OBJ_NULL; // unhashable
    }
}

static qk_obj_t array_repeat(qk_obj_array_t *self, qk_obj_t count_in) {
    qk_int_t n;
    // A non-integer count returns NULL, meaning the operation isn't supported for this operand.
    if (!qk_obj_get_int_maybe(count_in, &n)) {
        return QK_OBJ_NULL;
    }
    size_t size = qk_binary_get_size((char)self->typecode);
    size_t bytes = self->len * size;
    // A negative count acts as zero and yields an empty array.
    if (n < 0) {
        n = 0;
    }
    // Keeps len times n within SIZE_MAX / 2. Example: a 3-byte array times 2 passes the check and
    // gives 6 bytes holding two copies.
    if (bytes != 0 && (size_t)n > (SIZE_MAX / 2) / bytes) {
        qk_raise_MemoryError();
    }
    // The result keeps the operand's own type, not always bytearray.
    qk_obj_array_t *res = qk_obj_array_new(self->base.type, (char)self->typecode, self->len * n);
    for (qk_int_t i = 0; i < n; i++) {
        memcpy((byte *)res->items + i * bytes, self->items, bytes);
    }
    return QK_OBJ_FROM_PTR(res);
}

qk_obj_t qk_obj_array_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    qk_obj_array_t *lhs = array_ptr(lhs_in);
    char typecode = (char)lhs->typecode;
    size_t size = qk_binary_get_size(typecode);
    qk_buffer_info_t rhs;
    switch (op) {
        case QK_BINARY_OP_ADD: {
            // Concatenation builds a new array of the left operand's type. The right side is
            // copied as raw bytes, in whole elements only.
            if (!array_compatible_buffer(typecode, rhs_in, &rhs)) {
                return QK_OBJ_NULL;
            }
            size_t n = rhs.len / size;
            qk_obj_array_t *res = qk_obj_array_new(lhs->base.type, typecode, lhs->len + n);
            memcpy(res->items, lhs->items, lhs->len * size);
            memcpy((byte *)res->items + lhs->len * size, rhs.buf, n * size);
            return QK_OBJ_FROM_PTR(res);
        }
        case QK_BINARY_OP_INPLACE_ADD:
            // Compatibility is checked before extending. A non-buffer iterable on the right
            // therefore returns NULL instead of taking extend's iterable path.
            if (!array_compatible_buffer(typecode, rhs_in, &rhs)) {
                return QK_OBJ_NULL;
            }
            qk_obj_array_extend(lhs_in, rhs_in);
            return lhs_in;
        case QK_BINARY_OP_MULTIPLY:
        case QK_BINARY_OP_REVERSE_MULTIPLY:
            return array_repeat(lhs, rhs_in);
        case QK_BINARY_OP_INPLACE_MULTIPLY: {
            // Builds the repeated array, then the left operand adopts its block. The new object
            // only carries the block. free is 0 because the fresh block was allocated at exactly
            // its length.
            qk_obj_t res = array_repeat(lhs, rhs_in);
            if (res == QK_OBJ_NULL) {
                return QK_OBJ_NULL;
            }
            // take over the repeated elements
            lhs->items = array_ptr(res)->items;
            lhs->len = array_ptr(res)->len;
            lhs->free = 0;
            return lhs_in;
        }
        case QK_BINARY_OP_CONTAINS:
            if (typecode != 'B') {
                return QK_OBJ_NULL; // the runtime compares element by element
            }
            // An integer searches for one byte value and raises outside 0..255. Any other
            // compatible buffer is searched as a contiguous byte sequence.
            if (qk_obj_is_int(rhs_in)) {
                qk_int_t v = qk_obj_get_int(rhs_in);
                if (v < 0 || v > 255) {
                    qk_raise_ValueError(QK_ERROR_TEXT("bytes value out of range"));
                }
                return qk_obj_new_bool(lhs->len != 0 && memchr(lhs->items, v, lhs->len) != nullptr);
            }
            if (!array_compatible_buffer(typecode, rhs_in, &rhs)) {
                return QK_OBJ_NULL;
            }
            return qk_obj_new_bool(
                qk_str_find_bytes((const byte *)lhs->items, lhs->len, (const byte *)rhs.buf, rhs.len) != nullptr);
        case QK_BINARY_OP_EQUAL:
            // Equality with a non-buffer is false, not unsupported. Lengths are compared in bytes,
            // and two empty operands are equal without calling memcmp, whose pointers may be null.
            if (!array_compatible_buffer(typecode, rhs_in, &rhs)) {
                return qk_const_false;
            }
            return qk_obj_new_bool(rhs.len == lhs->len * size &&
                                   (rhs.len == 0 || memcmp(lhs->items, rhs.buf, rhs.len) == 0));
        case QK_BINARY_OP_LESS:
        case QK_BINARY_OP_LESS_EQUAL:
        case QK_BINARY_OP_MORE:
        case QK_BINARY_OP_MORE_EQUAL: {
            // Ordering is defined only between a byte array and a compatible byte buffer.
            if (typecode != 'B' || !array_compatible_buffer(typecode, rhs_in, &rhs)) {
                return QK_OBJ_NULL;
            }
            int c = qk_str_cmp((const byte *)lhs->items, lhs->len, (const byte *)rhs.buf, rhs.len);
            // Maps the three-way result c onto the requested operator; for example, MORE_EQUAL is
            // true when c >= 0.
            bool r = op == QK_BINARY_OP_LESS    ? c < 0
                : op == QK_BINARY_OP_LESS_EQUAL ? c <= 0
                : op == QK_BINARY_OP_MORE       ? c > 0
                                                : c >= 0;
            return qk_obj_new_bool(r);
        }
        default:
            return QK_OBJ_NULL;
    }
}

// a[start:stop] = value (step 1): the stretch is replaced by the elements of a compatible buffer
// (or, for a byte array, of an iterable of integers); the array grows or shrinks to fit.
static void array_assign_slice(qk_obj_array_t *self, const qk_bound_slice_t *s, qk_obj_t value) {
    char typecode = (char)self->typecode;
    size_t size = qk_binary_get_size(typecode);
    qk_buffer_info_t src;
    // A NULL value means deletion: an empty source, so the stretch is simply removed.
    if (value == QK_OBJ_NULL) {
        src.buf = nullptr;
        src.len = 0;
    } else if (!array_compatible_buffer(typecode, value, &src)) {
        // Only byte arrays accept a general iterable. It is gathered into a temporary bytearray,
        // whose appends range-check each item. str, and any non-buffer for other element types,
        // raise.
        if (typecode != 'B' || qk_obj_is_str_type(value)) {
            qk_raise_TypeError(QK_ERROR_TEXT("array/bytes required on right side"));
        }
        qk_obj_t tmp = qk_obj_new_bytearray(0, nullptr);
        qk_obj_array_extend(tmp, value);
        src.buf = array_ptr(tmp)->items;
        src.len = array_ptr(tmp)->len;
    }
    size_t n = src.len / size;
    size_t start = (size_t)s->start, stop = (size_t)s->stop;
    size_t old_len = self->len;
    // Example: len 10 and a[2:5] = one byte gives new_len 10 - 3 + 1 = 8.
    size_t new_len = old_len - (stop - start) + n;
    if (array_overlaps(self, src.buf)) {
        // a[x:y] = a, or a view of a: copy the source first
        src.buf = array_ptr(qk_obj_new_bytearray(src.len, src.buf))->items;
    }
    // Growing happens before the move so the shifted tail has room; shrinking waits until after
    // the move. In the example, the 5 tail elements move from index 5 to 3, the new byte goes to
    // index 2, and then len becomes 8.
    if (new_len > old_len) {
        array_set_len(self, new_len);
    }
    // items is read only now, because array_set_len above may have moved the block.
    byte *items = (byte *)self->items;
    memmove(items + (start + n) * size, items + stop * size, (old_len - stop) * size);
    if (n != 0) {
        memcpy(items + start * size, src.buf, n * size);
    }
    if (new_len < old_len) {
        array_set_len(self, new_len);
    }
}

qk_obj_t qk_obj_array_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    qk_obj_array_t *self = array_ptr(self_in);
    char typecode = (char)self->typecode;
    size_t size = qk_binary_get_size(typecode);
    if (qk_obj_is_slice(index)) {
        qk_bound_slice_t s;
        if (value == QK_OBJ_SENTINEL) {
            // Reading a slice copies it into a new array of the same type. Assignment and deletion
            // below use step-1 bounds instead.
            qk_obj_slice_indices(index, self->len, &s);
            qk_obj_array_t *res = qk_obj_array_new(self->base.type, typecode, qk_bound_slice_len(&s));
            qk_seq_copy_slice(res->items, self->items, size, &s);
            return QK_OBJ_FROM_PTR(res);
        }
        qk_seq_step1_slice(self->len, index, &s, true);
        array_assign_slice(self, &s, value);
        return qk_const_none;
    }
    size_t i = qk_seq_index(self->base.type, self->len, index);
    // SENTINEL means load and NULL means delete; any other value is stored.
    if (value == QK_OBJ_SENTINEL) {
        return qk_binary_get_val_array(typecode, self->items, i);
    }
    if (value == QK_OBJ_NULL) {
        byte *items = (byte *)self->items;
        // Deleting shifts the elements after i down by one; array_set_len then returns the freed
        // slot to free.
        memmove(items + i * size, items + (i + 1) * size, (self->len - i - 1) * size);
        array_set_len(self, self->len - 1);
    } else {
        array_set_item(self, i, value);
    }
    return qk_const_none;
}

// The array iterator, laid out over a qk_obj_iter_buf_t; it re-reads the array at every step.
typedef struct _array_it_t {
    qk_obj_base_t base;
    qk_iternext_fun_t iternext;
    qk_obj_array_t *array;
    // Index of the next element to yield.
    size_t cur;
} array_it_t;
static_assert(sizeof(array_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iter buffer");

static qk_obj_t array_it_iternext(qk_obj_t self_in) {
    array_it_t *self = (array_it_t *)QK_OBJ_TO_PTR(self_in);
    // len is read anew on each call. Elements appended during iteration are therefore yielded, and
    // a shrink ends the loop early.
    if (self->cur < self->array->len) {
        return qk_binary_get_val_array((char)self->array->typecode, self->array->items, self->cur++);
    }
    return QK_OBJ_NULL;
}

qk_obj_t qk_obj_array_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    // The iterator lives in the caller's iter_buf, not on the heap, so it is usable only while
    // that buffer exists.
    array_it_t *it = (array_it_t *)iter_buf;
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = array_it_iternext;
    it->array = array_ptr(self_in);
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}

qk_int_t qk_obj_array_get_buffer(qk_obj_t self_in, qk_buffer_info_t *bufinfo, qk_uint_t flags) {
    (void)flags;
    qk_obj_array_t *self = array_ptr(self_in);
    // The same pointer is given for any flags. len is in bytes and typecode gives the element
    // type; for an empty array, buf is null and len is 0.
    bufinfo->buf = self->items;
    bufinfo->len = self->len * qk_binary_get_size((char)self->typecode);
    bufinfo->typecode = (int)self->typecode;
    return 0;
}

// ---- bytearray ----

// bytearray(), bytearray(count), bytearray(buffer), bytearray(iterable), bytearray(str, encoding)
static qk_obj_t bytearray_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(0, 3, false));
    // No arguments give an empty bytearray with no block. Every other form is decoded by
    // qk_bytes_from_args into the vstr, from which the bytearray is built.
    if (n_args == 0) {
        return qk_obj_new_bytearray(0, nullptr);
    }
    vstr_t vstr;
    vstr_init(&vstr, 16);
    qk_bytes_from_args(&vstr, n_args, args);
    return qk_obj_new_str_type_from_vstr(&qk_type_bytearray, &vstr);
}

static void bytearray_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_array_t *self = array_ptr(self_in);
    // Printed as bytearray(b...), with the contents quoted like a bytes literal.
    qk_print_str(print, "bytearray(b");
    qk_str_print_quoted(print, (const byte *)self->items, self->len, true);
    qk_print_str(print, ")");
}

static qk_obj_t bytearray_append(qk_obj_t self_in, qk_obj_t value) {
    qk_obj_array_append(self_in, value);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_2(bytearray_append_obj, bytearray_append);

static qk_obj_t bytearray_extend(qk_obj_t self_in, qk_obj_t arg) {
    qk_obj_array_extend(self_in, arg);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_2(bytearray_extend_obj, bytearray_extend);

static qk_obj_t bytearray_clear(qk_obj_t self_in) {
    array_set_len(array_ptr(self_in), 0);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_1(bytearray_clear_obj, bytearray_clear);

static qk_obj_t bytearray_copy(qk_obj_t self_in) {
    qk_obj_array_t *self = array_ptr(self_in);
    return qk_obj_new_bytearray(self->len, self->items);
}
static QK_DEFINE_CONST_FUN_OBJ_1(bytearray_copy_obj, bytearray_copy);

static qk_obj_t bytearray_pop(size_t n_args, const qk_obj_t *args) {
    qk_obj_array_t *self = array_ptr(args[0]);
    if (self->len == 0) {
        qk_raise_msg_varg(&qk_type_IndexError, QK_ERROR_TEXT("pop from empty %q"), (qstr)QK_QSTR_bytearray);
    }
    // Without an index, the last byte is taken.
    size_t i = n_args > 1 ? qk_get_index(self->base.type, self->len, args[1], false) : self->len - 1;
    // The value is read before the deletion shifts later elements over it.
    qk_obj_t v = QK_OBJ_NEW_SMALL_INT(((byte *)self->items)[i]);
    qk_obj_array_subscr(args[0], QK_OBJ_NEW_SMALL_INT(i), QK_OBJ_NULL);
    return v;
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytearray_pop_obj, 1, 2, bytearray_pop);

static qk_obj_t bytearray_insert(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    qk_obj_array_t *self = array_ptr(self_in);
    qk_int_t i = qk_obj_get_int(index);
    // Negative indexes count from the end and clamp at 0, and large ones clamp at len, so insert
    // never raises for range. With len 4, -10 becomes -6 and then 0, and 9 becomes 4.
    if (i < 0) {
        i += (qk_int_t)self->len;
        if (i < 0) {
            i = 0;
        }
    }
    if ((size_t)i > self->len) {
        i = (qk_int_t)self->len;
    }
    // The value is appended first, which range-checks it and makes room; the new last byte is then
    // rotated into place. Example: inserting v at 1 into [a,b,c,d] appends v, shifts b, c, d up
    // one, and writes v at index 1.
    qk_obj_array_append(self_in, value);
    // items is read after the append, which may have moved the block.
    byte *items = (byte *)self->items;
    byte v = items[self->len - 1];
    memmove(items + i + 1, items + i, self->len - 1 - i);
    items[i] = v;
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_3(bytearray_insert_obj, bytearray_insert);

static qk_obj_t bytearray_remove(qk_obj_t self_in, qk_obj_t value) {
    qk_obj_array_t *self = array_ptr(self_in);
    qk_int_t v = qk_obj_get_int(value);
    // Values outside 0..255, and an empty array, count as not found rather than raising a range
    // error. Otherwise the first occurrence is used.
    const byte *p = v < 0 || v > 255 || self->len == 0 ? nullptr : (const byte *)memchr(self->items, v, self->len);
    if (p == nullptr) {
        qk_raise_ValueError(QK_ERROR_TEXT("object not in sequence"));
    }
    // Removal reuses subscr deletion at the offset that was found.
    qk_obj_array_subscr(self_in, QK_OBJ_NEW_SMALL_INT(p - (const byte *)self->items), QK_OBJ_NULL);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_2(bytearray_remove_obj, bytearray_remove);

static qk_obj_t bytearray_reverse(qk_obj_t self_in) {
    qk_obj_array_t *self = array_ptr(self_in);
    byte *items = (byte *)self->items;
    // Swaps pairs from both ends toward the middle. The test i + 1 < j leaves the middle element
    // of an odd length alone and does nothing for length 0.
    for (size_t i = 0, j = self->len; i + 1 < j; i++, j--) {
        byte t = items[i];
        items[i] = items[j - 1];
        items[j - 1] = t;
    }
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_1(bytearray_reverse_obj, bytearray_reverse);

// The mutators are defined above; the remaining entries reuse the bytes and str method objects.
static const qk_rom_map_elem_t bytearray_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_append), QK_ROM_PTR(&bytearray_append_obj)},
    {QK_ROM_QSTR(QK_QSTR_extend), QK_ROM_PTR(&bytearray_extend_obj)},
    {QK_ROM_QSTR(QK_QSTR_clear), QK_ROM_PTR(&bytearray_clear_obj)},
    {QK_ROM_QSTR(QK_QSTR_copy), QK_ROM_PTR(&bytearray_copy_obj)},
    {QK_ROM_QSTR(QK_QSTR_pop), QK_ROM_PTR(&bytearray_pop_obj)},
    {QK_ROM_QSTR(QK_QSTR_insert), QK_ROM_PTR(&bytearray_insert_obj)},
    {QK_ROM_QSTR(QK_QSTR_remove), QK_ROM_PTR(&bytearray_remove_obj)},
    {QK_ROM_QSTR(QK_QSTR_reverse), QK_ROM_PTR(&bytearray_reverse_obj)},
    {QK_ROM_QSTR(QK_QSTR_decode), QK_ROM_PTR(&qk_bytes_decode_obj)},
    {QK_ROM_QSTR(QK_QSTR_hex), QK_ROM_PTR(&qk_bytes_hex_obj)},
    {QK_ROM_QSTR(QK_QSTR_fromhex), QK_ROM_PTR(&qk_bytes_fromhex_obj)},
    {QK_ROM_QSTR(QK_QSTR_find), QK_ROM_PTR(&qk_str_find_obj)},
    {QK_ROM_QSTR(QK_QSTR_rfind), QK_ROM_PTR(&qk_str_rfind_obj)},
    {QK_ROM_QSTR(QK_QSTR_index), QK_ROM_PTR(&qk_str_index_obj)},
    {QK_ROM_QSTR(QK_QSTR_rindex), QK_ROM_PTR(&qk_str_rindex_obj)},
    {QK_ROM_QSTR(QK_QSTR_count), QK_ROM_PTR(&qk_str_count_obj)},
    {QK_ROM_QSTR(QK_QSTR_startswith), QK_ROM_PTR(&qk_str_startswith_obj)},
    {QK_ROM_QSTR(QK_QSTR_endswith), QK_ROM_PTR(&qk_str_endswith_obj)},
};
static QK_DEFINE_CONST_DICT(bytearray_locals_dict, bytearray_locals_dict_table);

// All slots except make_new, print and the locals come from the shared array operations above.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_bytearray, QK_QSTR_bytearray, TYPE_FLAG_EQ_ANY_TYPE | TYPE_FLAG_STACK_SLICE_OK,
    make_new, bytearray_make_new,
    print, bytearray_print,
    unary_op, qk_obj_array_unary_op,
    binary_op, qk_obj_array_binary_op,
    subscr, qk_obj_array_subscr,
    iter, qk_obj_array_getiter,
    buffer, qk_obj_array_get_buffer,
    locals_dict, (qk_obj_dict_t *)&bytearray_locals_dict);
