// str and bytes objects: construction, equality, hashing, printing, operators, indexing and
// iteration. Methods are in objstr_methods.cpp, formatting in objstr_format.cpp.
#include "py/objstr.h"

#include <string.h>

#include "py/formatword.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/vstr.h"

// The hash of the empty text, as qstr_compute_hash gives it.
const qk_obj_str_t qk_const_empty_bytes_obj = {{&qk_type_bytes}, 3954623016u, 0, (const byte *)""};

// The hash a new heap string stores: computed now for texts short enough to be interned (the keys
// of dictionaries and names), left 0 for longer ones, whose hash is computed when first asked for.
// Texts built up piece by piece would otherwise be hashed again at every step.
static inline size_t initial_hash(const byte *data, size_t len) {
    // A result of 0 doubles as "not yet computed": qk_obj_str_get_hash recomputes the hash
    // whenever it finds 0.
    return len <= QSTR_MAX_LEN ? qstr_compute_hash(data, len) : 0;
}

// ---- Construction ----

qk_obj_t qk_obj_new_str_copy(const qk_obj_type_t *type, const byte *data, size_t len) {
    qk_obj_str_t *o = qk_obj_malloc(qk_obj_str_t, type);
    o->len = len;
    // With null data, only the type and len are set here.
    if (data != nullptr) {
        o->hash = initial_hash(data, len);
        // One byte more than len holds a terminating NUL, so the data also serves as a C string,
        // which is how qk_obj_str_get_str returns it.
        byte *p = (byte *)m_malloc_without_collect(len + 1);
        memcpy(p, data, len);
        p[len] = '\0';
        o->data = p;
    }
    return QK_OBJ_FROM_PTR(o);
}

// Allocates len bytes plus a NUL for the caller to fill through *data; the hash is not set here.
// Callers in this file fill the bytes and then pass the object to qk_obj_str_finish, which sets
// the hash.
qk_obj_t qk_obj_new_str_of_len(const qk_obj_type_t *type, size_t len, byte **data) {
    qk_obj_str_t *o = qk_obj_malloc(qk_obj_str_t, type);
    byte *p = (byte *)m_malloc_without_collect(len + 1);
    p[len] = '\0';
    o->len = len;
    o->data = p;
    *data = p;
    return QK_OBJ_FROM_PTR(o);
}

// The return value replaces o_in. If a str no longer than QSTR_MAX_LEN already has its text
// interned, both its buffer and the object are freed and the qstr is returned instead, so callers
// must not use o_in afterwards.
qk_obj_t qk_obj_str_finish(qk_obj_t o_in) {
    qk_obj_str_t *o = (qk_obj_str_t *)QK_OBJ_TO_PTR(o_in);
    if (o->base.type == &qk_type_str && o->len <= QSTR_MAX_LEN) {
        size_t hash;
        qstr q = qk_str_find_interned_hash((const char *)o->data, o->len, &hash);
        if (q != QK_QSTRnull) {
            m_free((void *)o->data);
            m_free(o);
            return QK_OBJ_NEW_QSTR(q);
        }
        // When the text is not interned, the hash that the lookup computed anyway is kept, which
        // saves a second pass over the text.
        o->hash = hash;
        return o_in;
    }
    // For bytes and long texts, short bytes get their hash now and long ones keep 0 until first
    // asked for.
    o->hash = initial_hash(o->data, o->len);
    return o_in;
}

// The text must already be valid UTF-8 (qk_obj_new_str checks it first). A short text that is
// already interned comes back as the qstr without allocating; otherwise the heap copy stores the
// hash that the lookup computed.
qk_obj_t qk_obj_new_str_valid(const char *data, size_t len) {
    if (len <= QSTR_MAX_LEN) {
        size_t hash;
        qstr q = qk_str_find_interned_hash(data, len, &hash);
        if (q != QK_QSTRnull) {
            return QK_OBJ_NEW_QSTR(q);
        }
        qk_obj_str_t *o = qk_obj_malloc(qk_obj_str_t, &qk_type_str);
        o->len = len;
        o->hash = hash;
        byte *p = (byte *)m_malloc_without_collect(len + 1);
        memcpy(p, data, len);
        p[len] = '\0';
        o->data = p;
        return QK_OBJ_FROM_PTR(o);
    }
    return qk_obj_new_str_copy(&qk_type_str, (const byte *)data, len);
}

qk_obj_t qk_obj_new_str(const char *data, size_t len) {
    // Invalid UTF-8 raises UnicodeError with no message.
    if (!utf8_check((const byte *)data, len)) {
        qk_raise_type(&qk_type_UnicodeError);
    }
    return qk_obj_new_str_valid(data, len);
}

