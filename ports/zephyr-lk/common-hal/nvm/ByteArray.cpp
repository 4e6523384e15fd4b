// The non-volatile byte array over flash area 2: reads straight from flash, writes by
// read-modify-erase-write of every erase page a write touches.
//
// Erasing a page and writing it back is not atomic: a power cut in between would lose every byte of
// the page, not only the ones being written. So each page rewrite goes through a journal (area 3):
// the page's new contents go to the journal's first page, then a header naming the target page and
// the contents' CRC to its second page (the commit point); only then is the target rewritten, and
// the header erased. The first access after a start finds any committed header and redoes the
// rewrite, so a page is always either all old or all new.
#include "common-hal/nvm/ByteArray.h"

#include <string.h>
#include <zlib.h>

#include "ports/zephyr-lk/os/flash.h"
#include "ports/zephyr-lk/os/printk.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/nvm/ByteArray.h"

namespace {

constexpr uint32_t JOURNAL_MAGIC = 0x4e564d4a; // "NVMJ"

// Stored at the start of the journal's second page.
struct journal_header {
    uint32_t magic;
    uint32_t page_start; // offset of the target page in the array
    uint32_t crc;        // CRC-32 of page_start and the journal's first page
};
static_assert(sizeof(journal_header) == 12, "journal header layout");

const flash_area *nvm_area = nullptr;
const flash_area *journal_area = nullptr;
size_t nvm_erase_size = 0;

uint32_t journal_crc(uint32_t page_start, const uint8_t *page) {
    uLong crc = crc32(0L, (const Bytef *)&page_start, sizeof(page_start));
    return (uint32_t)crc32(crc, page, (uInt)nvm_erase_size);
}

// Rewrites one page of the array with `page` through the journal. False on any flash failure.
bool rewrite_page(uint32_t page_start, const uint8_t *page) {
    journal_header header = {JOURNAL_MAGIC, page_start, journal_crc(page_start, page)};
    return flash_area_erase(journal_area, 0, 2 * nvm_erase_size) == 0 &&
        flash_area_write(journal_area, 0, page, nvm_erase_size) == 0 &&
        flash_area_write(journal_area, (off_t)nvm_erase_size, &header, sizeof(header)) == 0 &&
        flash_area_erase(nvm_area, page_start, nvm_erase_size) == 0 &&
        flash_area_write(nvm_area, page_start, page, nvm_erase_size) == 0 &&
        flash_area_erase(journal_area, (off_t)nvm_erase_size, nvm_erase_size) == 0;
}

// Finishes a page rewrite that a power cut interrupted after its commit point. A header that is
// missing, half erased or half written, or whose contents do not match, means the target page was
// never touched.
void replay_journal(void) {
    journal_header header;
    if (flash_area_read(journal_area, (off_t)nvm_erase_size, &header, sizeof(header)) != 0 ||
        header.magic != JOURNAL_MAGIC || header.page_start % nvm_erase_size != 0 ||
        header.page_start >= nvm_area->fa_size) {
        return;
    }
    uint8_t *page = (uint8_t *)gc_alloc(nvm_erase_size, GC_ALLOC_FLAG_NO_SCAN);
    if (page == nullptr) {
        return;
    }
    if (flash_area_read(journal_area, 0, page, nvm_erase_size) == 0 &&
        journal_crc(header.page_start, page) == header.crc) {
        if (flash_area_erase(nvm_area, header.page_start, nvm_erase_size) != 0 ||
            flash_area_write(nvm_area, header.page_start, page, nvm_erase_size) != 0 ||
            flash_area_erase(journal_area, (off_t)nvm_erase_size, nvm_erase_size) != 0) {
            printk("nvm: cannot finish an interrupted write at offset %u\n", (unsigned)header.page_start);
        }
    }
    gc_free(page);
}

bool ensure_nvm_open(void) {
    if (nvm_area != nullptr) {
        return true;
    }
    if (flash_area_open(FLASH_AREA_NVM, &nvm_area) != 0) {
        nvm_area = nullptr;
        return false;
    }
    if (flash_area_open(FLASH_AREA_NVM_JOURNAL, &journal_area) != 0) {
        journal_area = nullptr;
    }
    // The simulated flash has one page size throughout.
    nvm_erase_size = FLASH_PAGE_SIZE;
    if (journal_area != nullptr) {
        replay_journal();
    }
    return true;
}

} // namespace

void common_hal_nvm_bytearray_close(void) {
    nvm_area = nullptr;
    journal_area = nullptr;
}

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
        // Rewriting a page with what it already holds would only wear the flash.
        if (ok && memcmp(page + offset, values, n) != 0) {
            memcpy(page + offset, values, n);
            ok = journal_area != nullptr && rewrite_page(page_start, page);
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
