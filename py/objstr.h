// The str and bytes objects: immutable byte strings (str holds valid UTF-8) on the heap.
//
// A string value is either an interned string (a qstr word) or one of these objects; the two forms
// are interchangeable and compare equal when their bytes are equal. Heap strings store the same
// one-byte hash as interned strings (computed when the object is made; 0 means not computed), so
// comparisons and map lookups can reject unequal strings without reading their bytes.
#pragma once

#include "py/obj.h"

struct _vstr_t;

typedef struct _qk_obj_str_t {
    qk_obj_base_t base;
    size_t hash;       // interned-string hash of the bytes; 0 = not computed yet
    size_t len;        // in bytes
    const byte *data;  // followed by a NUL byte that len does not count
} qk_obj_str_t;
static_assert(sizeof(qk_obj_str_t) == 16 && offsetof(qk_obj_str_t, hash) == 4
              && offsetof(qk_obj_str_t, len) == 8 && offsetof(qk_obj_str_t, data) == 12, "str object");

extern const qk_obj_str_t qk_const_empty_bytes_obj;
#define qk_const_empty_bytes QK_OBJ_FROM_PTR((void *)&qk_const_empty_bytes_obj)

// A str: the interned word when the text is interned already, else a heap copy. Raises
// UnicodeError for invalid UTF-8. May allocate.
qk_obj_t qk_obj_new_str(const char *data, size_t len);
// A heap string object of `type` (str or bytes) holding a copy of data (len bytes + NUL); with
// data null only the length is set and the caller fills the buffer. May allocate.
qk_obj_t qk_obj_new_str_copy(const qk_obj_type_t *type, const byte *data, size_t len);
// Interns the text and returns its word. May allocate.
qk_obj_t qk_obj_new_str_via_qstr(const char *data, size_t len);
// Takes over the vstr's buffer (which is left empty). May allocate.
qk_obj_t qk_obj_new_str_from_vstr(struct _vstr_t *vstr);
qk_obj_t qk_obj_new_str_type_from_vstr(const qk_obj_type_t *type, struct _vstr_t *vstr);
qk_obj_t qk_obj_new_bytes(const byte *data, size_t len);

// True for an interned string or an object whose type uses the string binary_op (str, bytes and
// their subclasses).
bool qk_obj_is_str_or_bytes(qk_const_obj_t o);
// Text and length of a string; TypeError "can't convert '%q' object to %q implicitly" otherwise.
const char *qk_obj_str_get_data(qk_obj_t self_in, size_t *len);
const char *qk_obj_str_get_str(qk_obj_t self_in);
// The id of a string, interning an exact str object. May allocate.
qstr qk_obj_str_get_qstr(qk_obj_t self_in);
// Equality of two strings (either form).
bool qk_obj_str_equal(qk_obj_t s1, qk_obj_t s2);
// The stored hash, computing it when the field is 0.
size_t qk_obj_str_get_hash(qk_obj_t self_in);

// The binary_op slot of str and bytes; also the mark of a string type.
qk_obj_t qk_obj_str_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in);
// Prints data as a quoted literal (repr form).
void qk_str_print_quoted(const qk_print_t *print, const byte *data, size_t len, bool is_bytes);
void qk_str_print_json(const qk_print_t *print, const byte *data, size_t len);

// Helpers for UTF-8 text.
bool utf8_check(const byte *p, size_t len);