qk_obj_t qk_obj_new_str_via_qstr(const char *data, size_t len) {
    // Interns the text unconditionally, adding it to the qstr pool if it is not there yet.
    return QK_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// bytes are copied without interning and without any UTF-8 check.
qk_obj_t qk_obj_new_bytes(const byte *data, size_t len) {
    return qk_obj_new_str_copy(&qk_type_bytes, data, len);
}

qk_obj_t qk_obj_new_bytes_of_zeros(size_t len) {
    // A zero length returns the shared empty bytes constant instead of allocating.
    if (len == 0) {
        return qk_const_empty_bytes;
    }
    byte *data;
    qk_obj_t o = qk_obj_new_str_of_len(&qk_type_bytes, len, &data);
    memset(data, 0, len);
    return qk_obj_str_finish(o);
}

// Consumes the vstr: its buffer is adopted, copied or freed, and the vstr is left with no buffer,
// alloc 0 and len 0, so the caller must not use the old buffer. A short str whose text is already
// interned returns the qstr and discards the text.
qk_obj_t qk_obj_new_str_type_from_vstr(const qk_obj_type_t *type, vstr_t *vstr) {
    size_t hash = 0;
    bool hashed = false;
    if (type == &qk_type_str && vstr->len <= QSTR_MAX_LEN) {
        qstr q = qk_str_find_interned_hash(vstr->buf, vstr->len, &hash);
        if (q != QK_QSTRnull) {
            vstr_clear(vstr);
            vstr->alloc = 0;
            return QK_OBJ_NEW_QSTR(q);
        }
        hashed = true;
    }
    byte *data;
    if (vstr->fixed_buf) {
        // A caller's buffer cannot be adopted: copy it.
        data = (byte *)m_malloc_without_collect(vstr->len + 1);
        memcpy(data, vstr->buf, vstr->len);
    } else if (vstr->buf == nullptr) {
        // A vstr that never allocated still needs one byte for the terminator.
        data = (byte *)m_malloc_without_collect(1);
    } else {
        data = (byte *)vstr->buf;
        // Resizes to exactly len + 1. This also covers alloc == len, where there is no room yet
        // for the NUL written below.
        if (vstr->alloc != vstr->len + 1) {
            data = (byte *)m_realloc(data, vstr->len + 1);
        }
    }
    data[vstr->len] = '\0';
    size_t len = vstr->len;
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    // A bytearray takes the buffer by reference, with no str object around it.
    if (type == &qk_type_bytearray) {
        return qk_obj_new_bytearray_by_ref(len, data);
    }
    qk_obj_str_t *o = qk_obj_malloc(qk_obj_str_t, type);
    o->len = len;
    // Reuses the hash from the interned lookup when that lookup ran, so a short str is hashed only
    // once.
    o->hash = hashed ? hash : initial_hash(data, len);
    o->data = data;
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t qk_obj_new_str_from_vstr(vstr_t *vstr) {
    return qk_obj_new_str_type_from_vstr(&qk_type_str, vstr);
}

qk_obj_t qk_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return qk_obj_new_str_type_from_vstr(&qk_type_bytes, vstr);
}

// Grows ahead of need by half the current length plus 16, so a run of small appends does not
// reallocate every time: with len 100 and n 10, the hint asks for 76. A fixed buffer is left alone
// unless it may spill to the heap.
void qk_vstr_reserve(vstr_t *vstr, size_t n) {
    if (vstr->len + n > vstr->alloc && (!vstr->fixed_buf || vstr->spill)) {
        vstr_hint_size(vstr, n + vstr->len / 2 + 16);
    }
}

// A print_strn adapter that lets qk_obj_print_helper write into a vstr with the same growth
// policy.
static void vstr_print_strn_reserving(void *data, const char *str, size_t len) {
    vstr_t *vstr = (vstr_t *)data;
    qk_vstr_reserve(vstr, len);
    vstr_add_strn(vstr, str, len);
}

void qk_vstr_init_print(vstr_t *vstr, size_t alloc, qk_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn_reserving;
}

qk_obj_t qk_obj_str_of(qk_obj_t o, qk_print_kind_t kind) {
    // str() of a str is the object itself, with no copy.
    if (kind == PRINT_STR && qk_obj_is_str(o)) {
        return o;
    }
    // Small ints are formatted straight into a stack buffer, bypassing the print machinery.
    if (qk_obj_is_small_int(o)) {
        char buf[QK_WORD_DEC_MAX];
        size_t n = qk_format_i64_dec(buf, QK_OBJ_SMALL_INT_VALUE(o));
        return qk_obj_new_str_valid(buf, n);
    }
    vstr_t vstr;
    char buf[64];
    // Printing starts in a 64-byte stack buffer that may spill to the heap;
    // qk_obj_new_str_from_vstr copies a fixed buffer rather than adopting it.
    vstr_init_spill(&vstr, sizeof(buf), buf);
    qk_print_t print = {&vstr, vstr_print_strn_reserving};
    qk_obj_print_helper(&print, o, kind);
    return qk_obj_new_str_from_vstr(&vstr);
}

// Works as qk_obj_str_of does, but appends the text to the caller's vstr instead of making a new
// object.
void qk_obj_str_of_into(vstr_t *vstr, qk_obj_t o, qk_print_kind_t kind) {
    if (kind == PRINT_STR && qk_obj_is_str(o)) {
        size_t len;
        const byte *data = qk_str_data_len(o, &len);
        qk_vstr_reserve(vstr, len);
        vstr_add_strn(vstr, (const char *)data, len);
        return;
    }
    if (qk_obj_is_small_int(o)) {
        char buf[QK_WORD_DEC_MAX];
        size_t n = qk_format_i64_dec(buf, QK_OBJ_SMALL_INT_VALUE(o));
        qk_vstr_reserve(vstr, n);
        vstr_add_strn(vstr, buf, n);
        return;
    }
    qk_print_t print = {vstr, vstr_print_strn_reserving};
    qk_obj_print_helper(&print, o, kind);
}

// ---- Access ----

bool qk_obj_is_str_or_bytes(qk_const_obj_t o) {
    // An interned qstr always counts as a str.
    if (qk_obj_is_qstr(o)) {
        return true;
    }
    if (!qk_obj_is_obj(o) || o == QK_OBJ_NULL) {
        return false;
    }
    const qk_obj_type_t *type = ((const qk_obj_base_t *)o)->type;
    // A heap object counts when its type's binary_op slot is qk_obj_str_binary_op, and qk_type_str
    // and qk_type_bytes below both use that slot. Callers handle instances of derived classes
    // separately through qk_obj_str_native_part.
    return QK_OBJ_TYPE_HAS_SLOT(type, binary_op) && QK_OBJ_TYPE_GET_SLOT(type, binary_op) == qk_obj_str_binary_op;
}

bool qk_obj_is_str_type(qk_const_obj_t o) {
    return qk_obj_is_str_or_bytes(o) && qk_obj_get_type(o) != &qk_type_bytes;
}

qk_obj_t qk_obj_str_native_part(qk_obj_t o) {
    // Only instances of user classes are examined, and str is tried before bytes.
    if (!qk_obj_is_instance_of_user_class(o)) {
        return QK_OBJ_NULL;
    }
    qk_obj_t sub = qk_obj_cast_to_native_base(o, &qk_type_str);
    return sub != QK_OBJ_NULL ? sub : qk_obj_cast_to_native_base(o, &qk_type_bytes);
}

const char *qk_obj_str_get_data(qk_obj_t self_in, size_t *len) {
    if (qk_obj_is_qstr(self_in)) {
        return (const char *)qstr_data_fast(QK_OBJ_QSTR_VALUE(self_in), len);
    }
    // An instance of a derived class yields the data of its built-in part; anything else raises
    // TypeError naming its type.
    if (!qk_obj_is_str_or_bytes(self_in)) {
        qk_obj_t sub = qk_obj_str_native_part(self_in);
        if (sub != QK_OBJ_NULL) {
            return qk_obj_str_get_data(sub, len);
        }
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                (qstr)qk_obj_get_type(self_in)->name, (qstr)QK_QSTR_str);
    }
    const qk_obj_str_t *s = (const qk_obj_str_t *)QK_OBJ_TO_PTR(self_in);
    *len = s->len;
    return (const char *)s->data;
}

