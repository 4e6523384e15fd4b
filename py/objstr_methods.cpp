// The methods of str and bytes, and their method tables.
//
// One implementation serves both types: self decides the kind, and arguments must be of the same
// kind (bytes methods also take any readable buffer). For str, positions given and returned by
// find/index/count/startswith are code points; they are turned into byte offsets first, and since
// both texts are valid UTF-8 a byte-wise search only ever matches at character boundaries.
// Character classes and case mapping cover ASCII.
#include <string.h>

#include "py/malloc.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/vstr.h"

// ---- Helpers ----

static inline const qk_obj_type_t *str_kind(qk_obj_t self) {
    // Only an object whose type is exactly bytes is of the bytes kind; every other object is
    // treated as str here.
    return qk_obj_get_type(self) == &qk_type_bytes ? &qk_type_bytes : &qk_type_str;
}

// Data, length and kind of self for the methods that bytearray shares (a bytearray is of the bytes
// kind).
static const byte *self_data(qk_obj_t self, size_t *len, const qk_obj_type_t **kind) {
    // str and bytes give their stored data directly; any other object must expose a readable
    // buffer, else qk_get_buffer_raise raises, and such an object counts as bytes kind.
    if (qk_obj_is_str_or_bytes(self)) {
        *kind = str_kind(self);
        return qk_str_data_len(self, len);
    }
    qk_buffer_info_t bufinfo;
    qk_get_buffer_raise(self, &bufinfo, QK_BUFFER_READ);
    *kind = &qk_type_bytes;
    *len = bufinfo.len;
    return (const byte *)bufinfo.buf;
}

// A new value of the kind from data (valid UTF-8 for str).
static qk_obj_t new_of_kind(const qk_obj_type_t *kind, const byte *data, size_t len) {
    // The str case takes data as already valid UTF-8, so callers must cut only at character
    // boundaries; pieces found by byte-wise searches of valid texts meet this.
    if (kind == &qk_type_str) {
        return qk_obj_new_str_valid((const char *)data, len);
    }
    // Empty bytes results share one constant instead of a new allocation.
    if (len == 0) {
        return qk_const_empty_bytes;
    }
    return qk_obj_new_bytes(data, len);
}

static qk_obj_t empty_of_kind(const qk_obj_type_t *kind) {
    // The empty str is the interned empty name, so neither kind allocates.
    return kind == &qk_type_str ? QK_OBJ_NEW_QSTR(QK_QSTR_) : qk_const_empty_bytes;
}

// self itself when data covers it whole, else a new value of its kind.
static qk_obj_t sub_of_self(qk_obj_t self, const byte *data, size_t len) {
    size_t self_len;
    const byte *self_data = qk_str_data_len(self, &self_len);
    // Both the pointer and the length must match, so only the exact whole range returns self;
    // "abc".strip(), for example, gives back the same object.
    if (data == self_data && len == self_len) {
        return self;
    }
    return new_of_kind(str_kind(self), data, len);
}

[[noreturn]] static void raise_wrong_kind(qk_obj_t arg, const qk_obj_type_t *kind) {
    // The message names both types, e.g. for "a".find(b"a") the bytes argument is reported as not
    // convertible to str.
    qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                            (qstr)qk_obj_get_type(arg)->name, (qstr)kind->name);
}

// The bytes of an argument that must be of the same kind as self (for bytes, any readable buffer).
static const byte *arg_data(const qk_obj_type_t *kind, qk_obj_t arg, size_t *len) {
    // An instance of a class derived from str or bytes is replaced by its built-in part before the
    // kind test.
    if (!qk_obj_is_str_or_bytes(arg)) {
        qk_obj_t sub = qk_obj_str_native_part(arg);
        arg = sub != QK_OBJ_NULL ? sub : arg;
    }
    if (qk_obj_is_str_or_bytes(arg)) {
        // A str given to a bytes method, or bytes to a str method, falls through to the raise
        // below.
        if (str_kind(arg) == kind) {
            return qk_str_data_len(arg, len);
        }
    } else if (kind == &qk_type_bytes) {
        qk_buffer_info_t bufinfo;
        if (qk_get_buffer(arg, &bufinfo, QK_BUFFER_READ)) {
            *len = bufinfo.len;
            return (const byte *)bufinfo.buf;
        }
    }
    // Every path that did not return data ends here; raise_wrong_kind never returns, so no return
    // value follows.
    raise_wrong_kind(arg, kind);
}

// A positional argument at position pos, or the keyword argument `name`, or dflt.
static qk_obj_t get_arg(size_t n_args, const qk_obj_t *args, qk_map_t *kw, size_t pos, qstr name, qk_obj_t dflt) {
    // Positional arguments win over keywords; check_kw has already rejected a name given both
    // ways.
    if (pos < n_args) {
        return args[pos];
    }
    // A null map, or one with no entries in use, skips the lookup.
    if (kw != nullptr && kw->used != 0) {
        qk_map_elem_t *elem = qk_map_lookup(kw, QK_OBJ_NEW_QSTR(name), QK_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return dflt;
}

// Rejects more than first + n arguments, keywords other than the n names, and a keyword that repeats
// a positional argument (the names start at positional position `first`).
static void check_kw(size_t n_args, qk_map_t *kw, size_t first, const qstr *names, size_t n) {
    // n_args counts self, so first is 1 for methods and first + n is the maximum; split, with two
    // names, allows 3.
    if (n_args > first + n) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function expected at most %d arguments, got %d"), (int)(first + n),
                                (int)n_args);
    }
    if (kw == nullptr) {
        return;
    }
    // Every filled slot of the keyword map is checked, so an unknown keyword raises wherever it
    // sits in the table.
    for (size_t i = 0; i < kw->alloc; i++) {
        if (!qk_map_slot_is_filled(kw, i)) {
            continue;
        }
        qstr key = qk_obj_str_get_qstr(kw->table[i].key);
        size_t j = 0;
        while (j < n && names[j] != key) {
            j++;
        }
        if (j == n) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("unexpected keyword argument '%q'"), key);
        }
        // Example: s.split(",", 1, maxsplit=2) has n_args 3; maxsplit is names[1], first + j = 2 <
        // 3, so it raises for the repeated argument.
        if (first + j < n_args) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("function got multiple values for argument '%q'"), key);
        }
    }
}

