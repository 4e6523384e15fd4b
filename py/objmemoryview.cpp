// memoryview: a window of elements onto another object's buffer, without copying.
#include <string.h>

#include "py/binary.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

// Largest element offset a view may have (16777215); qk_obj_new_memoryview raises ValueError
// beyond it, which repeated slicing can reach because each slice adds its start to the offset.
#define MEMORYVIEW_OFFSET_MAX ((1u << 24) - 1)

static inline qk_obj_memoryview_t *mv_ptr(qk_obj_t o) {
    return (qk_obj_memoryview_t *)QK_OBJ_TO_PTR(o);
}

// Bytes per element, taken from the typecode; 'B' gives 1.
static inline size_t mv_itemsize(const qk_obj_memoryview_t *self) {
    return qk_binary_get_size((char)self->typecode);
}

// Address of element i of the view.
static inline byte *mv_at(const qk_obj_memoryview_t *self, size_t i) {
    // Offsets count elements, not bytes: with offset 3, 4-byte elements and i 2, the address is
    // items plus (3 + 2) * 4 = 20 bytes.
    return (byte *)self->items + (self->offset + i) * mv_itemsize(self);
}

// The view keeps the items pointer as given, so it reads and writes the source's memory directly;
// offset is in elements from that pointer.
qk_obj_t qk_obj_new_memoryview(char typecode, size_t n, void *items, size_t offset, bool readonly) {
    if (offset > MEMORYVIEW_OFFSET_MAX) {
        qk_raise_ValueError(QK_ERROR_TEXT("memoryview offset too large"));
    }
    qk_obj_memoryview_t *o = qk_obj_malloc(qk_obj_memoryview_t, &qk_type_memoryview);
    o->typecode = (byte)typecode;
    o->readonly = readonly;
    o->offset = offset;
    o->len = n;
    o->items = items;
    return QK_OBJ_FROM_PTR(o);
}

// memoryview(object): the object's buffer, writable when the object allows it.
static qk_obj_t memoryview_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 1, false));
    qk_obj_t src = args[0];
    // A memoryview source is copied field by field, so the new view shares its items pointer,
    // offset and read-only flag.
    if (qk_obj_is_exact_type(src, &qk_type_memoryview)) {
        qk_obj_memoryview_t *m = mv_ptr(src);
        return qk_obj_new_memoryview((char)m->typecode, m->len, m->items, m->offset, m->readonly);
    }
    qk_buffer_info_t bufinfo;
    // A writable buffer is tried first; if the object refuses, a read-only one is requested, which
    // raises when the object has no buffer at all.
    bool readonly = !qk_get_buffer(src, &bufinfo, QK_BUFFER_RW);
    if (readonly) {
        qk_get_buffer_raise(src, &bufinfo, QK_BUFFER_READ);
    }
    char typecode = (char)bufinfo.typecode;
    // Typecodes that the binary helpers don't know are treated as plain bytes.
    if (!qk_binary_typecode_is_valid(typecode)) {
        typecode = 'B';
    }
    size_t size = qk_binary_get_size(typecode);
    // For example, a 10-byte buffer with 4-byte elements raises here rather than dropping the last
    // 2 bytes.
    if (bufinfo.len % size != 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    return qk_obj_new_memoryview(typecode, bufinfo.len / size, bufinfo.buf, 0, readonly);
}

static void memoryview_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    // The address is cast to unsigned, so on hosts with wider pointers only its low bits are
    // shown.
    qk_printf(print, "<memory at 0x%x>", (unsigned)(uintptr_t)QK_OBJ_TO_PTR(self_in));
}

static qk_obj_t memoryview_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    qk_obj_memoryview_t *self = mv_ptr(self_in);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(self->len != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(self->len);
        default:
            return QK_OBJ_NULL; // unhashable
    }
}

