// The str and bytes objects: immutable byte strings (str holds valid UTF-8) on the heap.
//
// A string value is either an interned string (a qstr word) or one of these objects; the two forms
// are interchangeable and compare equal when their bytes are equal. Texts that are already interned
// are never copied to the heap: constructors that may meet one look it up first, and one-character
// results of indexing are always interned. Heap strings store the same one-byte hash as interned
// strings, so comparisons and map lookups can reject unequal strings without reading their bytes.
// The hash is computed when the object is made for texts of up to 255 bytes (those that could be
// interned: names and keys); longer texts keep 0 ("not computed") until a hash is first asked for.
//
// str indexes by code point over UTF-8 (py/unicode.h); bytes indexes bytes. The methods live in
// objstr_methods.cpp, % formatting and str.format in objstr_format.cpp.
#pragma once

#include <string.h>

#include "py/map.h"
#include "py/obj.h"
#include "py/unicode.h"

struct _vstr_t;

typedef struct _qk_obj_str_t {
    qk_obj_base_t base;
    size_t hash;      // interned-string hash of the bytes; 0 = not computed yet
    size_t len;       // in bytes
    const byte *data; // followed by a NUL byte that len does not count
} qk_obj_str_t;
static_assert(sizeof(qk_obj_str_t) == 16 && offsetof(qk_obj_str_t, hash) == 4 && offsetof(qk_obj_str_t, len) == 8 &&
                  offsetof(qk_obj_str_t, data) == 12,
              "str object");

extern const qk_obj_str_t qk_const_empty_bytes_obj;
#define qk_const_empty_bytes QK_OBJ_FROM_PTR((void *)&qk_const_empty_bytes_obj)

// ---- Construction (all may allocate) ----

// A str: the interned word when the text is interned already, else a heap copy. Raises
// UnicodeError for invalid UTF-8.
qk_obj_t qk_obj_new_str(const char *data, size_t len);
// As qk_obj_new_str for text known to be valid UTF-8 (taken from other str values).
qk_obj_t qk_obj_new_str_valid(const char *data, size_t len);
// A heap string object of `type` (str or bytes) holding a copy of data (len bytes + NUL), hash
// set as described above; with data null only the length is set and the caller fills the buffer
// and the hash (qk_obj_str_finish).
qk_obj_t qk_obj_new_str_copy(const qk_obj_type_t *type, const byte *data, size_t len);
// A heap string of `type` with an uninitialised buffer of len bytes (NUL-terminated) for the
// caller to fill through *data; qk_obj_str_finish then computes the hash (and, for str, returns
// the interned word instead when the text is interned).
qk_obj_t qk_obj_new_str_of_len(const qk_obj_type_t *type, size_t len, byte **data);
qk_obj_t qk_obj_str_finish(qk_obj_t o);
// Interns the text and returns its word.
qk_obj_t qk_obj_new_str_via_qstr(const char *data, size_t len);
// Take over the vstr's buffer (which is left empty). For str an interned text gives the interned
// word; for bytearray the result is a bytearray over the buffer. No UTF-8 check: the caller built
// the text from str values or checked it.
qk_obj_t qk_obj_new_str_from_vstr(struct _vstr_t *vstr);
qk_obj_t qk_obj_new_str_type_from_vstr(const qk_obj_type_t *type, struct _vstr_t *vstr);
qk_obj_t qk_obj_new_bytes(const byte *data, size_t len);
qk_obj_t qk_obj_new_bytes_from_vstr(struct _vstr_t *vstr);
qk_obj_t qk_obj_new_bytes_of_zeros(size_t len);

// ---- Access ----