// The byte range selected by optional start and end arguments (args[first], args[first + 1]):
// code points for str, bytes for bytes, with slice clamping. False when start lies beyond the end
// of the text (then nothing, not even the empty string, is found there).
static bool arg_range(const qk_obj_type_t *kind, const byte *data, size_t len, size_t n_args, const qk_obj_t *args,
                      size_t first, size_t *start, size_t *end) {
    *start = 0;
    *end = len;
    // None for start or end means the default, the whole text.
    if (n_args > first && args[first] != qk_const_none) {
        qk_int_t i;
        // A positive start past the character count, e.g. "abc".find("", 4), gives false, so not
        // even the empty needle is found; a start of exactly 3 passes this check. Negative and
        // other starts go on to the clamping below.
        if (qk_obj_get_int_maybe(args[first], &i) && i > 0) {
            // For str the count is in code points, for bytes in bytes.
            size_t n = kind == &qk_type_str ? utf8_charlen(data, len) : len;
            if ((size_t)i > n) {
                return false;
            }
        }
        *start = kind == &qk_type_str ? (size_t)(str_index_to_ptr(data, len, args[first], true) - data)
                                      : qk_get_index(kind, len, args[first], true);
    }
    // end is clamped the same way, through str_index_to_ptr for str so the offset lands on a
    // character boundary, or through qk_get_index for bytes.
    if (n_args > first + 1 && args[first + 1] != qk_const_none) {
        *end = kind == &qk_type_str ? (size_t)(str_index_to_ptr(data, len, args[first + 1], true) - data)
                                    : qk_get_index(kind, len, args[first + 1], true);
    }
    // start may still exceed end after clamping; each caller tests that itself.
    return true;
}

// The needle of find/count/index: a string of the kind, or for bytes an integer 0..255 (held in
// one_byte).
static const byte *needle_data(const qk_obj_type_t *kind, qk_obj_t arg, size_t *len, byte *one_byte) {
    // Only bytes accept an integer needle, e.g. b"abc".find(98) searches for the single byte 98;
    // for str an integer is a wrong kind and arg_data raises.
    if (kind == &qk_type_bytes && qk_obj_is_int(arg)) {
        qk_int_t v = qk_obj_get_int(arg);
        if (v < 0 || v > 255) {
            qk_raise_ValueError(QK_ERROR_TEXT("bytes value out of range"));
        }
        *one_byte = (byte)v;
        *len = 1;
        // one_byte is the caller's storage, so the returned pointer is valid only while the
        // caller's frame lives.
        return one_byte;
    }
    return arg_data(kind, arg, len);
}

static const byte *find_last(const byte *hay, size_t hlen, const byte *needle, size_t nlen) {
    if (nlen > hlen) {
        return nullptr;
    }
    // An empty needle is found last at the very end: rfind of "" in "abc" gives offset 3.
    if (nlen == 0) {
        return hay + hlen;
    }
    // A single byte is found with memrchr, scanning from the last byte backwards.
    if (nlen == 1) {
        return (const byte *)memrchr(hay, needle[0], hlen);
    }
    // p starts at the last place where the needle still fits and moves down; the test against hay
    // comes after the comparison, so hay itself is checked before stopping and p never goes below
    // hay.
    for (const byte *p = hay + hlen - nlen;; p--) {
        if (*p == needle[0] && memcmp(p, needle, nlen) == 0) {
            return p;
        }
        if (p == hay) {
            return nullptr;
        }
    }
}

// The position (code points for str) of a byte offset, as a small integer.
static qk_obj_t position_of(const qk_obj_type_t *kind, const byte *data, size_t off) {
    // Code points are counted from the start of the whole text, not of the searched range, so a
    // find with a start argument still returns an absolute position.
    return QK_OBJ_NEW_SMALL_INT(kind == &qk_type_str ? utf8_charlen(data, off) : off);
}

// args are self, the needle and optional start and end; reverse takes the last match and
// raise_if_absent turns -1 into ValueError, which gives find, rfind, index and rindex.
static qk_obj_t str_finder(size_t n_args, const qk_obj_t *args, bool reverse, bool raise_if_absent) {
    const qk_obj_type_t *kind;
    size_t len;
    const byte *data = self_data(args[0], &len, &kind);
    size_t nlen;
    byte one;
    const byte *needle = needle_data(kind, args[1], &nlen, &one);
    size_t start, end;
    const byte *p = nullptr;
    // An inverted range, e.g. "abc".find("", 2, 1), finds nothing and gives -1 even for the empty
    // needle.
    if (arg_range(kind, data, len, n_args, args, 2, &start, &end) && start <= end) {
        p = reverse ? find_last(data + start, end - start, needle, nlen)
                    : qk_str_find_bytes(data + start, end - start, needle, nlen);
    }
    if (p == nullptr) {
        if (raise_if_absent) {
            qk_raise_ValueError(QK_ERROR_TEXT("substring not found"));
        }
        return QK_OBJ_NEW_SMALL_INT(-1);
    }
    return position_of(kind, data, p - data);
}

static bool is_space_byte(byte c) {
    // Space and the control bytes 9 through 13 (tab, line feed, vertical tab, form feed, carriage
    // return) count as whitespace; no other byte does.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// ---- Searching ----

static qk_obj_t str_find(size_t n_args, const qk_obj_t *args) {
    return str_finder(n_args, args, false, false);
}
// Takes two to four arguments: self, the needle, and optional start and end.
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_str_find_obj, 2, 4, str_find);

static qk_obj_t str_rfind(size_t n_args, const qk_obj_t *args) {
    return str_finder(n_args, args, true, false);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_str_rfind_obj, 2, 4, str_rfind);

static qk_obj_t str_index(size_t n_args, const qk_obj_t *args) {
    return str_finder(n_args, args, false, true);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_str_index_obj, 2, 4, str_index);

static qk_obj_t str_rindex(size_t n_args, const qk_obj_t *args) {
    return str_finder(n_args, args, true, true);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_str_rindex_obj, 2, 4, str_rindex);