const char *qk_obj_str_get_str(qk_obj_t self_in) {
    size_t len;
    return qk_obj_str_get_data(self_in, &len);
}

qstr qk_obj_str_get_qstr(qk_obj_t self_in) {
    if (qk_obj_is_qstr(self_in)) {
        return QK_OBJ_QSTR_VALUE(self_in);
    }
    size_t len;
    const char *data = qk_obj_str_get_data(self_in, &len);
    // A heap text is interned here, which may add it to the qstr pool.
    return qstr_from_strn(data, len);
}

size_t qk_obj_str_get_hash(qk_obj_t self_in) {
    if (qk_obj_is_qstr(self_in)) {
        return qstr_hash_fast(QK_OBJ_QSTR_VALUE(self_in));
    }
    qk_obj_str_t *s = (qk_obj_str_t *)QK_OBJ_TO_PTR(self_in);
    // The hash is computed on first request; a text whose hash really is 0 is recomputed every
    // time.
    if (s->hash == 0) {
        size_t hash = qstr_compute_hash(s->data, s->len);
        // Only objects on the GC heap are written back, because constant objects such as
        // qk_const_empty_bytes_obj are declared const and must not be written.
        if (gc_ptr_on_heap(s)) {
            s->hash = hash; // kept: the text never changes
        }
        return hash;
    }
    return s->hash;
}

bool qk_obj_str_equal(qk_obj_t s1, qk_obj_t s2) {
    return qk_str_equal_inline(s1, s2);
}

// ---- Printing ----

void qk_str_print_quoted(const qk_print_t *print, const byte *data, size_t len, bool is_bytes) {
    // Double quotes are used only when the text holds a single quote and no double quote, so it's
    // prints as "it's". A text with both keeps single quotes and escapes the single ones.
    bool has_single = len != 0 && memchr(data, '\'', len) != nullptr;
    bool has_double = len != 0 && memchr(data, '"', len) != nullptr;
    char quote = has_single && !has_double ? '"' : '\'';
    print->print_strn(print->data, &quote, 1);
    const byte *run = data; // start of a stretch printed unchanged
    // Characters that need no escape are gathered into runs, and each run goes out in one
    // print_strn call just before the next escape or at the end.
    for (const byte *s = data, *top = data + len; s < top; s++) {
        byte c = *s;
        const char *esc = nullptr;
        char buf[5];
        if (c == (byte)quote || c == '\\') {
            buf[0] = '\\';
            buf[1] = (char)c;
            buf[2] = '\0';
            esc = buf;
        } else if (c == '\n') {
            esc = "\\n";
        } else if (c == '\r') {
            esc = "\\r";
        } else if (c == '\t') {
            esc = "\\t";
        } else if (c < 0x20 || c == 0x7F || (is_bytes && c >= 0x80)) {
            static const char hex[] = "0123456789abcdef";
            buf[0] = '\\';
            buf[1] = 'x';
            buf[2] = hex[c >> 4];
            buf[3] = hex[c & 15];
            buf[4] = '\0';
            esc = buf;
        } else {
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, (const char *)run, s - run);
        }
        qk_print_str(print, esc);
        // The escaped byte is skipped, so the next run starts after it.
        run = s + 1;
    }
    if (data + len > run) {
        print->print_strn(print->data, (const char *)run, data + len - run);
    }
    print->print_strn(print->data, &quote, 1);
}

// Always uses double quotes, and non-ASCII bytes pass through as UTF-8.
void qk_str_print_json(const qk_print_t *print, const byte *data, size_t len) {
    print->print_strn(print->data, "\"", 1);
    const byte *run = data; // start of a stretch printed unchanged
    for (const byte *s = data, *top = data + len; s < top; s++) {
        byte c = *s;
        // Bytes from 0x20 up pass unchanged, except the double quote and the backslash.
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, (const char *)run, s - run);
        }
        char buf[7];
        size_t n = 2;
        buf[0] = '\\';
        // The default escape is a backslash before the byte itself, which gives \" and \\.
        buf[1] = (char)c;
        if (c == '\n') {
            buf[1] = 'n';
        } else if (c == '\r') {
            buf[1] = 'r';
        } else if (c == '\t') {
            buf[1] = 't';
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            memcpy(buf + 1, "u00", 3);
            buf[4] = hex[c >> 4];
            buf[5] = hex[c & 15];
            n = 6;
        }
        print->print_strn(print->data, buf, n);
        run = s + 1;
    }
    if (data + len > run) {
        print->print_strn(print->data, (const char *)run, data + len - run);
    }
    print->print_strn(print->data, "\"", 1);
}