static qk_obj_t memoryview_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    // Only equality is handled; returning null for any other operator marks it unsupported.
    if (op != QK_BINARY_OP_EQUAL) {
        return QK_OBJ_NULL;
    }
    qk_obj_memoryview_t *lhs = mv_ptr(lhs_in);
    qk_buffer_info_t rhs;
    // Strings compare unequal even when they expose a buffer, as does any object without a
    // readable one.
    if (qk_obj_is_str_type(rhs_in) || !qk_get_buffer(rhs_in, &rhs, QK_BUFFER_READ)) {
        return qk_const_false;
    }
    size_t n = lhs->len * mv_itemsize(lhs);
    // Element kinds match when the typecodes are equal or both have 1-byte elements, so a 'b' view
    // can equal a 'B' buffer of the same bytes.
    bool same_kind =
        rhs.typecode == (int)lhs->typecode || (qk_binary_get_size((char)rhs.typecode) == 1 && mv_itemsize(lhs) == 1);
    // The bytes are compared raw from the view's first element; an empty pair is equal without
    // calling memcmp.
    return qk_obj_new_bool(same_kind && rhs.len == n && (n == 0 || memcmp(mv_at(lhs, 0), rhs.buf, n) == 0));
}

static qk_obj_t memoryview_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    qk_obj_memoryview_t *self = mv_ptr(self_in);
    if (value == QK_OBJ_NULL) {
        return QK_OBJ_NULL; // elements can't be deleted
    }
    // Stores into a read-only view, item or slice, are refused as unsupported; loads still go
    // ahead.
    if (value != QK_OBJ_SENTINEL && self->readonly) {
        return QK_OBJ_NULL;
    }
    size_t size = mv_itemsize(self);
    if (qk_obj_is_slice(index)) {
        qk_bound_slice_t s;
        qk_seq_step1_slice(self->len, index, &s, false);
        size_t n = s.stop - s.start;
        if (value == QK_OBJ_SENTINEL) {
            // A slice load is another view on the same memory: a view at offset 2 sliced [3:5]
            // gives offset 5 and length 2.
            return qk_obj_new_memoryview((char)self->typecode, n, self->items, self->offset + s.start, self->readonly);
        }
        qk_buffer_info_t src;
        qk_get_buffer_raise(value, &src, QK_BUFFER_READ);
        // Byte lengths must match: a 3-element slice of 2-byte elements needs a 6-byte source.
        if (src.len != n * size) {
            qk_raise_ValueError(QK_ERROR_TEXT("Slice and value different lengths."));
        }
        // memmove rather than memcpy, because the source may be this same memory, as in m[1:3] =
        // m[0:2], where the ranges overlap.
        memmove(mv_at(self, s.start), src.buf, src.len);
        return qk_const_none;
    }
    size_t i = qk_seq_index(self->base.type, self->len, index);
    if (value == QK_OBJ_SENTINEL) {
        return qk_binary_get_val_array((char)self->typecode, mv_at(self, 0), i);
    }
    // Values for 'B' views are range-checked here before the store.
    if (self->typecode == 'B') {
        qk_int_t v = qk_obj_get_int(value);
        if (v < 0 || v > 255) {
            qk_raise_ValueError(QK_ERROR_TEXT("bytes value out of range"));
        }
    }
    qk_binary_set_val_array((char)self->typecode, mv_at(self, 0), i, value);
    return qk_const_none;
}

