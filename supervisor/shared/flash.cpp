// The drive's flash as 512-byte blocks, with a write cache of one erase page.
//
// Theory of operation. Flash is erased a page at a time (4 KiB here) but written in blocks. A
// write to a block that is still erased goes straight to flash. Any other write makes the
// block's page the current page: its new blocks are gathered in a RAM cache (one 512-byte buffer
// per block, from the port heap), and a flush reads in the blocks not yet cached, erases the page
// once and writes back every block that is not all erased. Without memory for the RAM cache the
// last page of the area, the scratch page, holds the current page's new blocks instead, and a
// flush copies the page's untouched blocks next to them, erases the page and copies everything
// back. `row_flags` say, per block of the current page, whether its content is cached (in RAM or
// in the scratch page), written since the last flush, and entirely erased.
//
// Rewriting a page is made atomic with a journal, so that the board stopping at any moment (the
// process killed, the power cut) loses at most the writes not yet flushed and never leaves a
// page half rewritten. The new content first goes to the scratch page; then the journal page
// (the one before it) records the target page and a checksum of that content; only then is the
// target erased and written, after which the record is marked done by programming its last word
// (no erase needed). Bring-up finds a record not marked done and copies the scratch page to its
// target again. The two pages at the end of the area are therefore not part of the drive.
//
// All state is guarded by one mutex; the cache never raises and never runs Python code.
#include "supervisor/flash.h"

#include <pthread.h>
#include <stddef.h>
#include <string.h>

#include "ports/zephyr-lk/os/flash.h"
#include "ports/zephyr-lk/os/printk.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t BLOCK = 512;
constexpr uint8_t ROW_CACHED = 0x1, ROW_DIRTY = 0x2, ROW_ERASED = 0x4;

// The journal record, at the start of the journal page.
struct journal_t {
    uint32_t magic;
    uint32_t target; // address of the page being rewritten
    uint32_t crc;    // of the new content in the scratch page
    uint32_t done;   // erased while the rewrite may be incomplete; 0 once it is complete
};
constexpr uint32_t JOURNAL_MAGIC = 0x314A4B4C; // "LKJ1"

const flash_area *filesystem_area;
uint8_t erase_value;
uint32_t page_size, blocks_per_page, page_mask, scratch_page_address, journal_page_address, filesystem_size;
int64_t current_page_address = -1;
uint8_t *row_flags;
uint8_t **flash_cache_table;
pthread_mutex_t cache_mutex = PTHREAD_MUTEX_INITIALIZER;
bool filesystem_dirty;
uint32_t erase_count;

void print_flash_error(const char *what, int err, uint32_t address, uint32_t length) {
    printk("%s: %d\n", what, err);
    printk("  address %x length %d\n", (unsigned)address, (int)length);
}

bool flash_read(uint32_t address, void *dst, uint32_t length) {
    int err = flash_area_read(filesystem_area, address, dst, length);
    if (err) {
        print_flash_error("flash read failed", err, address, length);
    }
    return err == 0;
}

bool flash_write(uint32_t address, const void *src, uint32_t length) {
    int err = flash_area_write(filesystem_area, address, src, length);
    if (err) {
        print_flash_error("flash write failed", err, address, length);
    }
    return err == 0;
}

bool flash_erase(uint32_t address) {
    if (address < filesystem_size) {
        erase_count++;
    }
    int err = flash_area_erase(filesystem_area, address, page_size);
    if (err) {
        printk("Erase of %d failed: %d\n", (int)address, err);
    }
    return err == 0;
}

bool all_erased(const uint8_t *data, uint32_t length) {
    for (uint32_t i = 0; i < length; i++) {
        if (data[i] != erase_value) {
            return false;
        }
    }
    return true;
}

// Whether the block at `address` on flash is entirely erased; a failed read counts as not.
bool block_erased(uint32_t address) {
    uint8_t buf[BLOCK];
    if (!flash_read(address, buf, 4) || !all_erased(buf, 4)) {
        return false;
    }
    return flash_read(address, buf, BLOCK) && all_erased(buf, BLOCK);
}