static void str_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    size_t len;
    const byte *data = qk_str_data_len(self_in, &len);
    bool is_bytes = qk_obj_get_type(self_in) == &qk_type_bytes;
    // The exception-subclass bit is cleared so that the comparisons below see the base kind.
    kind &= ~PRINT_EXC_SUBCLASS;
    // JSON output applies only to str; bytes asked for as JSON fall through to the quoted form.
    if (kind == PRINT_JSON && !is_bytes) {
        qk_str_print_json(print, data, len);
    } else if (kind == PRINT_RAW || ((kind == PRINT_STR || kind == PRINT_EXC) && !is_bytes)) {
        print->print_strn(print->data, (const char *)data, len);
    } else {
        if (is_bytes) {
            qk_print_str(print, "b");
        }
        qk_str_print_quoted(print, data, len, is_bytes);
    }
}

// ---- Constructors of the types ----

// Known encodings: UTF-8 under its usual spellings, and ASCII.
static bool str_encoding_is_ascii(qk_obj_t encoding) {
    // No encoding argument means UTF-8.
    if (encoding == QK_OBJ_NULL) {
        return false;
    }
    size_t len;
    const char *name = qk_obj_str_get_data(encoding, &len);
    char lower[8];
    // Only names shorter than 8 characters are compared, case-insensitively. A longer name, or any
    // name other than utf-8, utf8 and ascii, raises LookupError.
    if (len < sizeof(lower)) {
        for (size_t i = 0; i < len; i++) {
            lower[i] = (char)unichar_tolower((byte)name[i]);
        }
        lower[len] = '\0';
        if (strcmp(lower, "utf-8") == 0 || strcmp(lower, "utf8") == 0) {
            return false;
        }
        if (strcmp(lower, "ascii") == 0) {
            return true;
        }
    }
    qk_raise_msg_varg(&qk_type_LookupError, QK_ERROR_TEXT("unknown encoding: %q"), qk_obj_str_get_qstr(encoding));
}

qk_obj_t qk_str_decode(const byte *data, size_t len, qk_obj_t encoding) {
    return qk_str_decode_errors(data, len, encoding, QK_OBJ_NULL);
}

// The length of the valid character at p (at most n bytes left), or 0 for an invalid one.
static size_t decodable_len(const byte *p, size_t n, bool ascii) {
    // An ASCII byte is always one character; under ASCII, any other byte is invalid.
    if (p[0] < 0x80) {
        return 1;
    }
    size_t k = utf8_lead_len(p[0]);
    // k <= n keeps a character that is cut off by the end of the data from being read past it.
    return !ascii && k <= n && utf8_check(p, k) ? k : 0;
}

// The bytes one replacement stands for at an invalid character: a lead byte with the continuation
// bytes that could still have belonged to it (a cut-off character counts once), else one byte.
static size_t invalid_len(const byte *p, size_t n, bool ascii) {
    byte c = p[0];
    // Under ASCII, and for bytes that cannot lead a multi-byte character (continuation bytes,
    // 0xC0, 0xC1 and 0xF5 upward), a single byte is replaced.
    if (ascii || c < 0xC2 || c > 0xF4) {
        return 1;
    }
    size_t k = utf8_lead_len(c);
    size_t j = 1;
    // Example: for the bytes E2 82 41, E2 leads three bytes, 82 continues it and 41 does not, so j
    // is 2. The two bytes get a single replacement, and 41 decodes on its own.
    while (j < k && j < n && utf8_is_cont(p[j])) {
        // the second byte narrows the range for the leads that allow overlong or surrogate forms
        byte b = p[j];
        // A second byte outside the range its lead allows ends the run at the lead alone, so that
        // byte is examined again as a new start.
        if (j == 1 &&
            ((c == 0xE0 && b < 0xA0) || (c == 0xED && b > 0x9F) || (c == 0xF0 && b < 0x90) ||
             (c == 0xF4 && b > 0x8F))) {
            break;
        }
        j++;
    }
    return j;
}

qk_obj_t qk_str_decode_errors(const byte *data, size_t len, qk_obj_t encoding, qk_obj_t errors) {
    // Validity is first checked over the whole input: ASCII needs every byte below 0x80, and UTF-8
    // uses utf8_check.
    bool ascii = str_encoding_is_ascii(encoding);
    bool valid = true;
    for (size_t i = 0; ascii && i < len; i++) {
        valid = valid && data[i] < 0x80;
    }
    if (!ascii) {
        valid = utf8_check(data, len);
    }
    // None, or an absent errors argument, means strict.
    const char *handler = errors == QK_OBJ_NULL || errors == qk_const_none ? "strict" : qk_obj_str_get_str(errors);
    bool ignore = strcmp(handler, "ignore") == 0;
    // Valid data returns directly. Invalid data under strict, or under any handler other than
    // ignore and replace, raises UnicodeError.
    if (valid || (!ignore && strcmp(handler, "replace") != 0)) {
        if (!valid) {
            qk_raise_type(&qk_type_UnicodeError);
        }
        // qk_obj_new_str checks the UTF-8 again before building the str.
        return qk_obj_new_str((const char *)data, len);
    }
    // "ignore" drops each byte that starts no valid character, "replace" puts U+FFFD in its place
    vstr_t vstr;
    // Example with replace: the bytes 61 FF 62 give a, U+FFFD, b; with ignore they give ab.
    vstr_init(&vstr, len + 1);
    for (size_t i = 0; i < len;) {
        size_t k = decodable_len(data + i, len - i, ascii);
        if (k != 0) {
            vstr_add_strn(&vstr, (const char *)data + i, k);
            i += k;
        } else {
            if (!ignore) {
                vstr_add_strn(&vstr, "\xEF\xBF\xBD", 3);
            }
            i += invalid_len(data + i, len - i, ascii);
        }
    }
    return qk_obj_new_str_from_vstr(&vstr);
}