// The view's iterator, laid out over a qk_obj_iter_buf_t.
typedef struct _memoryview_it_t {
    // Built inside the caller's iteration buffer, so getting an iterator allocates nothing; the
    // static_assert keeps it within that buffer's size.
    qk_obj_base_t base;
    qk_iternext_fun_t iternext;
    qk_obj_memoryview_t *view;
    size_t cur;
} memoryview_it_t;
static_assert(sizeof(memoryview_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iter buffer");

static qk_obj_t memoryview_it_iternext(qk_obj_t self_in) {
    memoryview_it_t *self = (memoryview_it_t *)QK_OBJ_TO_PTR(self_in);
    // cur counts the elements already returned; null signals the end of iteration.
    if (self->cur < self->view->len) {
        return qk_binary_get_val_array((char)self->view->typecode, mv_at(self->view, 0), self->cur++);
    }
    return QK_OBJ_NULL;
}

static qk_obj_t memoryview_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    memoryview_it_t *it = (memoryview_it_t *)iter_buf;
    // The polymorphic iterator type calls the function stored in iternext.
    it->base.type = &qk_type_polymorph_iter;
    it->iternext = memoryview_it_iternext;
    it->view = mv_ptr(self_in);
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}

static qk_int_t memoryview_get_buffer(qk_obj_t self_in, qk_buffer_info_t *bufinfo, qk_uint_t flags) {
    qk_obj_memoryview_t *self = mv_ptr(self_in);
    // Requests that include writing fail for read-only views (nonzero result); any other request
    // gets the bytes from the view's first element.
    if ((flags & QK_BUFFER_WRITE) && self->readonly) {
        return 1;
    }
    bufinfo->buf = mv_at(self, 0);
    bufinfo->len = self->len * mv_itemsize(self);
    bufinfo->typecode = (int)self->typecode;
    return 0;
}

static void memoryview_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    // A non-null dest[0] means a store or delete; returning without change leaves every attribute
    // unassignable.
    if (dest[0] != QK_OBJ_NULL) {
        return; // read-only
    }
    qk_obj_memoryview_t *self = mv_ptr(self_in);
    if (attr == QK_QSTR_readonly) {
        dest[0] = qk_obj_new_bool(self->readonly);
    } else if (attr == QK_QSTR_itemsize) {
        dest[0] = QK_OBJ_NEW_SMALL_INT(mv_itemsize(self));
    } else if (attr == QK_QSTR_nbytes) {
        dest[0] = QK_OBJ_NEW_SMALL_INT(self->len * mv_itemsize(self));
    } else {
        // Leaving the sentinel in dest[1] lets the lookup continue in the locals dictionary below.
        dest[1] = QK_OBJ_SENTINEL; // methods: go on with the type's dictionary
    }
}

static qk_obj_t memoryview_tobytes(qk_obj_t self_in) {
    qk_obj_memoryview_t *self = mv_ptr(self_in);
    size_t n = self->len * mv_itemsize(self);
    // An empty view returns the shared empty bytes object instead of allocating one.
    return n == 0 ? qk_const_empty_bytes : qk_obj_new_bytes(mv_at(self, 0), n);
}
static QK_DEFINE_CONST_FUN_OBJ_1(memoryview_tobytes_obj, memoryview_tobytes);

static qk_obj_t memoryview_tolist(qk_obj_t self_in) {
    qk_obj_memoryview_t *self = mv_ptr(self_in);
    // The list is created with len items set to None, then each slot is overwritten with the
    // element read from the view.
    qk_obj_t list = qk_obj_new_list(self->len, nullptr);
    qk_obj_t *items;
    size_t n;
    qk_obj_list_get(list, &n, &items);
    for (size_t i = 0; i < n; i++) {
        items[i] = qk_binary_get_val_array((char)self->typecode, mv_at(self, 0), i);
    }
    return list;
}
static QK_DEFINE_CONST_FUN_OBJ_1(memoryview_tolist_obj, memoryview_tolist);

static const qk_rom_map_elem_t memoryview_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_tobytes), QK_ROM_PTR(&memoryview_tobytes_obj)},
    {QK_ROM_QSTR(QK_QSTR_tolist), QK_ROM_PTR(&memoryview_tolist_obj)},
    {QK_ROM_QSTR(QK_QSTR_hex), QK_ROM_PTR(&qk_bytes_hex_obj)},
};
static QK_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_dict_table);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_memoryview, QK_QSTR_memoryview, TYPE_FLAG_EQ_ANY_TYPE | TYPE_FLAG_STACK_SLICE_OK,
    make_new, memoryview_make_new,
    print, memoryview_print,
    unary_op, memoryview_unary_op,
    binary_op, memoryview_binary_op,
    attr, memoryview_attr,
    subscr, memoryview_subscr,
    iter, memoryview_getiter,
    buffer, memoryview_get_buffer,
    locals_dict, (qk_obj_dict_t *)&memoryview_locals_dict);
