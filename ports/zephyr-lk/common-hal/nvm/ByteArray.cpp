// The non-volatile byte array over flash area 2: reads straight from flash, writes by
// read-modify-erase-write of every erase page a write touches.
#include "common-hal/nvm/ByteArray.h"

#include <string.h>

#include "ports/zephyr-lk/os/flash.h"
#include "ports/zephyr-lk/os/printk.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/nvm/ByteArray.h"

namespace {

const flash_area *nvm_area = nullptr;
size_t nvm_erase_size = 0;

bool ensure_nvm_open(void) {
    if (nvm_area != nullptr) {
        return true;
    }
    if (flash_area_open(FLASH_AREA_NVM, &nvm_area) != 0) {
        nvm_area = nullptr;
        return false;
    }
    // The simulated flash has one page size throughout.
    nvm_erase_size = FLASH_PAGE_SIZE;
    return true;
}

} // namespace

const nvm_bytearray_obj_t common_hal_mcu_nvm_obj = {{&nvm_bytearray_type}};

uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *self) {
    (void)self;
    return ensure_nvm_open() ? (uint32_t)nvm_area->fa_size : 0;
}

void common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index, uint32_t len,
    uint8_t *values) {
    (void)self;
    if (!ensure_nvm_open() || flash_area_read(nvm_area, start_index, values, len) != 0) {
        // An unreadable area reads as erased flash.
        memset(values, FLASH_ERASE_VALUE, len);
    }
}

bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index, const uint8_t *values,
    uint32_t len) {
    (void)self;
    if (!ensure_nvm_open()) {
        return false;
    }
    while (len > 0) {
        uint8_t *page = (uint8_t *)gc_alloc(nvm_erase_size, GC_ALLOC_FLAG_NO_SCAN);
        if (page == nullptr) {
            qk_raise_MemoryError();
        }
        uint32_t page_start = start_index - start_index % (uint32_t)nvm_erase_size;
        uint32_t offset = start_index - page_start;
        uint32_t n = (uint32_t)nvm_erase_size - offset;
        if (n > len) {
            n = len;
        }
        bool ok = flash_area_read(nvm_area, page_start, page, nvm_erase_size) == 0;
        if (ok) {
            memcpy(page + offset, values, n);
            ok = flash_area_erase(nvm_area, page_start, nvm_erase_size) == 0 &&
                 flash_area_write(nvm_area, page_start, page, nvm_erase_size) == 0;
        }
        gc_free(page);
        if (!ok) {
            printk("nvm: flash access failed at offset %u\n", (unsigned)page_start);
            return false;
        }
        start_index += n;
        values += n;
        len -= n;
    }
    return true;
}