// str(), str(object), str(bytes, encoding[, errors])
static qk_obj_t str_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    // Takes zero to three positional arguments and no keywords.
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        // str() with no arguments is the empty interned string.
        return QK_OBJ_NEW_QSTR(QK_QSTR_);
    }
    if (n_args == 1) {
        return qk_obj_str_of(args[0], PRINT_STR);
    }
    qk_buffer_info_t bufinfo;
    // With an encoding, the first argument must offer a readable buffer, or this call raises. A
    // str is refused even though it is readable.
    qk_get_buffer_raise(args[0], &bufinfo, QK_BUFFER_READ);
    if (qk_obj_is_str_type(args[0])) {
        qk_raise_TypeError(QK_ERROR_TEXT("a bytes-like object is required"));
    }
    return qk_str_decode_errors((const byte *)bufinfo.buf, bufinfo.len, args[1], n_args > 2 ? args[2] : QK_OBJ_NULL);
}

// Bytes from an iterable of integers 0..255, appended to vstr. May raise.
void qk_bytes_add_from_iterable(vstr_t *vstr, qk_obj_t iterable) {
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t it = qk_getiter(iterable, &iter_buf);
    qk_obj_t item;
    while ((item = qk_iternext(it)) != QK_OBJ_NULL) {
        qk_int_t v = qk_obj_get_int(item);
        // Each item must be an int in 0..255: an out-of-range value raises ValueError, and a
        // non-int raises from qk_obj_get_int.
        if (v < 0 || v > 255) {
            qk_raise_ValueError(QK_ERROR_TEXT("bytes value out of range"));
        }
        qk_vstr_reserve(vstr, 1);
        vstr_add_byte(vstr, (byte)v);
    }
}

// The bytes of bytes()/bytearray() with one to three arguments: (str, encoding[, errors]), (count),
// (buffer) or (iterable of integers); the result is built in vstr.
void qk_bytes_from_args(vstr_t *vstr, size_t n_args, const qk_obj_t *args) {
    qk_obj_t src = args[0];
    if (qk_obj_t sub = qk_obj_str_native_part(src); sub != QK_OBJ_NULL) {
        // an instance of a class derived from str or bytes gives the bytes of its built-in part
        src = sub;
    }
    // A str needs an encoding. Under ascii, any byte from 0x80 up raises UnicodeError; under
    // UTF-8, the stored bytes are copied as they are, since they are already UTF-8.
    if (qk_obj_is_str_type(src)) {
        if (n_args < 2) {
            qk_raise_TypeError(QK_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const byte *data = qk_str_data_len(src, &len);
        if (str_encoding_is_ascii(args[1])) {
            for (size_t i = 0; i < len; i++) {
                if (data[i] >= 0x80) {
                    qk_raise_type(&qk_type_UnicodeError);
                }
            }
        }
        vstr_add_strn(vstr, (const char *)data, len);
        return;
    }
    // Every other form takes exactly one argument.
    if (n_args > 1) {
        qk_raise_TypeError(QK_ERROR_TEXT("wrong number of arguments"));
    }
    qk_int_t count;
    // An integer gives that many zero bytes, so bytes(3) is three zero bytes; a negative count
    // raises ValueError.
    if (qk_obj_is_small_int(src) || qk_obj_is_exact_type(src, &qk_type_int)) {
        count = qk_obj_get_int(src);
        if (count < 0) {
            qk_raise_ValueError_varg(QK_ERROR_TEXT("%q must be >= %d"), (qstr)QK_QSTR_count, 0);
        }
        memset(vstr_add_len(vstr, (size_t)count), 0, (size_t)count);
        return;
    }
    qk_buffer_info_t bufinfo;
    // Any readable buffer is copied whole.
    if (qk_get_buffer(src, &bufinfo, QK_BUFFER_READ)) {
        vstr_add_strn(vstr, (const char *)bufinfo.buf, bufinfo.len);
        return;
    }
    // Otherwise the argument is iterated, and a known length pre-sizes the buffer.
    qk_obj_t len = qk_obj_len_maybe(src);
    if (len != QK_OBJ_NULL) {
        vstr_hint_size(vstr, (size_t)QK_OBJ_SMALL_INT_VALUE(len));
    }
    qk_bytes_add_from_iterable(vstr, src);
}

static qk_obj_t bytes_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    (void)type;
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return qk_const_empty_bytes;
    }
    // bytes() of an exact bytes object returns that same object, since bytes never change.
    if (qk_obj_is_exact_type(args[0], &qk_type_bytes) && n_args == 1) {
        return args[0];
    }
    vstr_t vstr;
    vstr_init(&vstr, 16);
    qk_bytes_from_args(&vstr, n_args, args);
    // An empty result is swapped for the shared empty constant, and the buffer is freed.
    if (vstr.len == 0) {
        vstr_clear(&vstr);
        return qk_const_empty_bytes;
    }
    return qk_obj_new_bytes_from_vstr(&vstr);
}

// ---- Operators ----

static qk_obj_t str_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    size_t len;
    const byte *data = qk_str_data_len(self_in, &len);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            return qk_obj_new_bool(len != 0);
        case QK_UNARY_OP_LEN:
            // Code points for str, bytes for bytes.
            if (qk_obj_get_type(self_in) != &qk_type_bytes) {
                // utf8_charlen scans the data, so len of a str takes time proportional to its byte
                // length.
                len = utf8_charlen(data, len);
            }
            return QK_OBJ_NEW_SMALL_INT(len);
        case QK_UNARY_OP_HASH:
            // The hash is wrapped as a small int.
            return QK_OBJ_NEW_SMALL_INT(qk_obj_str_get_hash(self_in));
        default:
            return QK_OBJ_NULL;
    }
}

