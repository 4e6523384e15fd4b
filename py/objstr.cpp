// str and bytes objects: construction, equality, hashing, length, quoting and comparison. The
// methods and formatting of the full types build on these.
#include "py/objstr.h"

#include <string.h>

#include "py/malloc.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

const qk_obj_str_t qk_const_empty_bytes_obj = {{&qk_type_bytes}, 5, 0, (const byte *)""};

bool utf8_check(const byte *p, size_t len) {
    const byte *end = p + len;
    while (p < end) {
        byte c = *p++;
        size_t more;
        uint32_t cp;
        if (c < 0x80) {
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if ((size_t)(end - p) < more) {
            return false;
        }
        for (size_t i = 0; i < more; i++) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += more;
        // Overlong forms, surrogates and values beyond the code space are invalid.
        static const uint32_t min_cp[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < min_cp[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

qk_obj_t qk_obj_new_str_copy(const qk_obj_type_t *type, const byte *data, size_t len) {
    qk_obj_str_t *o = qk_obj_malloc(qk_obj_str_t, type);
    o->len = len;
    if (data != nullptr) {
        o->hash = qstr_compute_hash(data, len);
        byte *p = (byte *)m_malloc_without_collect(len + 1);
        memcpy(p, data, len);
        p[len] = '\0';
        o->data = p;
    }
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t qk_obj_new_str(const char *data, size_t len) {
    if (!utf8_check((const byte *)data, len)) {
        qk_raise_type(&qk_type_UnicodeError);
    }
    qstr q = qstr_find_strn(data, len);
    if (q != QK_QSTRnull) {
        return QK_OBJ_NEW_QSTR(q);
    }
    return qk_obj_new_str_copy(&qk_type_str, (const byte *)data, len);
}

qk_obj_t qk_obj_new_str_via_qstr(const char *data, size_t len) {
    return QK_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

qk_obj_t qk_obj_new_bytes(const byte *data, size_t len) {
    return qk_obj_new_str_copy(&qk_type_bytes, data, len);
}

qk_obj_t qk_obj_new_str_type_from_vstr(const qk_obj_type_t *type, vstr_t *vstr) {
    if (type == &qk_type_str) {
        qstr q = qstr_find_strn(vstr->buf, vstr->len);
        if (q != QK_QSTRnull) {
            vstr_clear(vstr);
            vstr->alloc = 0;
            return QK_OBJ_NEW_QSTR(q);
        }
    }
    byte *data;
    if (vstr->fixed_buf) {
        // A caller's buffer cannot be adopted: copy it.
        data = (byte *)m_malloc_without_collect(vstr->len + 1);
        memcpy(data, vstr->buf, vstr->len);
    } else {
        data = (byte *)vstr->buf;
        if (vstr->alloc != vstr->len + 1) {
            data = (byte *)m_realloc(data, vstr->len + 1);
        }
    }
    data[vstr->len] = '\0';
    qk_obj_str_t *o = qk_obj_malloc(qk_obj_str_t, type);
    o->len = vstr->len;
    o->hash = qstr_compute_hash(data, vstr->len);
    o->data = data;
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    return QK_OBJ_FROM_PTR(o);
}

qk_obj_t qk_obj_new_str_from_vstr(vstr_t *vstr) {
    return qk_obj_new_str_type_from_vstr(&qk_type_str, vstr);
}

bool qk_obj_is_str_or_bytes(qk_const_obj_t o) {
    if (qk_obj_is_qstr(o)) {
        return true;
    }
    if (!qk_obj_is_obj(o) || o == QK_OBJ_NULL) {
        return false;
    }
    const qk_obj_type_t *type = ((const qk_obj_base_t *)o)->type;
    return QK_OBJ_TYPE_HAS_SLOT(type, binary_op) && QK_OBJ_TYPE_GET_SLOT(type, binary_op) == qk_obj_str_binary_op;
}

const char *qk_obj_str_get_data(qk_obj_t self_in, size_t *len) {
    if (qk_obj_is_qstr(self_in)) {
        return (const char *)qstr_data(QK_OBJ_QSTR_VALUE(self_in), len);
    }
    if (!qk_obj_is_str_or_bytes(self_in)) {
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
    return qstr_from_strn(data, len);
}

size_t qk_obj_str_get_hash(qk_obj_t self_in) {
    if (qk_obj_is_qstr(self_in)) {
        return qstr_hash(QK_OBJ_QSTR_VALUE(self_in));
    }
    const qk_obj_str_t *s = (const qk_obj_str_t *)QK_OBJ_TO_PTR(self_in);
    return s->hash != 0 ? s->hash : qstr_compute_hash(s->data, s->len);
}

bool qk_obj_str_equal(qk_obj_t s1, qk_obj_t s2) {
    if (qk_obj_is_qstr(s1) && qk_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    size_t h1 = qk_obj_is_qstr(s1) ? qstr_hash(QK_OBJ_QSTR_VALUE(s1)) : ((qk_obj_str_t *)QK_OBJ_TO_PTR(s1))->hash;
    size_t h2 = qk_obj_is_qstr(s2) ? qstr_hash(QK_OBJ_QSTR_VALUE(s2)) : ((qk_obj_str_t *)QK_OBJ_TO_PTR(s2))->hash;
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    size_t l1, l2;
    const char *d1 = qk_obj_str_get_data(s1, &l1);
    const char *d2 = qk_obj_str_get_data(s2, &l2);
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

void qk_str_print_quoted(const qk_print_t *print, const byte *data, size_t len, bool is_bytes) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    char quote = has_single && !has_double ? '"' : '\'';
    qk_printf(print, "%c", quote);
    for (const byte *s = data, *top = data + len; s < top; s++) {
        byte c = *s;
        if (c == quote || c == '\\') {
            qk_printf(print, "\\%c", c);
        } else if (c == '\n') {
            qk_print_str(print, "\\n");
        } else if (c == '\r') {
            qk_print_str(print, "\\r");
        } else if (c == '\t') {
            qk_print_str(print, "\\t");
        } else if (c < 0x20 || c == 0x7F || (is_bytes && c >= 0x80)) {
            qk_printf(print, "\\x%02x", c);
        } else {
            print->print_strn(print->data, (const char *)s, 1);
        }
    }
    qk_printf(print, "%c", quote);
}

void qk_str_print_json(const qk_print_t *print, const byte *data, size_t len) {
    qk_print_str(print, "\"");
    for (const byte *s = data, *top = data + len; s < top; s++) {
        byte c = *s;
        if (c == '"' || c == '\\') {
            qk_printf(print, "\\%c", c);
        } else if (c == '\n') {
            qk_print_str(print, "\\n");
        } else if (c == '\r') {
            qk_print_str(print, "\\r");
        } else if (c == '\t') {
            qk_print_str(print, "\\t");
        } else if (c < 0x20) {
            qk_printf(print, "\\u%04x", c);
        } else {
            print->print_strn(print->data, (const char *)s, 1);
        }
    }
    qk_print_str(print, "\"");
}

static void str_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    size_t len;
    const byte *data = (const byte *)qk_obj_str_get_data(self_in, &len);
    bool is_bytes = qk_obj_get_type(self_in) == &qk_type_bytes;
    kind &= ~PRINT_EXC_SUBCLASS;
    if (kind == PRINT_JSON && !is_bytes) {
        qk_str_print_json(print, data, len);
    } else if (kind == PRINT_STR && !is_bytes) {
        print->print_strn(print->data, (const char *)data, len);
    } else {
        if (is_bytes) {
            qk_print_str(print, "b");
        }
        qk_str_print_quoted(print, data, len, is_bytes);
    }
}

static qk_obj_t str_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    size_t len;
    switch (op) {
        case QK_UNARY_OP_BOOL:
            qk_obj_str_get_data(self_in, &len);
            return qk_obj_new_bool(len != 0);
        case QK_UNARY_OP_LEN:
            // Text length in code points for str, bytes for bytes.
            if (qk_obj_get_type(self_in) == &qk_type_str || qk_obj_is_qstr(self_in)) {
                const byte *d = (const byte *)qk_obj_str_get_data(self_in, &len);
                size_t n = 0;
                for (size_t i = 0; i < len; i++) {
                    n += (d[i] & 0xC0) != 0x80;
                }
                return QK_OBJ_NEW_SMALL_INT(n);
            }
            qk_obj_str_get_data(self_in, &len);
            return QK_OBJ_NEW_SMALL_INT(len);
        case QK_UNARY_OP_HASH:
            return QK_OBJ_NEW_SMALL_INT(qk_obj_str_get_hash(self_in));
        default:
            return QK_OBJ_NULL;
    }
}

// Byte-wise three-way comparison; a shorter prefix orders first.
static int str_cmp(const byte *d1, size_t l1, const byte *d2, size_t l2) {
    int c = memcmp(d1, d2, l1 < l2 ? l1 : l2);
    if (c != 0) {
        return c;
    }
    return l1 < l2 ? -1 : l1 > l2;
}

qk_obj_t qk_obj_str_binary_op(qk_binary_op_t op, qk_obj_t lhs_in, qk_obj_t rhs_in) {
    const qk_obj_type_t *lhs_type = qk_obj_get_type(lhs_in);
    if (!qk_obj_is_str_or_bytes(rhs_in) || qk_obj_get_type(rhs_in) != lhs_type) {
        if (op == QK_BINARY_OP_EQUAL) {
            return qk_const_false;
        }
        if (op == QK_BINARY_OP_CONTAINS && lhs_type == &qk_type_str) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                (qstr)qk_obj_get_type(rhs_in)->name, (qstr)QK_QSTR_str);
        }
        return QK_OBJ_NULL;
    }
    size_t l1, l2;
    const byte *d1 = (const byte *)qk_obj_str_get_data(lhs_in, &l1);
    const byte *d2 = (const byte *)qk_obj_str_get_data(rhs_in, &l2);
    switch (op) {
        case QK_BINARY_OP_EQUAL:
            return qk_obj_new_bool(qk_obj_str_equal(lhs_in, rhs_in));
        case QK_BINARY_OP_LESS:
            return qk_obj_new_bool(str_cmp(d1, l1, d2, l2) < 0);
        case QK_BINARY_OP_LESS_EQUAL:
            return qk_obj_new_bool(str_cmp(d1, l1, d2, l2) <= 0);
        case QK_BINARY_OP_MORE:
            return qk_obj_new_bool(str_cmp(d1, l1, d2, l2) > 0);
        case QK_BINARY_OP_MORE_EQUAL:
            return qk_obj_new_bool(str_cmp(d1, l1, d2, l2) >= 0);
        case QK_BINARY_OP_CONTAINS:
            if (l2 == 0) {
                return qk_const_true;
            }
            return qk_obj_new_bool(l2 <= l1 && memmem(d1, l1, d2, l2) != nullptr);
        default:
            return QK_OBJ_NULL;
    }
}

QK_DEFINE_CONST_OBJ_TYPE(qk_type_str, QK_QSTR_str, TYPE_FLAG_JSON_PRINTABLE,
    print, str_print,
    unary_op, str_unary_op,
    binary_op, qk_obj_str_binary_op);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_bytes, QK_QSTR_bytes, 0,
    print, str_print,
    unary_op, str_unary_op,
    binary_op, qk_obj_str_binary_op);
