// The drive's flash as 512-byte blocks, with a write cache that commits its changes atomically.
//
// Theory of operation. Flash is erased a page at a time (4 KiB here) but written in blocks. A
// write to a block that is still erased, and not already waiting in the cache, goes straight to
// flash: such a block holds nothing, so nothing is lost if the board stops before the rest of the
// change is written. Every other written block waits in the cache (up to JOURNAL_SLOTS blocks, in
// port-heap buffers) until the next flush, which makes all of them durable at once:
//
//   1. The journal page (the page before the last) is erased and receives the blocks' new
//      contents, then its header: the block numbers and a checksum of everything. Once the header
//      is written the change is committed.
//   2. Each page holding cached blocks is then rewritten: its new content is built in the scratch
//      page (the last page), a "staged" mark is programmed in the header, the page is erased and
//      copied back from the scratch page, and a "done" mark is programmed. A last mark closes the
//      journal. Marks only turn erased words to zero, so they need no erase.
//
// Bring-up finds a journal that is committed but not closed and finishes it from the marks: a
// staged page is copied from the scratch page, any other page not done is rebuilt from flash and
// the journal. Whatever moment the board stops at, the drive therefore holds either all the blocks
// of a flush or none of them. The FAT library flushes at the end of each of its operations (and
// first, before an operation that changes directories), so each operation lands whole or not at
// all, with one exception: writes larger than the cache commit as they go, in the order made.
// Without memory for the cache, each write commits on its own.
//
// All state is guarded by one mutex; the cache never raises and never runs Python code.
#include "supervisor/flash.h"

#include <pthread.h>
#include <stddef.h>
#include <string.h>

#include "extmod/vfs_fat.h"
#include "lib/fat/fat.h"
#include "ports/zephyr-lk/os/flash.h"
#include "ports/zephyr-lk/os/printk.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t BLOCK = 512;
constexpr uint32_t JOURNAL_SLOTS = 7; // the journal page's blocks after its header
constexpr uint32_t MARK_CLEAR = 0xFFFFFFFF, MARK_SET = 0;

// The journal header, block 0 of the journal page; blocks 1.. hold the new contents in order.
// The marks are written as erased words with the header and programmed to zero one by one.
struct journal_t {
    uint32_t magic;
    uint32_t count;                 // blocks in the journal
    uint32_t blocks[JOURNAL_SLOTS]; // their block numbers, in order
    uint32_t crc;                   // of the fields above and the blocks' contents
    uint32_t staged[JOURNAL_SLOTS]; // per page (by first appearance): the scratch page holds it
    uint32_t done[JOURNAL_SLOTS];   // per page: rewritten
    uint32_t closed;                // every page rewritten
};
static_assert(sizeof(journal_t) <= BLOCK, "the journal header fits in one block");
constexpr uint32_t JOURNAL_MAGIC = 0x324A4B4C;     // "LKJ2"
constexpr uint32_t OLD_JOURNAL_MAGIC = 0x314A4B4C; // "LKJ1": one page, already in the scratch page

const flash_area *filesystem_area;
uint8_t erase_value;
uint32_t page_size, blocks_per_page, page_mask, scratch_page_address, journal_page_address, filesystem_size;
pthread_mutex_t cache_mutex = PTHREAD_MUTEX_INITIALIZER;
bool filesystem_dirty;
uint32_t erase_count;

// The cache: `cached_count` blocks, their numbers in `cached_block` and contents in `cache_data`
// (JOURNAL_SLOTS blocks from the port heap, or null while there is no cache).
uint32_t cached_block[JOURNAL_SLOTS];
uint32_t cached_count;
uint8_t *cache_data;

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

// Checksum of `length` bytes of flash from `address`; false when they cannot be read.
bool flash_crc(uint32_t address, uint32_t length, uint32_t *crc) {
    uint8_t buf[BLOCK];
    for (uint32_t at = 0; at < length; at += BLOCK) {
        if (!flash_read(address + at, buf, BLOCK)) {
            return false;
        }
        *crc = crc32_update(*crc, buf, BLOCK);
    }
    return true;
}

bool program_mark(const uint32_t *field, const journal_t *j) {
    uint32_t zero = MARK_SET;
    uint32_t offset = (uint32_t)((const uint8_t *)field - (const uint8_t *)j);
    return flash_write(journal_page_address + offset, &zero, sizeof(zero));
}

// Erases page `page` and writes it back from the scratch page.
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
    return true;
}

// The journal slot holding block `block`, or -1.
int journal_slot(const journal_t *j, uint32_t block) {
    for (uint32_t s = 0; s < j->count; s++) {
        if (j->blocks[s] == block) {
            return (int)s;
        }
    }
    return -1;
}