// Byte-wise three-way comparison; a shorter prefix orders first.
int qk_str_cmp(const byte *d1, size_t l1, const byte *d2, size_t l2) {
    // Example: comparing "ab" with "abc", the first two bytes match, so the shorter one sorts
    // first and the result is -1. The expression l1 > l2 gives 1, or 0 for equal lengths.
    int c = memcmp(d1, d2, l1 < l2 ? l1 : l2);
    if (c != 0) {
        return c;
    }
    return l1 < l2 ? -1 : l1 > l2;
}

// Position of needle in haystack, or null (an empty needle is found at the start).
//
// Searches in the texts programs handle mostly find their match, or the end, soon: memchr for the
// needle's first byte and a comparison of the rest settle them without the tables that memmem
// sets up on every call. A first byte that keeps turning up without a match hands the rest of the
// search to memmem, whose time stays linear.
const byte *qk_str_find_bytes(const byte *hay, size_t hlen, const byte *needle, size_t nlen) {
    if (nlen == 0) {
        return hay;
    }
    if (nlen > hlen) {
        return nullptr;
    }
    if (nlen == 1) {
        return (const byte *)memchr(hay, needle[0], hlen);
    }
    const byte *end = hay + hlen;
    const byte *last = end - nlen; // the last place a match can start
    for (int misses = 0; misses < 8; misses++) {
        // The search range ends at last, inclusive: with hlen 10 and nlen 3, it covers the 8 start
        // positions 0..7.
        const byte *p = (const byte *)memchr(hay, needle[0], last - hay + 1);
        if (p == nullptr) {
            return nullptr;
        }
        // The first byte already matched, so only the remaining nlen - 1 bytes are compared.
        if (memcmp(p + 1, needle + 1, nlen - 1) == 0) {
            return p;
        }
        hay = p + 1;
        if (hay > last) {
            return nullptr;
        }
    }
    // After 8 false starts, memmem searches whatever is left.
    return (const byte *)memmem(hay, end - hay, needle, nlen);
}

static qk_obj_t str_repeat(qk_obj_t self_in, qk_obj_t count_in) {
    qk_int_t n;
    // A non-integer count returns QK_OBJ_NULL, leaving the operation unsupported.
    if (!qk_obj_get_int_maybe(count_in, &n)) {
        return QK_OBJ_NULL;
    }
    const qk_obj_type_t *type = qk_obj_get_type(self_in);
    size_t len;
    const byte *data = qk_str_data_len(self_in, &len);
    // A non-positive count or an empty text gives the shared empty bytes or the empty qstr.
    if (n <= 0 || len == 0) {
        return type == &qk_type_bytes ? qk_const_empty_bytes : QK_OBJ_NEW_QSTR(QK_QSTR_);
    }
    // Only an exact str is returned unchanged for a count of 1; bytes still get a fresh copy.
    if (n == 1 && type == &qk_type_str) {
        return self_in;
    }
    // Refuses counts whose product with len would pass SIZE_MAX / 2, so len * n cannot overflow;
    // such a request raises MemoryError.
    if ((size_t)n > (SIZE_MAX / 2) / len) {
        qk_raise_MemoryError();
    }
    byte *out;
    qk_obj_t o = qk_obj_new_str_of_len(type == &qk_type_bytes ? &qk_type_bytes : &qk_type_str, len * n, &out);
    // A one-byte text is repeated with memset; longer texts are copied once per repetition.
    if (len == 1) {
        memset(out, data[0], (size_t)n);
    } else {
        for (qk_int_t i = 0; i < n; i++) {
            memcpy(out + i * len, data, len);
        }
    }
    // A short str result may come back as an interned qstr.
    return qk_obj_str_finish(o);
}

