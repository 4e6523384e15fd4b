// The `array` module: array.array, typed arrays of machine values on the operations that bytearray
// shares (py/objarray.h).
#include <string.h>

#include "py/binary.h"
#include "py/modbuiltins.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// Reinterprets the object as an array without any type check of its own; every method and slot
// below passes its self through it.
qk_obj_array_t *as_array(qk_obj_t o) {
    return (qk_obj_array_t *)QK_OBJ_TO_PTR(o);
}

// array(typecode[, initializer]): the initializer is raw bytes (bytes or bytearray, a whole number
// of elements) or an iterable of values.
qk_obj_t array_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    // The count check comes first, so args[0] always exists when it is read, and args[1] is read
    // only when n_args is 2.
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(1, 2, false));
    size_t len;
    const char *typecode = qk_obj_str_get_data(args[0], &len);
    // Exactly one character is accepted: "ii" (length 2) and "" (length 0) both raise before the
    // typecode is looked at.
    if (len != 1 || !qk_binary_typecode_is_valid(typecode[0])) {
        qk_raise_ValueError(QK_ERROR_TEXT("bad typecode"));
    }
    char tc = typecode[0];
    // With no initializer the result is an empty array of that typecode.
    if (n_args == 1) {
        return QK_OBJ_FROM_PTR(qk_obj_array_new(type, tc, 0));
    }
    qk_obj_t init = args[1];
    // Only the exact bytes and bytearray types take the raw-copy path; anything else, including a
    // subclass of bytes, is treated as an iterable of values below.
    if (qk_obj_is_exact_type(init, &qk_type_bytes) || qk_obj_is_exact_type(init, &qk_type_bytearray)) {
        qk_buffer_info_t bufinfo;
        qk_get_buffer_raise(init, &bufinfo, QK_BUFFER_READ);
        size_t size = qk_binary_get_size(tc);
        // The byte count must divide evenly into items: with a 4-byte item, 8 bytes give 2
        // elements and 10 bytes raise.
        if (bufinfo.len % size != 0) {
            qk_raise_ValueError(QK_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        qk_obj_array_t *o = qk_obj_array_new(type, tc, bufinfo.len / size);
        // memcpy is skipped for an empty buffer, so its data pointer is never passed when there is
        // nothing to copy.
        if (bufinfo.len != 0) {
            memcpy(o->items, bufinfo.buf, bufinfo.len);
        }
        return QK_OBJ_FROM_PTR(o);
    }
    // Starts empty and lets extend convert and append each value; an error from extend propagates
    // and the partly filled array is dropped.
    qk_obj_t self = QK_OBJ_FROM_PTR(qk_obj_array_new(type, tc, 0));
    qk_obj_array_extend(self, init);
    return self;
}

// array('i', [1, 2]), or array('i') when empty
void array_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_array_t *self = as_array(self_in);
    qk_printf(print, "array('%c'", (int)self->typecode);
    // An empty array prints as array('i') with no list part.
    if (self->len > 0) {
        qk_print_str(print, ", [");
        for (size_t i = 0; i < self->len; i++) {
            if (i > 0) {
                qk_print_str(print, ", ");
            }
            // Each element is decoded from raw storage by the typecode into an object, then
            // printed as its repr.
            qk_obj_print_helper(print, qk_binary_get_val_array((char)self->typecode, self->items, i), PRINT_REPR);
        }
        qk_print_str(print, "]");
    }
    qk_print_str(print, ")");
}

