// The drive's flash as 512-byte blocks, with a RAM write cache whose blocks are made durable
// together, through a journal, at each flush.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Sets up the flash geometry from flash area 0 and finishes a flush that a power cut interrupted;
// a second call does nothing while the area is open. Without a usable area the block count is 0
// and every block operation fails.
void supervisor_flash_init(void);
uint32_t supervisor_flash_get_block_size(void);  // 512
uint32_t supervisor_flash_get_block_count(void); // blocks available to the file system
// (all pages of the area but the last two, which hold the write journal and the scratch page)
// Return 0 on success, 1 when a block is out of range or the flash fails. Caller need not hold
// any lock; the cache has its own.
int supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
int supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// Commits the cached blocks, keeping the RAM cache.
void port_internal_flash_flush(void);
// Commits the cached blocks and gives the RAM cache back to the port heap.
void supervisor_flash_release_cache(void);
// Dirty tracking: the periodic tick runs while the cache holds unwritten data.
void supervisor_flash_mark_dirty(void);
void supervisor_flash_flush(void);

// Writes back and frees the cache and forgets the area, so that the next supervisor_flash_init
// starts afresh (a new flash image in tests).
void supervisor_flash_deinit(void);

// Erases of the drive's own pages so far (the journal and scratch pages not counted).
uint32_t supervisor_flash_erase_count(void);

// The block device the FAT volume sees: one synthesised partition-table block in front of the
// flash blocks. `self` is the mount's block-device record (unused here).
int flash_read_blocks(void *self, uint8_t *dest, uint32_t block, uint32_t count);
int flash_write_blocks(void *self, const uint8_t *src, uint32_t block, uint32_t count);
// The block-device control requests (QK_BLOCKDEV_IOCTL_*: initialise, deinitialise, sync, block
// count, block size); false for any other. `out` is cleared first.
bool flash_ioctl(void *self, uint32_t cmd, uint32_t arg, uint32_t *out);