uint32_t crc32_update(uint32_t crc, const uint8_t *data, uint32_t length) {
    crc = ~crc;
    for (uint32_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++) {
            crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

// Checksum of the scratch page; false when it cannot be read.
bool scratch_crc(uint32_t *crc) {
    uint8_t buf[BLOCK];
    *crc = 0;
    for (uint32_t i = 0; i < blocks_per_page; i++) {
        if (!flash_read(scratch_page_address + i * BLOCK, buf, BLOCK)) {
            return false;
        }
        *crc = crc32_update(*crc, buf, BLOCK);
    }
    return true;
}

// Copies the scratch page over page `page` (whose content it holds) and marks the journal
// record done.
bool copy_scratch_to(uint32_t page) {
    uint8_t buf[BLOCK];
    if (!flash_erase(page)) {
        return false;
    }
    for (uint32_t i = 0; i < blocks_per_page; i++) {
        if (!flash_read(scratch_page_address + i * BLOCK, buf, BLOCK)) {
            return false;
        }
        if (!all_erased(buf, BLOCK) && !flash_write(page + i * BLOCK, buf, BLOCK)) {
            return false;
        }
    }
    uint32_t done = 0;
    return flash_write(journal_page_address + offsetof(journal_t, done), &done, sizeof(done));
}

// Rewrites page `page` from the complete new content in the scratch page, through the journal.
bool commit_scratch(uint32_t page) {
    journal_t j = {JOURNAL_MAGIC, page, 0, 0xFFFFFFFF};
    if (!scratch_crc(&j.crc) || !flash_erase(journal_page_address)) {
        return false;
    }
    uint8_t header[BLOCK];
    memset(header, erase_value, sizeof(header));
    memcpy(header, &j, sizeof(j));
    if (!flash_write(journal_page_address, header, BLOCK)) {
        return false;
    }
    return copy_scratch_to(page);
}

// At bring-up: completes a rewrite that was interrupted after its journal record was written.
void recover_journal() {
    journal_t j;
    if (!flash_read(journal_page_address, &j, sizeof(j)) || j.magic != JOURNAL_MAGIC || j.done != 0xFFFFFFFF ||
        j.target % page_size != 0 || j.target >= filesystem_size) {
        return;
    }
    uint32_t crc;
    if (scratch_crc(&crc) && crc == j.crc) {
        printk("flash: completing the interrupted rewrite of page %x\n", (unsigned)j.target);
        copy_scratch_to(j.target);
    }
}

void free_ram_cache() {
    if (flash_cache_table) {
        for (uint32_t i = 0; i < blocks_per_page; i++) {
            port_free(flash_cache_table[i]);
        }
        port_free(flash_cache_table);
        flash_cache_table = nullptr;
    }
}

bool allocate_ram_cache() {
    flash_cache_table = (uint8_t **)port_malloc_zero(blocks_per_page * sizeof(uint8_t *), false);
    if (!flash_cache_table) {
        printk("Unable to allocate ram cache table\n");
        return false;
    }
    for (uint32_t i = 0; i < blocks_per_page; i++) {
        flash_cache_table[i] = (uint8_t *)port_malloc(BLOCK, false);
        if (!flash_cache_table[i]) {
            printk("Unable to allocate ram cache pages\n");
            free_ram_cache();
            return false;
        }
    }
    return true;
}

void forget_current_page() {
    current_page_address = -1;
    memset(row_flags, 0, blocks_per_page);
}

// Writes the current page back to flash. Caller holds the mutex.
void flush_keep_cache(bool keep_cache) {
    if (current_page_address < 0) {
        return;
    }
    uint32_t page = (uint32_t)current_page_address;
    if (flash_cache_table) {
        bool dirty = false;
        for (uint32_t i = 0; i < blocks_per_page; i++) {
            dirty = dirty || (row_flags[i] & ROW_DIRTY);
        }
        if (dirty) {
            for (uint32_t i = 0; i < blocks_per_page; i++) {
                if (!(row_flags[i] & ROW_CACHED)) {
                    if (!flash_read(page + i * BLOCK, flash_cache_table[i], BLOCK)) {
                        return; // nothing erased yet: the flash still holds the old page
                    }
                    row_flags[i] = ROW_CACHED | (all_erased(flash_cache_table[i], BLOCK) ? ROW_ERASED : 0);
                }
            }
            bool ok = flash_erase(scratch_page_address);
            for (uint32_t i = 0; i < blocks_per_page && ok; i++) {
                if (!(row_flags[i] & ROW_ERASED)) {
                    ok = flash_write(scratch_page_address + i * BLOCK, flash_cache_table[i], BLOCK);
                }
            }
            if (!ok || !commit_scratch(page)) {
                return; // the page keeps its old content; the cache still holds the new
            }
            for (uint32_t i = 0; i < blocks_per_page; i++) {
                row_flags[i] &= (uint8_t)~ROW_DIRTY;
            }
        }
        if (!keep_cache) {
            free_ram_cache();
            forget_current_page();
        }
        return;
    }
    // The scratch page holds the new blocks: add the untouched ones, then copy it all back.
    uint8_t buf[BLOCK];
    bool ok = true;
    for (uint32_t i = 0; i < blocks_per_page && ok; i++) {
        if (!(row_flags[i] & ROW_DIRTY)) {
            ok = flash_read(page + i * BLOCK, buf, BLOCK) && flash_write(scratch_page_address + i * BLOCK, buf, BLOCK);
        }
    }
    memset(row_flags, ROW_CACHED, blocks_per_page);
    if (!ok || !commit_scratch(page)) {
        return;
    }
    forget_current_page();
}

// Makes page `page` the current page. Caller holds the mutex.
bool start_page(uint32_t page) {
    if (!flash_cache_table) {
        allocate_ram_cache();
    }
    if (!flash_cache_table && !flash_erase(scratch_page_address)) {
        return false;
    }
    current_page_address = page;
    memset(row_flags, 0, blocks_per_page);
    return true;
}

bool write_block(const uint8_t *src, uint32_t block) {
    uint32_t address = block * BLOCK, page = address & page_mask, i = block % blocks_per_page;
    bool current = current_page_address == (int64_t)page;
    bool fast = current && (flash_cache_table || !(row_flags[i] & ROW_DIRTY));
    if (!fast) {
        if (block_erased(address)) {
            if (!current || !(row_flags[i] & ROW_CACHED)) {
                return flash_write(address, src, BLOCK); // an erased block needs no erase
            }
            flush_keep_cache(true); // erased on flash but shadowed by the cache
        } else if (current_page_address >= 0) {
            flush_keep_cache(true);
        }
        if (!start_page(page)) {
            return false;
        }
    }
    row_flags[i] = ROW_CACHED | ROW_DIRTY;
    if (flash_cache_table) {
        memcpy(flash_cache_table[i], src, BLOCK);
        return true;
    }
    return flash_write(scratch_page_address + i * BLOCK, src, BLOCK);
}

} // namespace

void supervisor_flash_init(void) {
    if (filesystem_area) {
        return;
    }
    const flash_area *area = nullptr;
    int err = flash_area_open(FLASH_AREA_STORAGE, &area);
    if (err != 0 || !area) {
        printk(err ? "Unable to open CANOPY flash area: %d\n" : "no flash found for filesystem\n", err);
        return;
    }
    erase_value = flash_area_erased_val(area);
    page_size = FLASH_PAGE_SIZE > BLOCK ? (uint32_t)FLASH_PAGE_SIZE : BLOCK;
    blocks_per_page = page_size / BLOCK;
    page_mask = (uint32_t)-page_size;
    printk("  erase page size %d\n", (int)page_size);
    printk("  blocks per page %d\n", (int)blocks_per_page);
    size_t pages = area->fa_size / page_size;
    if (pages <= 2) {
        printk("Filesystem area too small (%zu pages)\n", pages);
        return;
    }
    free_ram_cache();
    port_free(row_flags);
    row_flags = (uint8_t *)port_malloc(blocks_per_page, false);
    if (!row_flags) {
        printk("Unable to allocate row flags (%d bytes)\n", (int)blocks_per_page);
        return;
    }
    filesystem_area = area;
    forget_current_page();
    scratch_page_address = (uint32_t)((pages - 1) * page_size);
    journal_page_address = (uint32_t)((pages - 2) * page_size);
    filesystem_size = (uint32_t)(page_size * (pages - 2));
    recover_journal();
}

uint32_t supervisor_flash_get_block_size(void) {
    return BLOCK;
}

uint32_t supervisor_flash_get_block_count(void) {
    return filesystem_area ? filesystem_size / BLOCK : 0;
}

int supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    pthread_mutex_lock(&cache_mutex);
    int result = 0;
    for (uint32_t n = 0; n < count && result == 0; n++, block++, dest += BLOCK) {
        uint32_t address = block * BLOCK, i = block % (blocks_per_page ? blocks_per_page : 1);
        bool ok;
        if (block >= supervisor_flash_get_block_count()) {
            ok = false;
        } else if (current_page_address == (int64_t)(address & page_mask) && (row_flags[i] & ROW_CACHED)) {
            ok = flash_cache_table ? (memcpy(dest, flash_cache_table[i], BLOCK), true)
                                   : flash_read(scratch_page_address + i * BLOCK, dest, BLOCK);
        } else {
            ok = flash_read(address, dest, BLOCK);
        }
        if (!ok) {
            printk("error reading block %04d\n", (int)block);
            result = 1;
        }
    }
    pthread_mutex_unlock(&cache_mutex);
    return result;
}

int supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    pthread_mutex_lock(&cache_mutex);
    int result = 0;
    for (uint32_t n = 0; n < count && result == 0; n++, block++, src += BLOCK) {
        if (block >= supervisor_flash_get_block_count() || !write_block(src, block)) {
            printk("error writing block %04d\n", (int)block);
            result = 1;
        }
    }
    pthread_mutex_unlock(&cache_mutex);
    return result;
}

void port_internal_flash_flush(void) {
    pthread_mutex_lock(&cache_mutex);
    if (filesystem_area) {
        flush_keep_cache(true);
    }
    pthread_mutex_unlock(&cache_mutex);
}

void supervisor_flash_release_cache(void) {
    pthread_mutex_lock(&cache_mutex);
    if (filesystem_area) {
        flush_keep_cache(false);
    }
    pthread_mutex_unlock(&cache_mutex);
}

void supervisor_flash_mark_dirty(void) {
    if (!filesystem_dirty) {
        filesystem_dirty = true;
        supervisor_enable_tick();
    }
}

void supervisor_flash_flush(void) {
    if (filesystem_dirty) {
        filesystem_dirty = false;
        supervisor_disable_tick();
    }
    port_internal_flash_flush();
}

void supervisor_flash_deinit(void) {
    supervisor_flash_flush();
    supervisor_flash_release_cache();
    pthread_mutex_lock(&cache_mutex);
    port_free(row_flags);
    row_flags = nullptr;
    filesystem_area = nullptr;
    current_page_address = -1;
    pthread_mutex_unlock(&cache_mutex);
}

