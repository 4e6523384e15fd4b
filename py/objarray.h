// Typed arrays of machine values: the object behind bytearray (element type 'B'), whose operations
// are written for any element type so that the array module can share them; and memoryview, a
// window onto another object's buffer.
//
// An array's items are one heap block that the collector does not scan (they are raw values); the
// block holds len + free elements, so appends grow it only when `free` runs out. A memoryview keeps
// the start of its exporter's storage (so the collector keeps that block alive; pointers into the
// middle of a block would not) and the offset of its first element. If the exporter later moves
// its storage (a bytearray that grows), the view goes on showing the old block: it never points at
// freed memory.
#pragma once

#include "py/obj.h"

typedef struct _qk_obj_array_t {
    qk_obj_base_t base;
    size_t typecode : 8;
    size_t free : 24; // unused elements after len
    size_t len;       // in elements
    void *items;
} qk_obj_array_t;
static_assert(sizeof(qk_obj_array_t) == 16, "array object");

typedef struct _qk_obj_memoryview_t {
    qk_obj_base_t base;
    size_t typecode : 7;
    size_t readonly : 1;
    size_t offset : 24; // of the first element, in elements from items
    size_t len;         // in elements
    void *items;        // start of the exporter's storage
} qk_obj_memoryview_t;
static_assert(sizeof(qk_obj_memoryview_t) == 16, "memoryview object");

extern const qk_obj_type_t qk_type_array;
extern const qk_obj_type_t qk_type_bytearray;
extern const qk_obj_type_t qk_type_memoryview;

// ---- Construction (may allocate) ----

// A bytearray of n bytes copied from items (zeros when items is null).
qk_obj_t qk_obj_new_bytearray(size_t n, const void *items);
// A bytearray that adopts a heap block of n bytes (from m_malloc_without_collect or a vstr).
qk_obj_t qk_obj_new_bytearray_by_ref(size_t n, void *items);
// An array of `type` with element type typecode and n zeroed elements.
qk_obj_array_t *qk_obj_array_new(const qk_obj_type_t *type, char typecode, size_t n);
// A memoryview of n elements of typecode starting at element `offset` of items.
qk_obj_t qk_obj_new_memoryview(char typecode, size_t n, void *items, size_t offset, bool readonly);

// ---- Operations shared by array types ----

// Appends one element (value converted by qk_binary_set_val_array; for 'B' arrays a value outside
// 0..255 raises ValueError "bytes value out of range"). May allocate.
void qk_obj_array_append(qk_obj_t self_in, qk_obj_t value);
// Appends the elements of a buffer of the same element type, or of any iterable. May allocate.
void qk_obj_array_extend(qk_obj_t self_in, qk_obj_t arg);
// The slots an array type uses: binary_op, subscr (elements, slices; slice assignment from a buffer
// of the same element type, step 1), iter, buffer and unary_op (len, bool).
qk_obj_t qk_obj_array_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in);
qk_obj_t qk_obj_array_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value);
qk_obj_t qk_obj_array_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf);
qk_int_t qk_obj_array_get_buffer(qk_obj_t self_in, qk_buffer_info_t *bufinfo, qk_uint_t flags);
qk_obj_t qk_obj_array_unary_op(qk_unary_op_t op, qk_obj_t self_in);