qk_obj_t qk_obj_str_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    const qk_obj_type_t *lhs_type = qk_obj_get_type(lhs_in);
    bool lhs_bytes = lhs_type == &qk_type_bytes;
    switch (op) {
        // % and * are handled before the right operand's type is examined, since their right
        // operand is not a string.
        case QK_BINARY_OP_MODULO:
        case QK_BINARY_OP_INPLACE_MODULO:
            return qk_str_modulo_format(lhs_in, rhs_in);
        case QK_BINARY_OP_MULTIPLY:
        case QK_BINARY_OP_INPLACE_MULTIPLY:
        case QK_BINARY_OP_REVERSE_MULTIPLY:
            return str_repeat(lhs_in, rhs_in);
        default:
            break;
    }

    size_t l1, l2;
    const byte *d1 = qk_str_data_len(lhs_in, &l1);
    const byte *d2;
    // fast path: the right operand is a string of the same type
    if (qk_obj_is_str_or_bytes(rhs_in) && qk_obj_get_type(rhs_in) == lhs_type) {
        d2 = qk_str_data_len(rhs_in, &l2);
    } else if (lhs_bytes && !qk_obj_is_str_or_bytes(rhs_in)) {
        // bytes also accept any readable buffer; and bytes CONTAINS an integer.
        if (op == QK_BINARY_OP_CONTAINS && qk_obj_is_int(rhs_in)) {
            // An int on the right of `in` tests for a single byte value, so 98 in b'abc' is true;
            // values outside 0..255 raise ValueError.
            qk_int_t v = qk_obj_get_int(rhs_in);
            if (v < 0 || v > 255) {
                qk_raise_ValueError(QK_ERROR_TEXT("bytes value out of range"));
            }
            return qk_obj_new_bool(memchr(d1, v, l1) != nullptr);
        }
        qk_buffer_info_t bufinfo;
        // A right operand without a readable buffer is unsupported, except that `in` raises
        // TypeError.
        if (!qk_get_buffer(rhs_in, &bufinfo, QK_BUFFER_READ)) {
            if (op == QK_BINARY_OP_CONTAINS) {
                qk_raise_TypeError(QK_ERROR_TEXT("a bytes-like object is required"));
            }
            return QK_OBJ_NULL;
        }
        d2 = (const byte *)bufinfo.buf;
        l2 = bufinfo.len;
    } else if (qk_obj_t sub = qk_obj_str_native_part(rhs_in); sub != QK_OBJ_NULL && qk_obj_get_type(sub) == lhs_type) {
        // an instance of a class derived from str or bytes takes part as its built-in part
        rhs_in = sub;
        d2 = qk_str_data_len(rhs_in, &l2);
    } else {
        // When nothing matched, `in` raises TypeError, naming the operand's type for str, and
        // other ops return QK_OBJ_NULL for the runtime. This is also where str and bytes meet, so
        // 'a' in b'abc' raises.
        if (op == QK_BINARY_OP_CONTAINS) {
            if (lhs_bytes) {
                qk_raise_TypeError(QK_ERROR_TEXT("a bytes-like object is required"));
            }
            qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                    (qstr)qk_obj_get_type(rhs_in)->name, (qstr)QK_QSTR_str);
        }
        return QK_OBJ_NULL;
    }

    switch (op) {
        case QK_BINARY_OP_ADD:
        case QK_BINARY_OP_INPLACE_ADD: {
            // Adding an empty operand returns the other operand unchanged, but only when both have
            // the same type, so bytes plus an empty bytearray still yields a new bytes object.
            if (l2 == 0 && qk_obj_get_type(rhs_in) == lhs_type) {
                return lhs_in;
            }
            if (l1 == 0 && qk_obj_get_type(rhs_in) == lhs_type) {
                return rhs_in;
            }
            byte *out;
            // The result takes the left operand's kind: bytes, or str otherwise.
            qk_obj_t o = qk_obj_new_str_of_len(lhs_bytes ? &qk_type_bytes : &qk_type_str, l1 + l2, &out);
            memcpy(out, d1, l1);
            memcpy(out + l1, d2, l2);
            return qk_obj_str_finish(o);
        }
        case QK_BINARY_OP_EQUAL:
            // Operands of the same type go through qk_obj_str_equal; bytes compared with another
            // buffer compare length and then bytes.
            if (qk_obj_get_type(rhs_in) == lhs_type) {
                return qk_obj_new_bool(qk_obj_str_equal(lhs_in, rhs_in));
            }
            return qk_obj_new_bool(l1 == l2 && memcmp(d1, d2, l1) == 0);
        case QK_BINARY_OP_LESS:
            return qk_obj_new_bool(qk_str_cmp(d1, l1, d2, l2) < 0);
        case QK_BINARY_OP_LESS_EQUAL:
            return qk_obj_new_bool(qk_str_cmp(d1, l1, d2, l2) <= 0);
        case QK_BINARY_OP_MORE:
            return qk_obj_new_bool(qk_str_cmp(d1, l1, d2, l2) > 0);
        case QK_BINARY_OP_MORE_EQUAL:
            return qk_obj_new_bool(qk_str_cmp(d1, l1, d2, l2) >= 0);
        case QK_BINARY_OP_CONTAINS:
            // lhs is the container and rhs is the text looked for, so 'bc' in 'abc' searches 'abc'
            // for 'bc'.
            return qk_obj_new_bool(qk_str_find_bytes(d1, l1, d2, l2) != nullptr);
        default:
            return QK_OBJ_NULL;
    }
}

// ---- Indexing ----

// The position of code point `index` in s[0..len). A plain index must name a character (IndexError
// "string index out of range" otherwise); a slice bound clamps to the start or the end.
const byte *str_index_to_ptr(const byte *s, size_t len, qk_obj_t index, bool is_slice) {
    qk_int_t i;
    if (qk_obj_is_small_int(index)) {
        i = QK_OBJ_SMALL_INT_VALUE(index);
    } else if (!qk_obj_get_int_maybe(index, &i)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("string indices must be integers, not %s"), qk_obj_get_type_str(index));
    }
    if (i >= 0) {
        // utf8_offset_of gives the byte offset of code point i, or len when i is past the last
        // character. In "héllo", where é takes two bytes, index 2 is at byte 3.
        size_t off = utf8_offset_of(s, len, (size_t)i);
        // For a slice bound, an offset at the end is accepted and stands for the end.
        if (off == len && !is_slice) {
            qk_raise_IndexError(QK_ERROR_TEXT("string index out of range"));
        }
        return s + off;
    }
    // Walk back from the end, one lead byte per step.
    size_t off = len;
    // Each step moves back over one lead byte and its continuation bytes. In "hé" (3 bytes), index
    // -1 goes from offset 3 to 2, then back over the continuation byte to 1, the start of é.
    while (i < 0) {
        if (off == 0) {
            // Running off the front clamps a slice bound to the start and raises for a plain
            // index.
            if (is_slice) {
                return s;
            }
            qk_raise_IndexError(QK_ERROR_TEXT("string index out of range"));
        }
        off--;
        while (off > 0 && utf8_is_cont(s[off])) {
            off--;
        }
        i++;
    }
    return s + off;
}

