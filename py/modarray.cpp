// The `array` module: array.array, typed arrays of machine values on the operations that bytearray
// shares (py/objarray.h).
#include <string.h>

#include "py/binary.h"
#include "py/modbuiltins.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

qk_obj_array_t *as_array(qk_obj_t o) {
    return (qk_obj_array_t *)QK_OBJ_TO_PTR(o);
}

// array(typecode[, initializer]): the initializer is raw bytes (bytes or bytearray, a whole number
// of elements) or an iterable of values.
qk_obj_t array_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 2, false));
    size_t len;
    const char *typecode = qk_obj_str_get_data(args[0], &len);
    if (len != 1 || !qk_binary_typecode_is_valid(typecode[0])) {
        qk_raise_ValueError(QK_ERROR_TEXT("bad typecode"));
    }
    char tc = typecode[0];
    if (n_args == 1) {
        return QK_OBJ_FROM_PTR(qk_obj_array_new(type, tc, 0));
    }
    qk_obj_t init = args[1];
    if (qk_obj_is_exact_type(init, &qk_type_bytes) || qk_obj_is_exact_type(init, &qk_type_bytearray)) {
        qk_buffer_info_t bufinfo;
        qk_get_buffer_raise(init, &bufinfo, QK_BUFFER_READ);
        size_t size = qk_binary_get_size(tc);
        if (bufinfo.len % size != 0) {
            qk_raise_ValueError(QK_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        qk_obj_array_t *o = qk_obj_array_new(type, tc, bufinfo.len / size);
        if (bufinfo.len != 0) {
            memcpy(o->items, bufinfo.buf, bufinfo.len);
        }
        return QK_OBJ_FROM_PTR(o);
    }
    qk_obj_t self = QK_OBJ_FROM_PTR(qk_obj_array_new(type, tc, 0));
    qk_obj_array_extend(self, init);
    return self;
}

// array('i', [1, 2]), or array('i') when empty
void array_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_array_t *self = as_array(self_in);
    qk_printf(print, "array('%c'", (int)self->typecode);
    if (self->len > 0) {
        qk_print_str(print, ", [");
        for (size_t i = 0; i < self->len; i++) {
            if (i > 0) {
                qk_print_str(print, ", ");
            }
            qk_obj_print_helper(print, qk_binary_get_val_array((char)self->typecode, self->items, i), PRINT_REPR);
        }
        qk_print_str(print, "]");
    }
    qk_print_str(print, ")");
}

qk_obj_t array_append(qk_obj_t self_in, qk_obj_t value) {
    qk_obj_array_append(self_in, value);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(array_append_obj, array_append);

qk_obj_t array_extend(qk_obj_t self_in, qk_obj_t iterable) {
    qk_obj_array_extend(self_in, iterable);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(array_extend_obj, array_extend);

// typecode and itemsize; the methods come from the dictionary.
void array_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] != QK_OBJ_NULL) {
        return;
    }
    qk_obj_array_t *self = as_array(self_in);
    if (attr == QK_QSTR_typecode) {
        char tc = (char)self->typecode;
        dest[0] = qk_obj_new_str(&tc, 1);
    } else if (attr == QK_QSTR_itemsize) {
        dest[0] = QK_OBJ_NEW_SMALL_INT(qk_binary_get_size((char)self->typecode));
    } else {
        dest[1] = QK_OBJ_SENTINEL;
    }
}

const qk_rom_map_elem_t array_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_append), QK_ROM_PTR(&array_append_obj)},
    {QK_ROM_QSTR(QK_QSTR_extend), QK_ROM_PTR(&array_extend_obj)},
};
QK_DEFINE_CONST_DICT(array_locals_dict, array_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_array, QK_QSTR_array, 0,
    make_new, array_make_new,
    print, array_print,
    unary_op, qk_obj_array_unary_op,
    binary_op, qk_obj_array_binary_op,
    subscr, qk_obj_array_subscr,
    iter, qk_obj_array_getiter,
    buffer, qk_obj_array_get_buffer,
    attr, array_attr,
    locals_dict, (qk_obj_dict_t *)&array_locals_dict);

namespace {

const qk_rom_map_elem_t array_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_array)},
    {QK_ROM_QSTR(QK_QSTR_array), QK_ROM_PTR(&qk_type_array)},
};
QK_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_array, array_module_globals);
