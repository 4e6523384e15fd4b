// Machine values in typed arrays, named by the element type letters of the array module:
// b/B (8-bit), h/H (16-bit), i/I and l/L (32-bit), q/Q (64-bit) signed/unsigned integers, f (float)
// and d (double, read back as a single-precision float). Byte strings use 'B'.
#pragma once

#include "py/obj.h"

// Size in bytes of one element, 0 for an unknown type letter.
size_t qk_binary_get_size(char typecode);
// True when typecode names an element type.
static inline bool qk_binary_typecode_is_valid(char typecode) {
    return qk_binary_get_size(typecode) != 0;
}
// Element `index` of the array at p as an object. May allocate (64-bit values).
qk_obj_t qk_binary_get_val_array(char typecode, const void *p, size_t index);
// Stores val as element `index`: integers are truncated to the element's width, floats converted.
// TypeError when val is not a number of the element's kind.
void qk_binary_set_val_array(char typecode, void *p, size_t index, qk_obj_t val);