uint32_t supervisor_flash_erase_count(void) {
    return erase_count;
}

// --- The block device with its synthesised partition table --------------------------------------

static void partition_table(uint8_t *dest) {
    uint32_t count = supervisor_flash_get_block_count();
    memset(dest, 0, BLOCK);
    uint8_t *pte = dest + 446;
    uint8_t chs = count ? 0xFF : 0x00;
    pte[1] = pte[2] = pte[3] = chs;
    pte[4] = 0x06;
    pte[5] = pte[6] = pte[7] = chs;
    pte[8] = 1;
    memcpy(pte + 12, &count, 4); // little-endian host
    dest[510] = 0x55;
    dest[511] = 0xAA;
}

int flash_read_blocks(void *self, uint8_t *dest, uint32_t block, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        partition_table(dest);
        if (count == 1) {
            return 0;
        }
        return supervisor_flash_read_blocks(dest + BLOCK, 0, count - 1);
    }
    return supervisor_flash_read_blocks(dest, block - 1, count);
}

int flash_write_blocks(void *self, const uint8_t *src, uint32_t block, uint32_t count) {
    if (block == 0) {
        return count > 1 ? 1 : 0; // the partition table is fixed
    }
    int result = supervisor_flash_write_blocks(src, block - 1, count);
    supervisor_flash_mark_dirty();
    return result;
}

bool flash_ioctl(void *self, uint32_t cmd, uint32_t arg, uint32_t *out) {
    *out = 0;
    switch (cmd) {
        case 1:
            supervisor_flash_init();
            return true;
        case 2:
        case 3:
            supervisor_flash_flush();
            return true;
        case 4:
            *out = supervisor_flash_get_block_count() + 1;
            return true;
        case 5:
            *out = BLOCK;
            return true;
        default:
            return false;
    }
}