// Non-overlapping occurrences; the empty needle is found between all characters and at both ends.
static qk_obj_t str_count(size_t n_args, const qk_obj_t *args) {
    const qk_obj_type_t *kind;
    size_t len;
    const byte *data = self_data(args[0], &len, &kind);
    size_t nlen;
    byte one;
    const byte *needle = needle_data(kind, args[1], &nlen, &one);
    size_t start, end;
    // A start past the end or an inverted range gives 0.
    if (!arg_range(kind, data, len, n_args, args, 2, &start, &end) || start > end) {
        return QK_OBJ_NEW_SMALL_INT(0);
    }
    // Example: "héllo".count("") has 5 code points and gives 6; its byte length 6 would overcount,
    // hence utf8_charlen for str.
    if (nlen == 0) {
        size_t n = end - start;
        if (kind == &qk_type_str) {
            n = utf8_charlen(data + start, n);
        }
        return QK_OBJ_NEW_SMALL_INT(n + 1);
    }
    size_t count = 0;
    const byte *p = data + start, *top = data + end;
    while ((p = qk_str_find_bytes(p, top - p, needle, nlen)) != nullptr) {
        count++;
        // Stepping past the whole match keeps the count non-overlapping, so "aaaa".count("aa") is
        // 2.
        p += nlen;
    }
    return QK_OBJ_NEW_SMALL_INT(count);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_str_count_obj, 2, 4, str_count);

// prefix may be a tuple of candidates.
static qk_obj_t str_starts_ends(size_t n_args, const qk_obj_t *args, bool ends) {
    const qk_obj_type_t *kind;
    size_t len;
    const byte *data = self_data(args[0], &len, &kind);
    size_t start, end;
    // The range is computed once before the loop; when it fails, every candidate is skipped inside
    // the loop.
    bool in_range = arg_range(kind, data, len, n_args, args, 2, &start, &end);
    size_t n_cand = 1;
    const qk_obj_t *cands = &args[1];
    // A tuple supplies several candidates; any other argument is the single candidate.
    if (qk_obj_is_tuple_compatible(args[1])) {
        qk_obj_t *items;
        qk_obj_tuple_get(args[1], &n_cand, &items);
        cands = items;
    }
    for (size_t i = 0; i < n_cand; i++) {
        size_t plen;
        // Each candidate's kind is checked even when the range is empty, so a wrong-kind candidate
        // raises instead of giving False, though only candidates before the first match are
        // reached.
        const byte *prefix = arg_data(kind, cands[i], &plen);
        // A candidate longer than the range cannot match, and this test keeps memcmp inside the
        // range.
        if (!in_range || start > end || plen > end - start) {
            continue;
        }
        // endswith compares at the end of the range: "hello".endswith("lo", 0, 4) compares "ll"
        // with "lo" and fails.
        const byte *at = ends ? data + end - plen : data + start;
        if (memcmp(at, prefix, plen) == 0) {
            return qk_const_true;
        }
    }
    return qk_const_false;
}

static qk_obj_t str_startswith(size_t n_args, const qk_obj_t *args) {
    return str_starts_ends(n_args, args, false);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_str_startswith_obj, 2, 4, str_startswith);

static qk_obj_t str_endswith(size_t n_args, const qk_obj_t *args) {
    return str_starts_ends(n_args, args, true);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_str_endswith_obj, 2, 4, str_endswith);

// ---- Joining and splitting ----

