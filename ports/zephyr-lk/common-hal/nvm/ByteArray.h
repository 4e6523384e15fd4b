// The hardware layer of the non-volatile byte array: flash area 2 of the board's flash, read and
// written a whole erase page at a time.
#pragma once

#include <stdint.h>

#include "py/obj.h"

typedef struct _nvm_bytearray_obj_t {
    qk_obj_base_t base;
} nvm_bytearray_obj_t;

// The one array, microcontroller.nvm.
extern const nvm_bytearray_obj_t common_hal_mcu_nvm_obj;

// The area's size in bytes; 0 when the area cannot be opened.
uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *self);
// Copies len bytes from start; the caller keeps the range inside the array.
void common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index, uint32_t len,
                                        uint8_t *values);
// Writes len bytes at start, rewriting each erase page touched through the journal, so that a power
// cut leaves each page all old or all new; false when a read, erase or write
// of the flash fails (pages done before keep their new contents). May allocate a page-sized
// buffer on the collected heap and so raise MemoryError.
bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index, const uint8_t *values,
                                        uint32_t len);
// Forgets the opened areas, so that the next access opens them again and finishes a rewrite a
// power cut interrupted, as the first access after a start does.
void common_hal_nvm_bytearray_close(void);