// Gives page `page` the new contents of its blocks in the journal. Each step can be repeated after
// a stop at any point: the marks say which steps are behind it.
bool apply_page(const journal_t *j, uint32_t slot, uint32_t page) {
    if (j->done[slot] == MARK_SET) {
        return true;
    }
    uint8_t buf[BLOCK];
    if (j->staged[slot] != MARK_SET) {
        // The whole page is built in the scratch page first.
        if (!flash_erase(scratch_page_address)) {
            return false;
        }
        for (uint32_t i = 0; i < blocks_per_page; i++) {
            int s = journal_slot(j, page / BLOCK + i);
            uint32_t from = s >= 0 ? journal_page_address + ((uint32_t)s + 1) * BLOCK : page + i * BLOCK;
            if (!flash_read(from, buf, BLOCK)) {
                return false;
            }
            if (!all_erased(buf, BLOCK) && !flash_write(scratch_page_address + i * BLOCK, buf, BLOCK)) {
                return false;
            }
        }
        if (!program_mark(&j->staged[slot], j)) {
            return false;
        }
    }
    return copy_scratch_to(page) && program_mark(&j->done[slot], j);
}

// Rewrites every page that the journal touches, in the order of their first block, and closes it.
bool apply_journal(const journal_t *j) {
    uint32_t slot = 0;
    for (uint32_t s = 0; s < j->count; s++) {
        uint32_t page = j->blocks[s] * BLOCK & page_mask;
        bool seen = false;
        for (uint32_t t = 0; t < s && !seen; t++) {
            seen = (j->blocks[t] * BLOCK & page_mask) == page;
        }
        if (!seen && !apply_page(j, slot++, page)) {
            return false;
        }
    }
    return program_mark(&j->closed, j);
}

// Commits `count` blocks (numbers in `blocks`, contents `data[s]` of 512 bytes each) through the
// journal.
bool commit(const uint32_t *blocks, const uint8_t *const *data, uint32_t count) {
    journal_t j;
    memset(&j, 0xFF, sizeof(j));
    j.magic = JOURNAL_MAGIC;
    j.count = count;
    memcpy(j.blocks, blocks, count * sizeof(uint32_t));
    j.crc = crc32_update(0, (const uint8_t *)&j, offsetof(journal_t, crc));
    if (!flash_erase(journal_page_address)) {
        return false;
    }
    for (uint32_t s = 0; s < count; s++) {
        j.crc = crc32_update(j.crc, data[s], BLOCK);
        if (!flash_write(journal_page_address + (s + 1) * BLOCK, data[s], BLOCK)) {
            return false;
        }
    }
    uint8_t header[BLOCK];
    memset(header, erase_value, sizeof(header));
    memcpy(header, &j, sizeof(j));
    return flash_write(journal_page_address, header, BLOCK) && apply_journal(&j);
}

// At bring-up: finishes a flush that was committed but stopped before its journal was closed.
void recover_journal() {
    journal_t j;
    if (!flash_read(journal_page_address, &j, sizeof(j))) {
        return;
    }
    if (j.magic == OLD_JOURNAL_MAGIC) {
        // The earlier one-page journal: target, checksum of the scratch page, done word.
        const uint32_t *old = (const uint32_t *)&j;
        uint32_t crc = 0;
        if (old[3] == MARK_CLEAR && old[1] % page_size == 0 && old[1] < filesystem_size &&
            flash_crc(scratch_page_address, page_size, &crc) && crc == old[2]) {
            printk("flash: completing the interrupted rewrite of page %x\n", (unsigned)old[1]);
            if (copy_scratch_to(old[1])) {
                program_mark(&old[3], &j);
            }
        }
        return;
    }
    if (j.magic != JOURNAL_MAGIC || j.closed != MARK_CLEAR || j.count == 0 || j.count > JOURNAL_SLOTS) {
        return;
    }
    for (uint32_t s = 0; s < j.count; s++) {
        if (j.blocks[s] >= filesystem_size / BLOCK) {
            return;
        }
    }
    uint32_t crc = crc32_update(0, (const uint8_t *)&j, offsetof(journal_t, crc));
    if (!flash_crc(journal_page_address + BLOCK, j.count * BLOCK, &crc) || crc != j.crc) {
        return; // stopped before the header was complete: nothing was changed yet
    }
    printk("flash: completing an interrupted flush of %d blocks\n", (int)j.count);
    apply_journal(&j);
}

void free_cache() {
    port_free(cache_data);
    cache_data = nullptr;
}

// Commits the cached blocks. Caller holds the mutex. On failure the blocks stay cached.
bool flush_cache() {
    if (cached_count == 0) {
        return true;
    }
    const uint8_t *data[JOURNAL_SLOTS];
    for (uint32_t s = 0; s < cached_count; s++) {
        data[s] = cache_data + s * BLOCK;
    }
    if (!commit(cached_block, data, cached_count)) {
        return false;
    }
    cached_count = 0;
    return true;
}

