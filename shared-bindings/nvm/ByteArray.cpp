// nvm.ByteArray: length, truth, and item and step-1 slice access over the non-volatile bytes.
#include "shared-bindings/nvm/ByteArray.h"

#include "py/argcheck.h"
#include "py/objarray.h"
#include "py/objslice.h"
#include "py/runtime.h"

namespace {

qk_obj_t nvm_bytearray_unary_op(qk_unary_op_t op, qk_obj_t self_in) {
    const nvm_bytearray_obj_t *self = (const nvm_bytearray_obj_t *)QK_OBJ_TO_PTR(self_in);
    // The length is asked of the hardware layer on every call.
    uint32_t len = common_hal_nvm_bytearray_get_length(self);
    switch (op) {
        case QK_UNARY_OP_BOOL:
            // The object is true when the length is nonzero.
            return qk_obj_new_bool(len != 0);
        case QK_UNARY_OP_LEN:
            return QK_OBJ_NEW_SMALL_INT(len);
        default:
            // For any other operator, QK_OBJ_NULL hands the decision back to the runtime.
            return QK_OBJ_NULL;
    }
}

// Only these four buffer types are accepted on the right of a slice store; for example, a list of
// ints is rejected even if every item fits in a byte.
bool is_byte_source(qk_obj_t value) {
    return qk_obj_is_type(value, &qk_type_bytes) || qk_obj_is_type(value, &qk_type_bytearray) ||
        qk_obj_is_type(value, &qk_type_memoryview) || qk_obj_is_type(value, &qk_type_array);
}

void store_slice(const nvm_bytearray_obj_t *self, uint32_t len, qk_obj_t index, qk_obj_t value) {
    qk_bound_slice_t s;
    // Slices with a step other than 1 are refused; the start and stop are bounded against len.
    if (!qk_seq_get_fast_slice_indexes(len, index, &s)) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    if (!is_byte_source(value)) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("array/bytes required on right side"));
    }
    qk_buffer_info_t src;
    qk_get_buffer_raise(value, &src, QK_BUFFER_READ);
    // The lengths must match exactly, because the region cannot grow or shrink. For example,
    // nvm[0:4] = b'abc' raises here.
    if (src.len != (size_t)(s.stop - s.start)) {
        qk_raise_ValueError(QK_ERROR_TEXT("Slice and value different lengths."));
    }
    // Items wider than one byte, such as those of array('H'), are refused even when the byte
    // counts would match.
    if (src.typecode != 'B' && src.typecode != 'b' && src.typecode != QK_BUFFER_TYPECODE_BYTES) {
        qk_raise_ValueError(QK_ERROR_TEXT("Array values should be single bytes."));
    }
    // A false return from the hardware layer becomes a RuntimeError; on success, src.len bytes are
    // written starting at s.start.
    if (!common_hal_nvm_bytearray_set_bytes(self, (uint32_t)s.start, (const uint8_t *)src.buf, (uint32_t)src.len)) {
        qk_raise_RuntimeError(QK_ERROR_TEXT("Unable to write to nvm."));
    }
}

qk_obj_t load_slice(const nvm_bytearray_obj_t *self, uint32_t len, qk_obj_t index) {
    qk_bound_slice_t s;
    if (!qk_seq_get_fast_slice_indexes(len, index, &s)) {
        qk_raise_NotImplementedError(QK_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    // An empty slice gives n = 0 and returns an empty bytearray.
    uint32_t n = (uint32_t)(s.stop - s.start);
    qk_obj_t result = qk_obj_new_bytearray(n, nullptr);
    qk_buffer_info_t dest;
    // The new bytearray is filled in place through its buffer rather than copied from a temporary.
    qk_get_buffer_raise(result, &dest, QK_BUFFER_WRITE);
    common_hal_nvm_bytearray_get_bytes(self, (uint32_t)s.start, n, (uint8_t *)dest.buf);
    return result;
}

// nvm[i], nvm[a:b]; nvm[i] = v, nvm[a:b] = buffer. Items cannot be deleted.
qk_obj_t nvm_bytearray_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    // A null value means deletion; returning QK_OBJ_NULL leaves it unsupported.
    if (value == QK_OBJ_NULL) {
        return QK_OBJ_NULL;
    }
    const nvm_bytearray_obj_t *self = (const nvm_bytearray_obj_t *)QK_OBJ_TO_PTR(self_in);
    uint32_t len = common_hal_nvm_bytearray_get_length(self);
    if (qk_obj_is_slice(index)) {
        // QK_OBJ_SENTINEL marks a load, and any other value is a store.
        if (value == QK_OBJ_SENTINEL) {
            return load_slice(self, len, index);
        }
        store_slice(self, len, index, value);
        return qk_const_none;
    }
    // The index is turned into a position within len before any read or write.
    size_t i = qk_get_index(self->base.type, len, index, false);
    if (value == QK_OBJ_SENTINEL) {
        uint8_t byte;
        common_hal_nvm_bytearray_get_bytes(self, (uint32_t)i, 1, &byte);
        return QK_OBJ_NEW_SMALL_INT(byte);
    }
    // A single-item store takes an int from 0 to 255, so nvm[0] = 256 raises before the hardware
    // layer is called.
    uint8_t byte = (uint8_t)qk_arg_validate_int_range(qk_obj_get_int(value), 0, 255, QK_QSTR_bytes);
    if (!common_hal_nvm_bytearray_set_bytes(self, (uint32_t)i, &byte, 1)) {
        qk_raise_RuntimeError(QK_ERROR_TEXT("Unable to write to nvm."));
    }
    return qk_const_none;
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(nvm_bytearray_type, QK_QSTR_ByteArray, 0,
    unary_op, nvm_bytearray_unary_op,
    subscr, nvm_bytearray_subscr);