static qk_obj_t str_join(qk_obj_t self_in, qk_obj_t iterable) {
    // self is the separator and fixes the kind every item must have.
    const qk_obj_type_t *kind = str_kind(self_in);
    size_t sep_len;
    const byte *sep = qk_str_data_len(self_in, &sep_len);
    size_t n;
    qk_obj_t *items;
    // Tuples and exact lists are read in place; any other iterable is first gathered into a new
    // list so its items can be walked twice, once to size the result and once to copy.
    if (qk_obj_is_tuple_compatible(iterable) || qk_obj_is_list_exact(iterable)) {
        qk_obj_get_array(iterable, &n, &items);
    } else {
        qk_obj_t list = qk_obj_new_list(0, nullptr);
        qk_obj_list_extend_from_iterable(list, iterable);
        qk_obj_list_get(list, &n, &items);
    }
    if (n == 0) {
        return empty_of_kind(kind);
    }
    // n is at least 1 here, so there are n - 1 separators.
    size_t total = sep_len * (n - 1);
    for (size_t i = 0; i < n; i++) {
        if (kind == &qk_type_str && qk_obj_is_str(items[i])) {
            // The common case, a str of str values, without the questions below.
            size_t item_len;
            qk_str_data_len(items[i], &item_len);
            total += item_len;
            continue;
        }
        // (an instance of a class derived from str or bytes joins as its built-in part)
        qk_obj_t sub = qk_obj_str_native_part(items[i]);
        qk_obj_t item = sub != QK_OBJ_NULL ? sub : items[i];
        bool ok = qk_obj_is_str_or_bytes(item) && str_kind(item) == kind;
        size_t item_len;
        if (ok) {
            qk_str_data_len(item, &item_len);
        } else {
            qk_buffer_info_t bufinfo;
            // The buffer path serves only bytes joins and excludes str and bytes items, so a str
            // item in a bytes join raises instead of being read as a buffer.
            ok = kind == &qk_type_bytes && !qk_obj_is_str_or_bytes(items[i]) &&
                qk_get_buffer(items[i], &bufinfo, QK_BUFFER_READ);
            item_len = ok ? bufinfo.len : 0;
        }
        if (!ok) {
            qk_raise_TypeError(QK_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        total += item_len;
    }
    // A single str or bytes item is returned as it is, with no copy; the loop above has already
    // checked its kind.
    if (n == 1 && qk_obj_is_str_or_bytes(items[0])) {
        return items[0];
    }
    byte *out;
    // total was summed over the same items, so the writes below fill the allocated length exactly.
    qk_obj_t o = qk_obj_new_str_of_len(kind, total, &out);
    for (size_t i = 0; i < n; i++) {
        if (i > 0 && sep_len != 0) {
            memcpy(out, sep, sep_len);
            out += sep_len;
        }
        size_t item_len;
        // Items other than plain str go through arg_data, which resolves derived instances and
        // buffers just as the sizing loop did.
        const byte *item = kind == &qk_type_str && qk_obj_is_str(items[i]) ? qk_str_data_len(items[i], &item_len)
                                                                           : arg_data(kind, items[i], &item_len);
        if (item_len == 1) {
            *out = *item; // characters, as in "".join(sorted(word))
        } else {
            memcpy(out, item, item_len);
        }
        out += item_len;
    }
    return qk_obj_str_finish(o);
}
static QK_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

static constexpr qstr split_kw[] = {QK_QSTR_sep, QK_QSTR_maxsplit};

// Where the pieces of a split go: counted only (items null), or stored into a list of exactly
// that many items (from the back when splitting from the right). Counting first lets the result
// list be allocated once at its final size.
struct split_sink {
    // The object split, which sub_of_self returns itself when a piece covers all of it.
    qk_obj_t self;
    const qk_obj_type_t *kind;
    // Null in the counting pass; in the storing pass, the item array of the result list, with n
    // slots.
    qk_obj_t *items;
    size_t n;
    // Pieces produced so far; after the counting pass, the length of the list to allocate.
    size_t count;
    // When set, pieces arrive last first and are stored from the back so the list reads left to
    // right.
    bool from_right;
};

static void sink_put(split_sink *sk, const byte *p, size_t len) {
    if (sk->items != nullptr) {
        // Example: an rsplit into 3 pieces stores the first piece it finds, the last in the text,
        // at index 2, then 1, then 0.
        sk->items[sk->from_right ? sk->n - 1 - sk->count : sk->count] = sub_of_self(sk->self, p, len);
    }
    sk->count++;
}

// The pieces of data split at sep (runs of whitespace when sep is null), at most maxsplit splits
// (none when negative) made from the left or from the right.
static void split_run(split_sink *sk, const byte *data, size_t len, const byte *sep, size_t sep_len,
                      qk_int_t maxsplit) {
    const byte *top = data + len;
    // With sep null, pieces are runs of non-whitespace, so "" and "  " give no pieces at all.
    if (sep == nullptr) {
        // Runs of whitespace separate; whitespace at the ends gives no empty pieces.
        if (!sk->from_right) {
            const byte *p = data;
            for (;;) {
                while (p < top && is_space_byte(*p)) {
                    p++;
                }
                if (p == top) {
                    break;
                }
                // Once maxsplit pieces are out, the rest from the next non-space byte to the end
                // is one piece, trailing whitespace included: "a b  c ".split(None, 1) gives ["a",
                // "b  c "].
                if (maxsplit >= 0 && (qk_int_t)sk->count == maxsplit) {
                    sink_put(sk, p, top - p);
                    break;
                }
                const byte *q = p;
                while (q < top && !is_space_byte(*q)) {
                    q++;
                }
                sink_put(sk, p, q - p);
                p = q;
            }
        } else {
            const byte *q = top;
            for (;;) {
                while (q > data && is_space_byte(q[-1])) {
                    q--;
                }
                if (q == data) {
                    break;
                }
                // Mirrored from the right: " a b c".rsplit(None, 1) gives [" a b", "c"], the
                // leading whitespace kept in the last piece.
                if (maxsplit >= 0 && (qk_int_t)sk->count == maxsplit) {
                    sink_put(sk, data, q - data);
                    break;
                }
                const byte *p = q;
                while (p > data && !is_space_byte(p[-1])) {
                    p--;
                }
                sink_put(sk, p, q - p);
                q = p;
            }
        }
        return;
    }
    if (!sk->from_right) {
        const byte *p = data;
        // Each separator found ends a piece; the remainder after the last split, possibly empty,
        // is always added, so "a,b,".split(",") gives ["a", "b", ""] and "".split(",") gives [""].
        for (qk_int_t n = 0; maxsplit < 0 || n < maxsplit; n++) {
            const byte *q = qk_str_find_bytes(p, top - p, sep, sep_len);
            if (q == nullptr) {
                break;
            }
            sink_put(sk, p, q - p);
            p = q + sep_len;
        }
        sink_put(sk, p, top - p);
    } else {
        const byte *q = top;
        for (qk_int_t n = 0; maxsplit < 0 || n < maxsplit; n++) {
            // The search stops at q, the start of the separator last taken, so matches from the
            // right never overlap.
            const byte *p = find_last(data, q - data, sep, sep_len);
            if (p == nullptr) {
                break;
            }
            sink_put(sk, p + sep_len, q - p - sep_len);
            q = p;
        }
        sink_put(sk, data, q - data);
    }
}

// split(sep=None, maxsplit=-1) and rsplit
static qk_obj_t str_split_common(size_t n_args, const qk_obj_t *args, qk_map_t *kw, bool from_right) {
    // Allows self plus sep and maxsplit, positionally or by keyword.
    check_kw(n_args, kw, 1, split_kw, 2);
    const qk_obj_type_t *kind = str_kind(args[0]);
    size_t len;
    const byte *data = qk_str_data_len(args[0], &len);
    qk_obj_t sep_in = get_arg(n_args, args, kw, 1, QK_QSTR_sep, qk_const_none);
    // maxsplit defaults to -1, no limit; split_run treats every negative value the same.
    qk_int_t maxsplit = qk_obj_get_int(get_arg(n_args, args, kw, 2, QK_QSTR_maxsplit, QK_OBJ_NEW_SMALL_INT(-1)));
    const byte *sep = nullptr;
    size_t sep_len = 0;
    if (sep_in != qk_const_none) {
        sep = arg_data(kind, sep_in, &sep_len);
        if (sep_len == 0) {
            qk_raise_ValueError(QK_ERROR_TEXT("empty separator"));
        }
    }
    // The first pass, with null items, only counts the pieces.
    split_sink sk = {args[0], kind, nullptr, 0, 0, from_right};
    split_run(&sk, data, len, sep, sep_len, maxsplit);
    // The list is made at its final size; the second pass then starts count again from 0 and
    // stores each piece in its slot, over the same data, separator and limit as the counting pass.
    qk_obj_t res = qk_obj_new_list(sk.count, nullptr);
    qk_obj_list_get(res, &sk.n, &sk.items);
    sk.count = 0;
    split_run(&sk, data, len, sep, sep_len, maxsplit);
    return res;
}

static qk_obj_t str_split(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return str_split_common(n_args, args, kw, false);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(str_split_obj, 1, str_split);

static qk_obj_t str_rsplit(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return str_split_common(n_args, args, kw, true);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(str_rsplit_obj, 1, str_rsplit);

// Length of the line break at p (0 when none). str also breaks at \v, \f, \x1c..\x1e, U+0085,
// U+2028 and U+2029; bytes only at \n, \r and \r\n.
static size_t line_break_len(bool is_str, const byte *p, const byte *top) {
    // p must lie below top; each lookahead byte is checked against top, so a break sequence cut
    // off at the end is never read past.
    byte c = *p;
    if (c == '\n') {
        return 1;
    }
    if (c == '\r') {
        // \r\n is one break of two bytes, so "a\r\nb" gives two lines, not three.
        return p + 1 < top && p[1] == '\n' ? 2 : 1;
    }
    if (!is_str) {
        return 0;
    }
    if (c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E)) {
        return 1;
    }
    // U+0085 is the two bytes C2 85 in UTF-8.
    if (c == 0xC2 && p + 1 < top && p[1] == 0x85) {
        return 2;
    }
    // U+2028 and U+2029 are three bytes each in UTF-8, differing only in the last.
    if (c == 0xE2 && p + 2 < top && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
        return 3;
    }
    return 0;
}

static constexpr qstr splitlines_kw[] = {QK_QSTR_keepends};

static qk_obj_t str_splitlines(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    check_kw(n_args, kw, 1, splitlines_kw, 1);
    bool keepends = qk_obj_is_true(get_arg(n_args, args, kw, 1, QK_QSTR_keepends, qk_const_false));
    const qk_obj_type_t *kind = str_kind(args[0]);
    size_t len;
    const byte *data = qk_str_data_len(args[0], &len);
    const byte *top = data + len;
    qk_obj_t res = qk_obj_new_list(0, nullptr);
    const byte *line = data;
    for (const byte *p = data; p < top;) {
        size_t brk = line_break_len(kind == &qk_type_str, p, top);
        if (brk == 0) {
            p++;
            continue;
        }
        // keepends extends each line over its break bytes: "a\nb".splitlines(True) gives ["a\n",
        // "b"].
        qk_obj_list_append(res, new_of_kind(kind, line, p - line + (keepends ? brk : 0)));
        p += brk;
        line = p;
    }
    // A trailing break leaves line at top, so "a\n" gives ["a"] with no empty last line; a text
    // with no break comes back as self through sub_of_self, and an empty text gives an empty list.
    if (line < top) {
        qk_obj_list_append(res, sub_of_self(args[0], line, top - line));
    }
    return res;
}
static QK_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);

static qk_obj_t str_partitioner(qk_obj_t self_in, qk_obj_t sep_in, bool from_right) {
    const qk_obj_type_t *kind = str_kind(self_in);
    size_t len;
    const byte *data = qk_str_data_len(self_in, &len);
    size_t sep_len;
    const byte *sep = arg_data(kind, sep_in, &sep_len);
    if (sep_len == 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("empty separator"));
    }
    // All three parts start as the shared empty value of the kind.
    qk_obj_t empty = empty_of_kind(kind);
    qk_obj_t result[3] = {empty, empty, empty};
    const byte *p = from_right ? find_last(data, len, sep, sep_len) : qk_str_find_bytes(data, len, sep, sep_len);
    if (p == nullptr) {
        // Not found: partition gives (self, "", "") and rpartition gives ("", "", self).
        result[from_right ? 2 : 0] = self_in;
    } else {
        result[0] = new_of_kind(kind, data, p - data);
        // The separator argument is reused when it already is a str or bytes of self's kind;
        // otherwise, e.g. for a bytearray separator, a new bytes copy is made.
        result[1] =
            str_kind(sep_in) == kind && qk_obj_is_str_or_bytes(sep_in) ? sep_in : new_of_kind(kind, sep, sep_len);
        result[2] = new_of_kind(kind, p + sep_len, data + len - p - sep_len);
    }
    return qk_obj_new_tuple(3, result);
}

static qk_obj_t str_partition(qk_obj_t self_in, qk_obj_t sep) {
    return str_partitioner(self_in, sep, false);
}
static QK_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);

