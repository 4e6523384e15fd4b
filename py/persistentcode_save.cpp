// Writing a compiled module out as a compiled module file (.qky), the format py/persistentcode.cpp
// loads: what the host compiler (qky-cross) produces.
#include "py/persistentcode.h"

#include <string.h>

#include "py/objcomplex.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/vstr.h"

namespace {

// Every byte of the file goes through the print target's string callback, so the output can be any
// sink a qk_print_t wraps.
void write_bytes(const qk_print_t *out, const void *data, size_t len) {
    out->print_strn(out->data, (const char *)data, len);
}

void write_byte(const qk_print_t *out, byte b) {
    write_bytes(out, &b, 1);
}

// The variable-length unsigned form: 7-bit groups, most significant first.
void write_uint(const qk_print_t *out, size_t value) {
    // The buffer holds enough 7-bit groups for any size_t: (64 + 6) / 7 = 10 on a 64-bit machine.
    // It is filled from its end, and the last group is the one without the continuation bit.
    byte buf[(sizeof(size_t) * 8 + 6) / 7];
    byte *p = buf + sizeof(buf);
    *--p = value & 0x7f;
    // For 300, 0x2C is stored first, then 2 | 0x80 in front of it, so the output is 0x82 0x2C.
    for (value >>= 7; value != 0; value >>= 7) {
        *--p = 0x80 | (value & 0x7f);
    }
    write_bytes(out, p, buf + sizeof(buf) - p);
}

// Mirrors load_qstr. A static string is written as (q << 1) | 1; any other string as its length
// shifted left, its bytes and a zero terminator.
void write_qstr(const qk_print_t *out, qstr q) {
    if (q < QK_QSTRnumber_of_static) {
        write_uint(out, (q << 1) | 1);
        return;
    }
    size_t len;
    const byte *text = qstr_data(q, &len);
    write_uint(out, len << 1);
    write_bytes(out, text, len);
    write_byte(out, 0);
}

// A number as the text the loader parses back: its representation, a complex without parentheses.
void write_number(const qk_print_t *out, byte type, qk_obj_t o) {
    vstr_t text;
    qk_print_t print;
    vstr_init_print(&text, 16, &print);
    qk_obj_print_helper(&print, o, PRINT_REPR);
    const char *s = text.buf;
    size_t len = text.len;
    // A complex repr such as "(1+2j)" loses its parentheses and becomes "1+2j". Text that lacks
    // either parenthesis is kept whole.
    if (len >= 2 && s[0] == '(' && s[len - 1] == ')') {
        s++;
        len -= 2;
    }
    write_byte(out, type);
    write_uint(out, len);
    write_bytes(out, s, len);
    // The buffer is cleared only after it has been written, because s points into it.
    vstr_clear(&text);
}

void write_obj(const qk_print_t *out, qk_obj_t o) {
    if (o == qk_const_none) {
        write_byte(out, QK_PERSISTENT_OBJ_NONE);
    } else if (o == qk_const_false) {
        write_byte(out, QK_PERSISTENT_OBJ_FALSE);
    } else if (o == qk_const_true) {
        write_byte(out, QK_PERSISTENT_OBJ_TRUE);
    } else if (o == qk_const_ellipsis) {
        write_byte(out, QK_PERSISTENT_OBJ_ELLIPSIS);
    } else if (qk_obj_is_str(o) || qk_obj_is_exact_type(o, &qk_type_bytes)) {
        size_t len;
        const char *data = qk_obj_str_get_data(o, &len);
        write_byte(out, qk_obj_is_str(o) ? QK_PERSISTENT_OBJ_STR : QK_PERSISTENT_OBJ_BYTES);
        write_uint(out, len);
        write_bytes(out, data, len);
        write_byte(out, 0);
    } else if (qk_obj_is_int(o)) {
        write_number(out, QK_PERSISTENT_OBJ_INT, o);
    } else if (qk_obj_is_float(o)) {
        write_number(out, QK_PERSISTENT_OBJ_FLOAT, o);
    } else if (qk_obj_is_exact_type(o, &qk_type_complex)) {
        write_number(out, QK_PERSISTENT_OBJ_COMPLEX, o);
    } else if (qk_obj_is_tuple_exact(o)) {
        size_t len;
        qk_obj_t *items;
        qk_obj_tuple_get(o, &len, &items);
        write_byte(out, QK_PERSISTENT_OBJ_TUPLE);
        write_uint(out, len);
        for (size_t i = 0; i < len; i++) {
            write_obj(out, items[i]);
        }
    } else {
        // The compiler makes constants of the kinds above only.
        qk_raise_ValueError(QK_ERROR_TEXT("incompatible .qky file"));
    }
}

void write_raw_code(const qk_print_t *out, const qk_raw_code_t *rc) {
    // Only bytecode has a file form, and the loader accepts no other kind.
    if (rc->kind != QK_CODE_BYTECODE) {
        qk_raise_ValueError(QK_ERROR_TEXT("incompatible .qky file"));
    }
    bool has_children = rc->n_children != 0;
    // A 10-byte body with children gives (10 << 3) | 4 | 0 = 84.
    write_uint(out, ((size_t)rc->fun_data_len << 3) | (has_children ? 4 : 0) | QK_PERSISTENT_CODE_BYTECODE);
    write_bytes(out, rc->fun_data, rc->fun_data_len);
    if (has_children) {
        write_uint(out, rc->n_children);
        for (size_t i = 0; i < rc->n_children; i++) {
            write_raw_code(out, rc->children[i]);
        }
    }
}

} // namespace

void qk_raw_code_save(const qk_compiled_module_t *cm, size_t n_qstr, size_t n_obj, const qk_print_t *out) {
    // A feature byte of 0 means no architecture, so check_header accepts it.
    const byte header[4] = {QK_PERSISTENT_MAGIC, QK_PERSISTENT_VERSION, 0, QK_PERSISTENT_SMALL_INT_BITS_MAX};
    write_bytes(out, header, sizeof(header));
    write_uint(out, n_qstr);
    write_uint(out, n_obj);
    const qk_module_constants_t *constants = &cm->context->constants;
    for (size_t i = 0; i < n_qstr; i++) {
        write_qstr(out, constants->qstr_table[i]);
    }
    for (size_t i = 0; i < n_obj; i++) {
        write_obj(out, constants->obj_table[i]);
    }
    // Tables are written before raw codes, the order in which qk_raw_code_load reads them.
    write_raw_code(out, cm->rc);
}