static qk_obj_t str_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    // Any value other than QK_OBJ_SENTINEL is a store or delete request, and returns QK_OBJ_NULL
    // as unsupported.
    if (value != QK_OBJ_SENTINEL) {
        return QK_OBJ_NULL; // immutable
    }
    const qk_obj_type_t *type = qk_obj_get_type(self_in);
    size_t len;
    const byte *data = qk_str_data_len(self_in, &len);
    if (qk_obj_is_slice(index)) {
        // bytes accept any step, resolved through qk_obj_slice_indices; a step-1 slice that covers
        // everything returns the object itself.
        if (type == &qk_type_bytes) {
            qk_bound_slice_t s;
            qk_obj_slice_indices(index, len, &s);
            size_t n = qk_bound_slice_len(&s);
            if (s.step == 1) {
                return n == len ? self_in : qk_obj_new_bytes(data + s.start, n);
            }
            byte *out;
            qk_obj_t o = qk_obj_new_str_of_len(&qk_type_bytes, n, &out);
            qk_seq_copy_slice(out, data, 1, &s);
            return qk_obj_str_finish(o);
        }
        qk_obj_slice_t *slice = (qk_obj_slice_t *)QK_OBJ_TO_PTR(index);
        // A str slice accepts only a step of None or the small int 1, and raises
        // NotImplementedError for any other step.
        if (slice->step != qk_const_none && slice->step != QK_OBJ_NEW_SMALL_INT(1)) {
            qk_raise_NotImplementedError(QK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = 0, stop = len;
        if (slice->start != qk_const_none) {
            // Bounds become byte offsets through str_index_to_ptr in slice mode, so out-of-range
            // bounds clamp instead of raising.
            start = str_index_to_ptr(data, len, slice->start, true) - data;
        }
        if (slice->stop != qk_const_none) {
            stop = str_index_to_ptr(data, len, slice->stop, true) - data;
        }
        // An empty or reversed range gives the empty qstr.
        if (stop <= start) {
            return QK_OBJ_NEW_QSTR(QK_QSTR_);
        }
        if (start == 0 && stop == len && type == &qk_type_str) {
            return self_in;
        }
        // Cut at character boundaries, the bytes are still valid UTF-8, so the check is not
        // repeated.
        return qk_obj_new_str_valid((const char *)data + start, stop - start);
    }
    if (type == &qk_type_bytes) {
        // A bytes index gives the byte value as an int; qk_get_index resolves the index against
        // len first.
        size_t i = qk_get_index(type, len, index, false);
        return QK_OBJ_NEW_SMALL_INT(data[i]);
    }
    const byte *p = str_index_to_ptr(data, len, index, false);
    // A str index gives a one-character string that spans the lead byte's whole UTF-8 sequence.
    return qk_str_one_char(p, utf8_lead_len(*p));
}

// ---- Iteration ----

// The iterator over a str (characters) or bytes (integers), laid out over a qk_obj_iter_buf_t.
typedef struct _str_it_t {
    qk_obj_base_t base;
    qk_iternext_fun_t iternext;
    // The iterated object; its data is fetched again at every step.
    qk_obj_t str;
    size_t cur; // byte offset
} str_it_t;
static_assert(sizeof(str_it_t) <= sizeof(qk_obj_iter_buf_t), "fits an iter buffer");

static qk_obj_t str_it_iternext(qk_obj_t self_in) {
    str_it_t *self = (str_it_t *)QK_OBJ_TO_PTR(self_in);
    size_t len;
    const byte *data = qk_str_data_len(self->str, &len);
    if (self->cur >= len) {
        return QK_OBJ_NULL;
    }
    const byte *p = data + self->cur;
    // Advances by the whole UTF-8 sequence, so each step yields one code point.
    size_t n = utf8_lead_len(*p);
    self->cur += n;
    return qk_str_one_char(p, n);
}

static qk_obj_t bytes_it_iternext(qk_obj_t self_in) {
    str_it_t *self = (str_it_t *)QK_OBJ_TO_PTR(self_in);
    size_t len;
    const byte *data = qk_str_data_len(self->str, &len);
    if (self->cur >= len) {
        return QK_OBJ_NULL;
    }
    // bytes iterate as ints, one byte per step.
    return QK_OBJ_NEW_SMALL_INT(data[self->cur++]);
}

static qk_obj_t str_getiter(qk_obj_t self_in, qk_obj_iter_buf_t *iter_buf) {
    str_it_t *it = (str_it_t *)iter_buf;
    it->base.type = &qk_type_polymorph_iter;
    // The type picks the step function once. Both step functions share str_it_t, and the iterator
    // is written into the caller's iter_buf without allocating.
    it->iternext = qk_obj_get_type(self_in) == &qk_type_bytes ? bytes_it_iternext : str_it_iternext;
    it->str = self_in;
    it->cur = 0;
    return QK_OBJ_FROM_PTR(it);
}

// ---- Buffer ----

static qk_int_t str_get_buffer(qk_obj_t self_in, qk_buffer_info_t *bufinfo, qk_uint_t flags) {
    // A nonzero return refuses the request, so a writable buffer is never given.
    if (flags & QK_BUFFER_WRITE) {
        return 1; // read-only
    }
    size_t len;
    // The buffer points at the object's own data; nothing is copied.
    bufinfo->buf = (void *)qk_str_data_len(self_in, &len);
    bufinfo->len = len;
    bufinfo->typecode = QK_BUFFER_TYPECODE_BYTES;
    return 0;
}

// str and bytes share every slot except make_new and locals_dict, and the shared
// qk_obj_str_binary_op is what qk_obj_is_str_or_bytes tests for. Only str is marked
// JSON-printable.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_str, QK_QSTR_str, TYPE_FLAG_JSON_PRINTABLE,
    make_new, str_make_new,
    print, str_print,
    unary_op, str_unary_op,
    binary_op, qk_obj_str_binary_op,
    subscr, str_subscr,
    iter, str_getiter,
    buffer, str_get_buffer,
    locals_dict, (qk_obj_dict_t *)&qk_str_locals_dict);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_bytes, QK_QSTR_bytes, 0,
    make_new, bytes_make_new,
    print, str_print,
    unary_op, str_unary_op,
    binary_op, qk_obj_str_binary_op,
    subscr, str_subscr,
    iter, str_getiter,
    buffer, str_get_buffer,
    locals_dict, (qk_obj_dict_t *)&qk_bytes_locals_dict);