static qk_obj_t str_rpartition(qk_obj_t self_in, qk_obj_t sep) {
    return str_partitioner(self_in, sep, true);
}
static QK_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);

// ---- Transforming ----

// Whether the character of n bytes at c is in the strip set (whitespace when chars is null).
static bool strip_set_has(const byte *chars, size_t chars_len, const byte *c, size_t n) {
    // The default set is the single-byte whitespace of is_space_byte, so a multi-byte character
    // never matches it.
    if (chars == nullptr) {
        return n == 1 && is_space_byte(*c);
    }
    // For str the character's n bytes are searched for inside chars; both are valid UTF-8, so a
    // match can only be a whole equal character.
    return qk_str_find_bytes(chars, chars_len, c, n) != nullptr;
}

// which: 0 both ends, 1 left, 2 right
static qk_obj_t str_strip_common(size_t n_args, const qk_obj_t *args, int which) {
    const qk_obj_type_t *kind = str_kind(args[0]);
    bool is_str = kind == &qk_type_str;
    size_t len;
    const byte *data = qk_str_data_len(args[0], &len);
    const byte *chars = nullptr;
    size_t chars_len = 0;
    if (n_args > 1 && args[1] != qk_const_none) {
        chars = arg_data(kind, args[1], &chars_len);
    }
    const byte *p = data, *q = data + len;
    // Left stripping steps one whole character at a time, its length told by its lead byte.
    if (which != 2) {
        while (p < q) {
            size_t n = is_str ? utf8_lead_len(*p) : 1;
            if (!strip_set_has(chars, chars_len, p, n)) {
                break;
            }
            p += n;
        }
    }
    if (which != 1) {
        while (q > p) {
            const byte *r = q - 1;
            // From the right, step back over continuation bytes to the lead byte of the last
            // character, so r to q spans one whole character.
            while (is_str && r > p && utf8_is_cont(*r)) {
                r--;
            }
            if (!strip_set_has(chars, chars_len, r, q - r)) {
                break;
            }
            q = r;
        }
    }
    // Nothing stripped returns self; stripping everything gives the empty value of the kind.
    return sub_of_self(args[0], p, q - p);
}