int cache_slot(uint32_t block) {
    for (uint32_t s = 0; s < cached_count; s++) {
        if (cached_block[s] == block) {
            return (int)s;
        }
    }
    return -1;
}

// Writes `count` blocks from `block`. Caller holds the mutex. A write is never split between two
// commits unless it alone holds more blocks than the cache.
bool write_run(const uint8_t *src, uint32_t block, uint32_t count) {
    if (!cache_data) {
        cache_data = (uint8_t *)port_malloc(JOURNAL_SLOTS * BLOCK, false);
        if (!cache_data) {
            printk("Unable to allocate ram cache pages\n");
        }
    }
    // Blocks that will need room in the cache.
    uint32_t needed = 0;
    for (uint32_t n = 0; n < count; n++) {
        needed += cache_slot(block + n) < 0 && !block_erased((block + n) * BLOCK);
    }
    if (cached_count + needed > JOURNAL_SLOTS && !flush_cache()) {
        return false;
    }
    for (uint32_t n = 0; n < count; n++, src += BLOCK) {
        uint32_t b = block + n;
        int s = cache_slot(b);
        if (s >= 0) {
            memcpy(cache_data + (uint32_t)s * BLOCK, src, BLOCK);
            continue;
        }
        if (block_erased(b * BLOCK)) {
            if (!flash_write(b * BLOCK, src, BLOCK)) {
                return false;
            }
            continue;
        }
        if (!cache_data) {
            // No memory for a cache: each block commits on its own.
            if (!commit(&b, &src, 1)) {
                return false;
            }
            continue;
        }
        if (cached_count == JOURNAL_SLOTS && !flush_cache()) {
            return false;
        }
        cached_block[cached_count] = b;
        memcpy(cache_data + cached_count * BLOCK, src, BLOCK);
        cached_count++;
    }
    return true;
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
    if (pages <= 2 || blocks_per_page <= JOURNAL_SLOTS) {
        printk("Filesystem area too small (%zu pages)\n", pages);
        return;
    }
    free_cache();
    cached_count = 0;
    filesystem_area = area;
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
        bool ok;
        int s = cache_slot(block);
        if (block >= supervisor_flash_get_block_count()) {
            ok = false;
        } else if (s >= 0) {
            memcpy(dest, cache_data + (uint32_t)s * BLOCK, BLOCK);
            ok = true;
        } else {
            ok = flash_read(block * BLOCK, dest, BLOCK);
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
    if (count > supervisor_flash_get_block_count() || block > supervisor_flash_get_block_count() - count) {
        printk("error writing block %04d\n", (int)(block + count - 1));
        result = 1;
    } else if (!write_run(src, block, count)) {
        printk("error writing block %04d\n", (int)block);
        result = 1;
    }
    pthread_mutex_unlock(&cache_mutex);
    return result;
}

void port_internal_flash_flush(void) {
    pthread_mutex_lock(&cache_mutex);
    if (filesystem_area) {
        flush_cache();
    }
    pthread_mutex_unlock(&cache_mutex);
}

void supervisor_flash_release_cache(void) {
    pthread_mutex_lock(&cache_mutex);
    if (filesystem_area && flush_cache()) {
        free_cache();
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
    free_cache();
    cached_count = 0;
    filesystem_area = nullptr;
    pthread_mutex_unlock(&cache_mutex);
}

uint32_t supervisor_flash_erase_count(void) {
    return erase_count;
}

// --- The block device with its synthesised partition table --------------------------------------

static void partition_table(uint8_t *dest) {
    uint32_t count = supervisor_flash_get_block_count();
    memset(dest, 0, BLOCK);
    uint8_t *pte = dest + FAT_MBR_TABLE;
    uint8_t chs = count ? 0xFF : 0x00; // no usable cylinder/head/sector address: sector numbers only
    pte[1] = pte[2] = pte[3] = chs;
    pte[FAT_PTE_TYPE] = FAT_PARTITION_TYPE_FAT16;
    pte[5] = pte[6] = pte[7] = chs;
    pte[FAT_PTE_START_LBA] = 1;
    memcpy(pte + FAT_PTE_SIZE_LBA, &count, 4); // little-endian host
    dest[FAT_BOOT_SIGNATURE] = FAT_BOOT_SIGNATURE_VALUE & 0xFF;
    dest[FAT_BOOT_SIGNATURE + 1] = FAT_BOOT_SIGNATURE_VALUE >> 8;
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
        case QK_BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            return true;
        case QK_BLOCKDEV_IOCTL_DEINIT:
        case QK_BLOCKDEV_IOCTL_SYNC:
            supervisor_flash_flush();
            return true;
        case QK_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = supervisor_flash_get_block_count() + 1;
            return true;
        case QK_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = BLOCK;
            return true;
        default:
            return false;
    }
}