// True for an interned string or an object whose type uses the string binary_op (str, bytes and
// their subclasses).
bool qk_obj_is_str_or_bytes(qk_const_obj_t o);
// True for an interned string or a str object (not bytes).
bool qk_obj_is_str_type(qk_const_obj_t o);
// The built-in part of an instance of a class derived from str or bytes; null for anything else.
// May raise when that part is not constructed yet.
qk_obj_t qk_obj_str_native_part(qk_obj_t o);
// Text and length of a string (also of an instance of a class derived from str or bytes);
// TypeError "can't convert '%q' object to %q implicitly" otherwise.
const char *qk_obj_str_get_data(qk_obj_t self_in, size_t *len);
const char *qk_obj_str_get_str(qk_obj_t self_in);
// The id of a string, interning an exact str object. May allocate.
qstr qk_obj_str_get_qstr(qk_obj_t self_in);
// Equality of two strings (either form).
bool qk_obj_str_equal(qk_obj_t s1, qk_obj_t s2);
// The stored hash, computing it when the field is 0.
size_t qk_obj_str_get_hash(qk_obj_t self_in);

// The hash that qk_obj_hash gives, without a call, for the commonest keys and tuple items: small
// integers, and heap strings whose hash is stored (truncated as qk_obj_hash truncates it). False
// for anything else.
static inline bool qk_obj_hash_quick(qk_obj_t o, size_t *hash) {
    if (qk_obj_is_small_int(o)) {
        *hash = (size_t)QK_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    if (qk_obj_is_exact_type(o, &qk_type_str)) {
        size_t h = ((const qk_obj_str_t *)QK_OBJ_TO_PTR(o))->hash;
        if (h != 0) {
            *hash = (size_t)QK_OBJ_SMALL_INT_VALUE(QK_OBJ_NEW_SMALL_INT(h));
            return true;
        }
    }
    return false;
}

// Data and byte length of a string known to be one (interned or object), without type checks.
static inline const byte *qk_str_data_len(qk_obj_t o, size_t *len) {
    if (qk_obj_is_qstr(o)) {
        return qstr_data_fast(QK_OBJ_QSTR_VALUE(o), len);
    }
    const qk_obj_str_t *s = (const qk_obj_str_t *)QK_OBJ_TO_PTR(o);
    *len = s->len;
    return s->data;
}

// qk_obj_str_equal inline, for the hottest comparisons (keys of maps, sorting). Two interned
// words are equal only as the same word; otherwise the stored hashes (when both are known) reject
// almost every unequal pair before the lengths and bytes are read.
static inline bool qk_str_equal_inline(qk_obj_t s1, qk_obj_t s2) {
    if (s1 == s2) {
        return true;
    }
    bool q1 = qk_obj_is_qstr(s1), q2 = qk_obj_is_qstr(s2);
    if (q1 && q2) {
        return false;
    }
    size_t h1 = q1 ? qstr_hash_fast(QK_OBJ_QSTR_VALUE(s1)) : ((const qk_obj_str_t *)QK_OBJ_TO_PTR(s1))->hash;
    size_t h2 = q2 ? qstr_hash_fast(QK_OBJ_QSTR_VALUE(s2)) : ((const qk_obj_str_t *)QK_OBJ_TO_PTR(s2))->hash;
    if (h1 != h2 && h1 != 0 && h2 != 0) {
        return false;
    }
    size_t l1, l2;
    const byte *d1 = qk_str_data_len(s1, &l1);
    const byte *d2 = qk_str_data_len(s2, &l2);
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

// ---- Slots and printing ----

// The binary_op slot of str and bytes; also the mark of a string type.
qk_obj_t qk_obj_str_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in);
// Prints data as a quoted literal (repr form).
void qk_str_print_quoted(const qk_print_t *print, const byte *data, size_t len, bool is_bytes);
void qk_str_print_json(const qk_print_t *print, const byte *data, size_t len);

// ---- Methods and formatting (objstr_methods.cpp, objstr_format.cpp) ----

extern const qk_obj_dict_t qk_str_locals_dict;
extern const qk_obj_dict_t qk_bytes_locals_dict;

// pattern % args, for a str or bytes pattern. May allocate.
qk_obj_t qk_str_modulo_format(qk_obj_t pattern, qk_obj_t args);
// str.format(*args, **kwargs): args[0] is the pattern. May allocate.
qk_obj_t qk_str_format(size_t n_args, const qk_obj_t *args, qk_map_t *kwargs);
// format(value, spec): the format mini-language for int, float and str values; other values print
// their str() form when the format text is empty. May allocate.
qk_obj_t qk_obj_format_value(qk_obj_t value, qk_obj_t spec);

// The text of a value in str() or repr() form (PRINT_STR / PRINT_REPR). May allocate.
qk_obj_t qk_obj_str_of(qk_obj_t o, qk_print_kind_t kind);
// The same text appended to a vstr, without a string object in between. May allocate.
void qk_obj_str_of_into(struct _vstr_t *vstr, qk_obj_t o, qk_print_kind_t kind);

// Decoding bytes with the given encoding name (null: UTF-8): the names "utf-8", "utf8" and "ascii"
// (any case) are known; others raise. Invalid UTF-8 raises UnicodeError.
qk_obj_t qk_str_decode(const byte *data, size_t len, qk_obj_t encoding);
// As qk_str_decode with an error handler: null, None or "strict" raise UnicodeError on an invalid
// sequence, "ignore" drops it, "replace" puts U+FFFD in its place. May allocate.
qk_obj_t qk_str_decode_errors(const byte *data, size_t len, qk_obj_t encoding, qk_obj_t errors);

// ---- Helpers shared by the string, bytearray and formatting code ----

// Makes room for n more bytes, growing the buffer by at least half its length. (A vstr grows
// linearly by itself, which makes a long text built piece by piece cost quadratic time.)
void qk_vstr_reserve(struct _vstr_t *vstr, size_t n);
// A vstr of `alloc` bytes with a print target that appends to it with that growth.
void qk_vstr_init_print(struct _vstr_t *vstr, size_t alloc, qk_print_t *print);

// The id of the interned string with this text, or QK_QSTRnull: qstr_find_strn with a filter that
// answers most texts that are not interned without searching the read-only pools.
qstr qk_str_find_interned(const char *data, size_t len);
// The same, also giving the text's hash as a string of it keeps it (0 beyond QSTR_MAX_LEN bytes).
qstr qk_str_find_interned_hash(const char *data, size_t len, size_t *hash);
// Forgets the names entered in the filter of the two functions above and the words of
// qk_str_one_char; the pools call it when they are reset, since ids are then handed out again for
// other texts.
void qk_str_intern_filter_reset(void);

// Byte-wise three-way comparison; a shorter prefix orders first.
int qk_str_cmp(const byte *d1, size_t l1, const byte *d2, size_t l2);
// Position of needle in hay, or null; an empty needle is found at hay.
const byte *qk_str_find_bytes(const byte *hay, size_t hlen, const byte *needle, size_t nlen);
// The position of code point `index` (an int object) in s[0..len): a plain index must name a
// character (IndexError "string index out of range"), a slice bound clamps. TypeError for a
// non-integer.
const byte *str_index_to_ptr(const byte *s, size_t len, qk_obj_t index, bool is_slice);
// The interned word of the one character of n bytes at p. May allocate.
qk_obj_t qk_str_one_char(const byte *p, size_t n);
// The bytes that bytes()/bytearray() build from their 1 to 3 arguments, appended to vstr: (str,
// encoding[, errors]), (count), (buffer) or (iterable of integers 0..255). May raise.
void qk_bytes_from_args(struct _vstr_t *vstr, size_t n_args, const qk_obj_t *args);
void qk_bytes_add_from_iterable(struct _vstr_t *vstr, qk_obj_t iterable);

// Methods that bytearray shares with bytes (self may be any object of the bytes kind with a
// buffer): find, rfind, index, rindex, count, startswith, endswith, decode, hex, fromhex.
struct _qk_obj_fun_builtin_var_t;
struct _qk_rom_obj_static_class_method_t;
extern const struct _qk_obj_fun_builtin_var_t qk_str_find_obj, qk_str_rfind_obj, qk_str_index_obj, qk_str_rindex_obj,
    qk_str_count_obj, qk_str_startswith_obj, qk_str_endswith_obj, qk_bytes_decode_obj, qk_bytes_hex_obj;
extern const struct _qk_rom_obj_static_class_method_t qk_bytes_fromhex_obj;