static qk_obj_t str_strip(size_t n_args, const qk_obj_t *args) {
    return str_strip_common(n_args, args, 0);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);

static qk_obj_t str_lstrip(size_t n_args, const qk_obj_t *args) {
    return str_strip_common(n_args, args, 1);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);

static qk_obj_t str_rstrip(size_t n_args, const qk_obj_t *args) {
    return str_strip_common(n_args, args, 2);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

// replace(old, new[, count]); an empty old inserts new before every character and at the end.
static qk_obj_t str_replace(size_t n_args, const qk_obj_t *args) {
    const qk_obj_type_t *kind = str_kind(args[0]);
    bool is_str = kind == &qk_type_str;
    size_t len, old_len, new_len;
    const byte *data = qk_str_data_len(args[0], &len);
    const byte *old_s = arg_data(kind, args[1], &old_len);
    const byte *new_s = arg_data(kind, args[2], &new_len);
    // count defaults to -1, no limit.
    qk_int_t max = n_args > 3 ? qk_obj_get_int(args[3]) : -1;
    const byte *top = data + len;

    // Count the replacements first, so that the result is allocated once.
    size_t n = 0;
    // Example: "ab".replace("", "-") counts 2 code points plus 1, so 3 insertion points, and gives
    // "-a-b-".
    if (old_len == 0) {
        n = (is_str ? utf8_charlen(data, len) : len) + 1;
    } else {
        for (const byte *p = data; (p = qk_str_find_bytes(p, top - p, old_s, old_len)) != nullptr; p += old_len) {
            n++;
        }
    }
    // A non-negative count caps the replacements: "ab".replace("", "-", 2) stops after two and
    // gives "-a-b".
    if (max >= 0 && (size_t)max < n) {
        n = (size_t)max;
    }
    // With nothing to replace, self is returned unchanged.
    if (n == 0) {
        return args[0];
    }
    byte *out;
    // Each replacement adds new_len and removes old_len; adding first keeps the unsigned sum from
    // going below zero, since n * old_len never exceeds len.
    qk_obj_t o = qk_obj_new_str_of_len(kind, len + n * new_len - n * old_len, &out);
    const byte *p = data;
    for (size_t i = 0; i < n; i++) {
        const byte *q;
        if (old_len == 0) {
            q = p;
        } else {
            // Each search starts after the previous match, so it meets the same matches the
            // counting loop did.
            q = qk_str_find_bytes(p, top - p, old_s, old_len);
        }
        memcpy(out, p, q - p);
        out += q - p;
        memcpy(out, new_s, new_len);
        out += new_len;
        p = q + old_len;
        // Without this step an empty old would match at the same point on every pass.
        if (old_len == 0 && p < top) {
            // the character after an insertion point is copied as is
            size_t cl = is_str ? utf8_lead_len(*p) : 1;
            memcpy(out, p, cl);
            out += cl;
            p += cl;
        }
    }
    memcpy(out, p, top - p);
    return qk_obj_str_finish(o);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

// center(width[, fillchar])
static qk_obj_t str_center(size_t n_args, const qk_obj_t *args) {
    const qk_obj_type_t *kind = str_kind(args[0]);
    bool is_str = kind == &qk_type_str;
    size_t len;
    const byte *data = qk_str_data_len(args[0], &len);
    // A width at most the text's length, negative included, returns self below.
    qk_int_t width = qk_obj_get_int(args[1]);
    const byte *fill = (const byte *)" ";
    size_t fill_len = 1;
    if (n_args > 2) {
        fill = arg_data(kind, args[2], &fill_len);
        // fillchar must be exactly one character, counted in code points for str, so a multi-byte
        // character is allowed and fill_len is its byte length.
        size_t n_chars = is_str ? utf8_charlen(fill, fill_len) : fill_len;
        if (n_chars != 1) {
            qk_raise_msg_varg(&qk_type_TypeError, QK_ERROR_TEXT("%q length must be %d"), (qstr)QK_QSTR_fillchar, 1);
        }
    }
    size_t n_chars = is_str ? utf8_charlen(data, len) : len;
    if (width <= (qk_int_t)n_chars) {
        return args[0];
    }
    size_t marg = (size_t)width - n_chars;
    // The odd unit goes left only when both the margin and the width are odd: "abcd".center(7,
    // "*") has margin 3 and gives "**abcd*", while "abc".center(6, "*") has margin 3 and gives
    // "*abc**".
    size_t left = marg / 2 + (marg & (size_t)width & 1);
    size_t right = marg - left;
    byte *out;
    // fill_len bytes per margin position, so a multi-byte fill character still fits exactly.
    qk_obj_t o = qk_obj_new_str_of_len(kind, len + marg * fill_len, &out);
    for (size_t i = 0; i < left; i++, out += fill_len) {
        memcpy(out, fill, fill_len);
    }
    memcpy(out, data, len);
    out += len;
    for (size_t i = 0; i < right; i++, out += fill_len) {
        memcpy(out, fill, fill_len);
    }
    return qk_obj_str_finish(o);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_center_obj, 2, 3, str_center);

static qk_obj_t str_case(qk_obj_t self_in, bool upper) {
    const qk_obj_type_t *kind = str_kind(self_in);
    size_t len;
    const byte *data = qk_str_data_len(self_in, &len);
    size_t i = 0;
    // The unchanged prefix is found first; a new value is made only if some byte differs, and that
    // prefix is copied as it is.
    while (i < len && data[i] == (upper ? unichar_toupper(data[i]) : unichar_tolower(data[i]))) {
        i++;
    }
    if (i == len) {
        return self_in; // nothing changes
    }
    byte *out;
    qk_obj_t o = qk_obj_new_str_of_len(kind, len, &out);
    memcpy(out, data, i);
    for (; i < len; i++) {
        out[i] = (byte)(upper ? unichar_toupper(data[i]) : unichar_tolower(data[i]));
    }
    return qk_obj_str_finish(o);
}

static qk_obj_t str_lower(qk_obj_t self_in) {
    return str_case(self_in, false);
}
static QK_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);

static qk_obj_t str_upper(qk_obj_t self_in) {
    return str_case(self_in, true);
}
static QK_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

// ---- Classification ----

enum class_test { TEST_SPACE, TEST_ALPHA, TEST_DIGIT, TEST_UPPER, TEST_LOWER };

static qk_obj_t str_class_test(qk_obj_t self_in, class_test test) {
    size_t len;
    const byte *data = qk_str_data_len(self_in, &len);
    // The empty text is never space, alpha, digit, upper or lower.
    if (len == 0) {
        return qk_const_false;
    }
    // Example: "ABC1".isupper() is true since the digit is uncased, while "123".isupper() is false
    // because nothing is cased.
    if (test == TEST_UPPER || test == TEST_LOWER) {
        // At least one cased character and none of the other case.
        bool cased = false;
        for (size_t i = 0; i < len; i++) {
            if (unichar_isalpha(data[i])) {
                if (test == TEST_UPPER ? unichar_islower(data[i]) : unichar_isupper(data[i])) {
                    return qk_const_false;
                }
                cased = true;
            }
        }
        return qk_obj_new_bool(cased);
    }
    for (size_t i = 0; i < len; i++) {
        byte c = data[i];
        // Every byte must pass the test; one failing byte gives false.
        bool ok = test == TEST_SPACE ? is_space_byte(c) : test == TEST_ALPHA ? unichar_isalpha(c) : unichar_isdigit(c);
        if (!ok) {
            return qk_const_false;
        }
    }
    return qk_const_true;
}

static qk_obj_t str_isspace(qk_obj_t self_in) {
    return str_class_test(self_in, TEST_SPACE);
}
static QK_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);