qk_obj_t array_append(qk_obj_t self_in, qk_obj_t value) {
    // Shared with bytearray; this wrapper only turns the result into None.
    qk_obj_array_append(self_in, value);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(array_append_obj, array_append);

qk_obj_t array_extend(qk_obj_t self_in, qk_obj_t iterable) {
    qk_obj_array_extend(self_in, iterable);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(array_extend_obj, array_extend);

// The position of the first element equal to x, or -1.
qk_int_t find_value(qk_obj_array_t *self, qk_obj_t x) {
    for (size_t i = 0; i < self->len; i++) {
        if (qk_obj_equal(qk_binary_get_val_array((char)self->typecode, self->items, i), x)) {
            return (qk_int_t)i;
        }
    }
    return -1;
}

qk_obj_t array_count(qk_obj_t self_in, qk_obj_t x) {
    qk_obj_array_t *self = as_array(self_in);
    qk_int_t n = 0;
    // Unlike find_value this never stops early; every element is decoded and compared.
    for (size_t i = 0; i < self->len; i++) {
        if (qk_obj_equal(qk_binary_get_val_array((char)self->typecode, self->items, i), x)) {
            n += 1;
        }
    }
    return QK_OBJ_NEW_SMALL_INT(n);
}
QK_DEFINE_CONST_FUN_OBJ_2(array_count_obj, array_count);

qk_obj_t array_index(qk_obj_t self_in, qk_obj_t x) {
    // No start or stop arguments: the whole array is searched.
    qk_int_t i = find_value(as_array(self_in), x);
    if (i < 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("object not in sequence"));
    }
    return QK_OBJ_NEW_SMALL_INT(i);
}
QK_DEFINE_CONST_FUN_OBJ_2(array_index_obj, array_index);

qk_obj_t array_remove(qk_obj_t self_in, qk_obj_t x) {
    qk_int_t i = find_value(as_array(self_in), x);
    if (i < 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("object not in sequence"));
    }
    // Passing QK_OBJ_NULL as the value asks subscr to delete the element at i, the same call pop
    // uses; only the first match is removed.
    qk_obj_array_subscr(self_in, QK_OBJ_NEW_SMALL_INT(i), QK_OBJ_NULL);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(array_remove_obj, array_remove);

// pop([i]), by default the last element.
qk_obj_t array_pop(size_t n_args, const qk_obj_t *args) {
    qk_obj_array_t *self = as_array(args[0]);
    // The empty check must come before the default index, since self->len - 1 would wrap around
    // for a length of 0.
    if (self->len == 0) {
        qk_raise_msg_varg(&qk_type_IndexError, QK_ERROR_TEXT("pop from empty %q"), (qstr)QK_QSTR_array);
    }
    // An explicit index is mapped by qk_get_index against the current length; without one the last
    // element is taken.
    size_t i = n_args > 1 ? qk_get_index(self->base.type, self->len, args[1], false) : self->len - 1;
    // The value is read before the deletion, which shifts later elements down into slot i.
    qk_obj_t v = qk_binary_get_val_array((char)self->typecode, self->items, i);
    qk_obj_array_subscr(args[0], QK_OBJ_NEW_SMALL_INT(i), QK_OBJ_NULL);
    return v;
}
// One or two arguments: self and an optional index.
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(array_pop_obj, 1, 2, array_pop);

// insert(i, x) as for a list: a negative i counts from the end, positions are clamped.
qk_obj_t array_insert(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    qk_obj_array_t *self = as_array(self_in);
    qk_int_t i = qk_obj_get_int(index);
    // Clamped as a list does: with length 3, -1 becomes 2, -5 becomes 0, and 10 becomes 3.
    if (i < 0) {
        i += (qk_int_t)self->len;
        if (i < 0) {
            i = 0;
        }
    }
    if ((size_t)i > self->len) {
        i = (qk_int_t)self->len;
    }
    // Appending grows the array by one and stores the converted value at the end; items is read
    // only after this because the append may move the storage.
    qk_obj_array_append(self_in, value);
    size_t size = qk_binary_get_size((char)self->typecode);
    byte *items = (byte *)self->items;
    // Holds one element's bytes, up to 8.
    byte v[8];
    // Saves the new value from the last slot before the shift overwrites it.
    memcpy(v, items + (self->len - 1) * size, size);
    // Moves elements i through len-2 up by one slot; memmove because source and destination
    // overlap. With length 4 after the append and i = 1, the elements at 1 and 2 move to 2 and 3.
    memmove(items + (i + 1) * size, items + i * size, (self->len - 1 - i) * size);
    memcpy(items + i * size, v, size);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_3(array_insert_obj, array_insert);

qk_obj_t array_reverse(qk_obj_t self_in) {
    qk_obj_array_t *self = as_array(self_in);
    size_t size = qk_binary_get_size((char)self->typecode);
    byte *items = (byte *)self->items;
    byte t[8];
    // Swaps from both ends toward the middle and stops once the indexes meet. With length 5 it
    // swaps (0,4) and (1,3), leaving 2 in place; 0 or 1 elements swap nothing.
    for (size_t i = 0, j = self->len; i + 1 < j; i++, j--) {
        memcpy(t, items + i * size, size);
        memcpy(items + i * size, items + (j - 1) * size, size);
        memcpy(items + (j - 1) * size, t, size);
    }
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(array_reverse_obj, array_reverse);

qk_obj_t array_tolist(qk_obj_t self_in) {
    qk_obj_array_t *self = as_array(self_in);
    // A new list is filled by appending each decoded element, so it holds objects, not raw bytes.
    qk_obj_t list = qk_obj_new_list(0, nullptr);
    for (size_t i = 0; i < self->len; i++) {
        qk_obj_list_append(list, qk_binary_get_val_array((char)self->typecode, self->items, i));
    }
    return list;
}
QK_DEFINE_CONST_FUN_OBJ_1(array_tolist_obj, array_tolist);

qk_obj_t array_tobytes(qk_obj_t self_in) {
    qk_obj_array_t *self = as_array(self_in);
    // Copies len × itemsize raw bytes in the array's own machine layout.
    return qk_obj_new_bytes((const byte *)self->items, self->len * qk_binary_get_size((char)self->typecode));
}
QK_DEFINE_CONST_FUN_OBJ_1(array_tobytes_obj, array_tobytes);

// typecode and itemsize; the methods come from the dictionary.
void array_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    // Only loads are handled; for a store or delete dest is left as it came.
    if (dest[0] != QK_OBJ_NULL) {
        return;
    }
    qk_obj_array_t *self = as_array(self_in);
    if (attr == QK_QSTR_typecode) {
        char tc = (char)self->typecode;
        // The typecode is turned into a new one-character str on each access.
        dest[0] = qk_obj_new_str(&tc, 1);
    } else if (attr == QK_QSTR_itemsize) {
        dest[0] = QK_OBJ_NEW_SMALL_INT(qk_binary_get_size((char)self->typecode));
    } else {
        // Any other name is marked as not handled here, so the lookup goes on to the methods in
        // array_locals_dict.
        dest[1] = QK_OBJ_SENTINEL;
    }
}

// Methods of array.array bound to the function objects defined above.
const qk_rom_map_elem_t array_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_append), QK_ROM_PTR(&array_append_obj)},
    {QK_ROM_QSTR(QK_QSTR_extend), QK_ROM_PTR(&array_extend_obj)},
    {QK_ROM_QSTR(QK_QSTR_count), QK_ROM_PTR(&array_count_obj)},
    {QK_ROM_QSTR(QK_QSTR_index), QK_ROM_PTR(&array_index_obj)},
    {QK_ROM_QSTR(QK_QSTR_insert), QK_ROM_PTR(&array_insert_obj)},
    {QK_ROM_QSTR(QK_QSTR_pop), QK_ROM_PTR(&array_pop_obj)},
    {QK_ROM_QSTR(QK_QSTR_remove), QK_ROM_PTR(&array_remove_obj)},
    {QK_ROM_QSTR(QK_QSTR_reverse), QK_ROM_PTR(&array_reverse_obj)},
    {QK_ROM_QSTR(QK_QSTR_tobytes), QK_ROM_PTR(&array_tobytes_obj)},
    {QK_ROM_QSTR(QK_QSTR_tolist), QK_ROM_PTR(&array_tolist_obj)},
};
QK_DEFINE_CONST_DICT(array_locals_dict, array_locals_dict_table);

} // namespace

// Operators, subscripting, iteration and the buffer come from the code shared with bytearray;
// construction, printing and attributes are this file's.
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

// The module exposes only its __name__ and the array type.
const qk_rom_map_elem_t array_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_array)},
    {QK_ROM_QSTR(QK_QSTR_array), QK_ROM_PTR(&qk_type_array)},
};
QK_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_array, array_module_globals);
