// Reading and writing machine values in typed arrays.
#include "py/binary.h"

#include <string.h>

#include "py/objint.h"
#include "py/runtime.h"

size_t qk_binary_get_size(char typecode) {
    switch (typecode) {
        case 'b':
        case 'B':
            return 1;
        case 'h':
        case 'H':
            return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            return 4;
        case 'q':
        case 'Q':
        case 'd':
            return 8;
        default:
            return 0;
    }
}

qk_obj_t qk_binary_get_val_array(char typecode, const void *p, size_t index) {
    // Elements are packed without padding, so element index starts at index times the element
    // size; for 'h' at index 3 that is byte 6. An unknown letter gives size 0 and falls to the
    // default below.
    const byte *b = (const byte *)p + index * qk_binary_get_size(typecode);
    switch (typecode) {
        case 'b':
            return QK_OBJ_NEW_SMALL_INT(*(const int8_t *)b);
        case 'B':
            return QK_OBJ_NEW_SMALL_INT(*b);
        case 'h': {
            int16_t v;
            // memcpy reads elements that may not be aligned, in the host's byte order.
            memcpy(&v, b, 2);
            return QK_OBJ_NEW_SMALL_INT(v);
        }
        case 'H': {
            uint16_t v;
            memcpy(&v, b, 2);
            return QK_OBJ_NEW_SMALL_INT(v);
        }
        case 'i':
        case 'l': {
            int32_t v;
            memcpy(&v, b, 4);
            // A 32-bit value may not fit a small int, so the general constructor picks the
            // representation.
            return qk_obj_new_int(v);
        }
        case 'I':
        case 'L': {
            uint32_t v;
            memcpy(&v, b, 4);
            return qk_obj_new_int_from_uint(v);
        }
        case 'q': {
            int64_t v;
            memcpy(&v, b, 8);
            // Values that fit a small int avoid allocating a long integer object.
            if (v >= QK_SMALL_INT_MIN && v <= QK_SMALL_INT_MAX) {
                return QK_OBJ_NEW_SMALL_INT((qk_int_t)v);
            }
            return qk_obj_new_int_from_ll(v);
        }
        case 'Q': {
            uint64_t v;
            memcpy(&v, b, 8);
            // Unsigned values only need the upper bound, which is widened to uint64_t for the
            // comparison.
            if (v <= (uint64_t)QK_SMALL_INT_MAX) {
                return QK_OBJ_NEW_SMALL_INT((qk_int_t)v);
            }
            return qk_obj_new_int_from_ull(v);
        }
        case 'f': {
            float v;
            memcpy(&v, b, 4);
            return qk_obj_new_float(v);
        }
        case 'd': {
            double v;
            memcpy(&v, b, 8);
            return qk_obj_new_float((qk_float_t)v);
        }
        default:
            // An unknown type letter reads as None.
            return qk_const_none;
    }
}

void qk_binary_set_val_array(char typecode, void *p, size_t index, qk_obj_t val) {
    size_t size = qk_binary_get_size(typecode);
    byte *b = (byte *)p + index * size;
    if (typecode == 'f' || typecode == 'd') {
        qk_float_t f = qk_obj_get_float(val);
        if (typecode == 'f') {
            memcpy(b, &f, 4);
        } else {
            // The float is widened to double so that 'd' elements hold the full 8-byte format.
            double d = f;
            memcpy(b, &d, 8);
        }
        return;
    }
    // 64-bit elements go through the integer-to-bytes conversion so that values wider than a
    // machine word keep all their bits. A bool is first turned into the small int 0 or 1.
    if (size == 8) {
        if (!qk_obj_is_int(val) && !qk_obj_is_bool(val)) {
            qk_obj_get_int(val); // raises the conversion TypeError
        }
        byte buf[8];
        qk_obj_int_to_bytes(qk_obj_is_bool(val) ? QK_OBJ_NEW_SMALL_INT(val == qk_const_true) : val, 8, buf, false,
                            typecode == 'q', false);
        memcpy(b, buf, 8);
        return;
    }
    // Narrower elements keep the low bits: storing 300 as 'B' gives 44, and storing -1 as 'H'
    // gives 65535.
    qk_uint_t v = (qk_uint_t)qk_obj_get_int_truncated(val);
    switch (size) {
        case 1:
            *b = (byte)v;
            break;
        case 2: {
            uint16_t v16 = (uint16_t)v;
            memcpy(b, &v16, 2);
            break;
        }
        default:
            // Only 4-byte elements reach this case.
            memcpy(b, &v, 4);
            break;
    }
}