static qk_obj_t str_isalpha(qk_obj_t self_in) {
    return str_class_test(self_in, TEST_ALPHA);
}
static QK_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);

static qk_obj_t str_isdigit(qk_obj_t self_in) {
    return str_class_test(self_in, TEST_DIGIT);
}
static QK_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);

static qk_obj_t str_isupper(qk_obj_t self_in) {
    return str_class_test(self_in, TEST_UPPER);
}
static QK_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);

static qk_obj_t str_islower(qk_obj_t self_in) {
    return str_class_test(self_in, TEST_LOWER);
}
static QK_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// ---- Conversion ----

static constexpr qstr codec_kw[] = {QK_QSTR_encoding, QK_QSTR_errors};

// str.encode(encoding='utf-8', errors='strict')
static qk_obj_t str_encode(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    // Allows self plus encoding and errors, positionally or by keyword.
    check_kw(n_args, kw, 1, codec_kw, 2);
    // self and the encoding, utf-8 by default, are handed to qk_bytes_from_args as a two-argument
    // list.
    qk_obj_t bargs[2] = {args[0], get_arg(n_args, args, kw, 1, QK_QSTR_encoding, QK_OBJ_NEW_QSTR(QK_QSTR_utf_dash_8))};
    vstr_t vstr;
    vstr_init(&vstr, 16);
    qk_bytes_from_args(&vstr, 2, bargs);
    // Empty output releases the buffer and returns the shared empty bytes constant.
    if (vstr.len == 0) {
        vstr_clear(&vstr);
        return qk_const_empty_bytes;
    }
    return qk_obj_new_bytes_from_vstr(&vstr);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(str_encode_obj, 1, str_encode);

// bytes.decode(encoding='utf-8', errors='strict'), also for bytearray
static qk_obj_t bytes_decode(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    check_kw(n_args, kw, 1, codec_kw, 2);
    qk_buffer_info_t bufinfo;
    // Any object with a readable buffer decodes, so bytearray uses the same method.
    qk_get_buffer_raise(args[0], &bufinfo, QK_BUFFER_READ);
    // An absent encoding or errors is passed as null, leaving the choice of default to
    // qk_str_decode_errors.
    return qk_str_decode_errors((const byte *)bufinfo.buf, bufinfo.len,
                                get_arg(n_args, args, kw, 1, QK_QSTR_encoding, QK_OBJ_NULL),
                                get_arg(n_args, args, kw, 2, QK_QSTR_errors, QK_OBJ_NULL));
}

static constexpr qstr hex_kw[] = {QK_QSTR_sep, QK_QSTR_bytes_per_sep};

// hex(sep=None, bytes_per_sep=1): a positive group size counts groups from the right, a negative
// one from the left.
static qk_obj_t bytes_hex(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    check_kw(n_args, kw, 1, hex_kw, 2);
    qk_buffer_info_t bufinfo;
    qk_get_buffer_raise(args[0], &bufinfo, QK_BUFFER_READ);
    const byte *data = (const byte *)bufinfo.buf;
    size_t len = bufinfo.len;
    qk_obj_t sep_in = get_arg(n_args, args, kw, 1, QK_QSTR_sep, qk_const_none);
    qk_int_t group = qk_obj_get_int(get_arg(n_args, args, kw, 2, QK_QSTR_bytes_per_sep, QK_OBJ_NEW_SMALL_INT(1)));
    const byte *sep = nullptr;
    size_t sep_len = 0;
    if (sep_in != qk_const_none) {
        // sep may be str or bytes; any other type leaves sep null and sep_len 0 and is rejected
        // below.
        if (qk_obj_is_str_or_bytes(sep_in)) {
            sep = qk_str_data_len(sep_in, &sep_len);
        }
        // sep_len is tested first, so sep[0] is read only when a one-byte separator exists; that
        // byte must be ASCII.
        if (sep_len != 1 || sep[0] >= 0x80) {
            qk_raise_msg_varg(&qk_type_ValueError, QK_ERROR_TEXT("%q length must be %d"), (qstr)QK_QSTR_sep, 1);
        }
    }
    size_t n_groups = 0, g = 0;
    // No separator, a group size of 0 or empty data means no separators.
    if (sep != nullptr && group != 0 && len > 0) {
        g = (size_t)(group < 0 ? -group : group);
        // One separator between each pair of adjacent groups: 5 bytes in groups of 2 give 2.
        n_groups = (len - 1) / g;
    }
    // Empty data returns the empty str, checked after the group arithmetic so len - 1 above never
    // wraps.
    if (len == 0) {
        return QK_OBJ_NEW_QSTR(QK_QSTR_);
    }
    byte *out;
    // Two hex digits per byte plus one byte per separator, matching the writes below exactly.
    qk_obj_t o = qk_obj_new_str_of_len(&qk_type_str, 2 * len + n_groups, &out);
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < len; i++) {
        if (n_groups != 0 && i > 0) {
            // the separator falls before byte i
            bool at = group > 0 ? (len - i) % g == 0 : i % g == 0;
            if (at) {
                *out++ = sep[0];
            }
        }
        *out++ = (byte)hex[data[i] >> 4];
        *out++ = (byte)hex[data[i] & 15];
    }
    return qk_obj_str_finish(o);
}

// fromhex(string): pairs of hex digits, with whitespace allowed before each pair.
static qk_obj_t bytes_fromhex(qk_obj_t type_in, qk_obj_t string_in) {
    size_t len;
    // string_in is read as text and its characters examined byte by byte.
    const byte *s = (const byte *)qk_obj_str_get_data(string_in, &len);
    vstr_t vstr;
    vstr_init(&vstr, len / 2 + 1);
    const byte *top = s + len;
    while (s < top) {
        // Whitespace is skipped only between pairs, so "0 1" is rejected since the pair is split.
        if (is_space_byte(*s)) {
            s++;
            continue;
        }
        // An odd trailing digit also raises, as fewer than two bytes remain.
        if (top - s < 2 || !unichar_isxdigit(s[0]) || !unichar_isxdigit(s[1])) {
            qk_raise_ValueError(QK_ERROR_TEXT("non-hex digit"));
        }
        // The first digit is the high half: "a5" becomes the single byte 0xA5.
        vstr_add_byte(&vstr, (byte)(unichar_xdigit_value(s[0]) << 4 | unichar_xdigit_value(s[1])));
        s += 2;
    }
    const qk_obj_type_t *type = (const qk_obj_type_t *)QK_OBJ_TO_PTR(type_in);
    // type_in is the class the method was called on, so bytearray.fromhex gives a bytearray, even
    // when empty; any other class gets bytes.
    if (type == &qk_type_bytearray) {
        return qk_obj_new_str_type_from_vstr(&qk_type_bytearray, &vstr);
    }
    if (vstr.len == 0) {
        vstr_clear(&vstr);
        return qk_const_empty_bytes;
    }
    return qk_obj_new_bytes_from_vstr(&vstr);
}

static qk_obj_t str_format_method(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return qk_str_format(n_args, args, kw);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, str_format_method);

QK_DEFINE_CONST_FUN_OBJ_KW(qk_bytes_decode_obj, 1, bytes_decode);
QK_DEFINE_CONST_FUN_OBJ_KW(qk_bytes_hex_obj, 1, bytes_hex);
static QK_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);
// Wrapped as a class method so the first argument is the class, which bytes_fromhex reads as
// type_in.
const qk_rom_obj_static_class_method_t qk_bytes_fromhex_obj = {{&qk_type_classmethod},
                                                               QK_OBJ_FROM_PTR((void *)&bytes_fromhex_fun_obj)};

// The 26 shared entries end with a comma so each table can add its own entries around the macro.
#define STR_COMMON_METHODS \
    {QK_ROM_QSTR(QK_QSTR_find), QK_ROM_PTR(&qk_str_find_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_rfind), QK_ROM_PTR(&qk_str_rfind_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_index), QK_ROM_PTR(&qk_str_index_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_rindex), QK_ROM_PTR(&qk_str_rindex_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_join), QK_ROM_PTR(&str_join_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_split), QK_ROM_PTR(&str_split_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_splitlines), QK_ROM_PTR(&str_splitlines_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_rsplit), QK_ROM_PTR(&str_rsplit_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_startswith), QK_ROM_PTR(&qk_str_startswith_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_endswith), QK_ROM_PTR(&qk_str_endswith_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_strip), QK_ROM_PTR(&str_strip_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_lstrip), QK_ROM_PTR(&str_lstrip_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_rstrip), QK_ROM_PTR(&str_rstrip_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_format), QK_ROM_PTR(&str_format_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_replace), QK_ROM_PTR(&str_replace_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_count), QK_ROM_PTR(&qk_str_count_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_partition), QK_ROM_PTR(&str_partition_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_rpartition), QK_ROM_PTR(&str_rpartition_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_center), QK_ROM_PTR(&str_center_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_lower), QK_ROM_PTR(&str_lower_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_upper), QK_ROM_PTR(&str_upper_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_isspace), QK_ROM_PTR(&str_isspace_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_isalpha), QK_ROM_PTR(&str_isalpha_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_isdigit), QK_ROM_PTR(&str_isdigit_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_isupper), QK_ROM_PTR(&str_isupper_obj)}, \
        {QK_ROM_QSTR(QK_QSTR_islower), QK_ROM_PTR(&str_islower_obj)},

static const qk_rom_map_elem_t str_locals_dict_table[] = {
    STR_COMMON_METHODS{QK_ROM_QSTR(QK_QSTR_encode), QK_ROM_PTR(&str_encode_obj)},
};
// The 26 shared entries plus encode; adding an entry requires raising this count.
static_assert(QK_ARRAY_SIZE(str_locals_dict_table) == 27, "str methods");
QK_DEFINE_CONST_DICT(qk_str_locals_dict, str_locals_dict_table);

static const qk_rom_map_elem_t bytes_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_hex), QK_ROM_PTR(&qk_bytes_hex_obj)},
    {QK_ROM_QSTR(QK_QSTR_fromhex), QK_ROM_PTR(&qk_bytes_fromhex_obj)},
    {QK_ROM_QSTR(QK_QSTR_decode), QK_ROM_PTR(&qk_bytes_decode_obj)},
    STR_COMMON_METHODS};
// The 26 shared entries plus hex, fromhex and decode.
static_assert(QK_ARRAY_SIZE(bytes_locals_dict_table) == 29, "bytes methods");
QK_DEFINE_CONST_DICT(qk_bytes_locals_dict, bytes_locals_dict_table);
