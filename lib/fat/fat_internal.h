// Internal interfaces shared by the FAT library's modules: on-disk layouts, the sector window,
// FAT entries and cluster chains, name conversion, and directory traversal.
#pragma once

#include "lib/fat/fat.h"

#include <string.h>

// --- Little-endian fields ---------------------------------------------------------------------

inline uint16_t ld16(const uint8_t *p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
inline uint32_t ld32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void st16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void st32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// --- Boot sector and partition table ----------------------------------------------------------

constexpr unsigned BS_JMP = 0, BS_OEM = 3, BPB_BYTS_PER_SEC = 11, BPB_SEC_PER_CLUS = 13, BPB_RSVD_SEC_CNT = 14,
                   BPB_NUM_FATS = 16, BPB_ROOT_ENT_CNT = 17, BPB_TOT_SEC16 = 19, BPB_MEDIA = 21, BPB_FAT_SZ16 = 22,
                   BPB_SEC_PER_TRK = 24, BPB_NUM_HEADS = 26, BPB_HIDD_SEC = 28, BPB_TOT_SEC32 = 32;
// Extended fields of FAT12/16 (at 36) and FAT32 (at 64) have the same shape.
constexpr unsigned BS_DRV_NUM = 0, BS_BOOT_SIG = 2, BS_VOL_ID = 3, BS_VOL_LAB = 7, BS_FIL_SYS_TYPE = 18;
constexpr unsigned BS_EXT16 = 36, BS_EXT32 = 64;
constexpr unsigned BS_FLAGS = 1; // in the extended fields: bit 0 set while the volume is dirty
constexpr unsigned BPB_FAT_SZ32 = 36, BPB_EXT_FLAGS = 40, BPB_FS_VER = 42, BPB_ROOT_CLUS = 44, BPB_FS_INFO = 48,
                   BPB_BK_BOOT_SEC = 50;
constexpr unsigned BS_SIGNATURE = FAT_BOOT_SIGNATURE;
constexpr unsigned MBR_TABLE = FAT_MBR_TABLE, PTE_SIZE = FAT_PTE_SIZE, PTE_TYPE = FAT_PTE_TYPE,
                   PTE_START_LBA = FAT_PTE_START_LBA, PTE_SIZE_LBA = FAT_PTE_SIZE_LBA;
constexpr unsigned FSI_LEAD_SIG = 0, FSI_STRUC_SIG = 484, FSI_FREE_COUNT = 488, FSI_NXT_FREE = 492, FSI_TRAIL_SIG = 508;

// --- Directory entries ------------------------------------------------------------------------

constexpr unsigned SZ_DIRE = 32;
constexpr unsigned DIR_NAME = 0, DIR_ATTR = 11, DIR_NTRES = 12, DIR_CRT_TIME_TENTH = 13, DIR_CRT_TIME = 14,
                   DIR_LST_ACC_DATE = 18, DIR_FST_CLUS_HI = 20, DIR_WRT_TIME = 22, DIR_FST_CLUS_LO = 26,
                   DIR_FILE_SIZE = 28;
constexpr unsigned LDIR_ORD = 0, LDIR_ATTR = 11, LDIR_TYPE = 12, LDIR_CHKSUM = 13, LDIR_FST_CLUS_LO = 26;
constexpr uint8_t AM_LFN = 0x0F; // attribute of a long-name entry
constexpr uint8_t AM_MASK = 0x3F;
constexpr uint8_t LLEF = 0x40;                // flag of the last (first stored) long-name entry
constexpr uint8_t DDEM = 0xE5;                // deleted entry
constexpr uint8_t RDDEM = 0x05;               // stored in place of a first name byte 0xE5
constexpr uint8_t NT_LBASE = 0x08;            // body of the short name is shown in lower case
constexpr uint8_t NT_LEXT = 0x10;             // extension likewise
constexpr uint32_t MAX_DIR_BYTES = 0x200000;  // 65536 entries
constexpr unsigned LFN_CHARS = 13;            // UTF-16 units per long-name entry
constexpr uint32_t FAT_NO_BLOCK = 0xFFFFFFFF; // blk_ofs of an item without long-name entries

// Name-status flags, kept in fn[NSFLAG] of a directory record.
constexpr unsigned NSFLAG = 11;
constexpr uint8_t NS_LOSS = 0x01;   // the short name is a lossy conversion: needs a numbered tail
constexpr uint8_t NS_LFN = 0x02;    // a long name must be stored
constexpr uint8_t NS_LAST = 0x04;   // last segment of the path
constexpr uint8_t NS_BODY = 0x08;   // body is all lower case (NT_LBASE)
constexpr uint8_t NS_EXT = 0x10;    // extension is all lower case (NT_LEXT)
constexpr uint8_t NS_DOT = 0x20;    // "." or ".."
constexpr uint8_t NS_NONAME = 0x80; // the path named the starting directory itself

// --- File flags (beyond the open mode bits) ---------------------------------------------------

constexpr uint8_t FF_MODIFIED = 0x40; // entry needs updating on sync
constexpr uint16_t FAT_LOCK_WRITER = 0x100;

// --- Volume and window (fat_volume.cpp) -------------------------------------------------------

constexpr uint32_t WIN_NONE = 0xFFFFFFFF;

fat_result_t fat_sync_window(fat_fs_t *fs);
fat_result_t fat_move_window(fat_fs_t *fs, uint32_t sect);
fat_result_t fat_sync_fs(fat_fs_t *fs); // window, free-space record, device sync
// Mounts on demand and, when `write` is set, refuses a write-protected device and marks the
// volume dirty (through the window) if it is marked clean.
fat_result_t fat_use_volume(fat_fs_t *fs, bool write);
// Starts a change that touches several sectors: as fat_use_volume(fs, true), then writes back and
// syncs whatever is pending, so that the device (which stores everything between two syncs at
// once) receives the change whole and on its own.
fat_result_t fat_begin_change(fat_fs_t *fs);
// Sets or clears the dirty mark through the window.
fat_result_t fat_set_dirty(fat_fs_t *fs, bool dirty);
// Checks that an open file or directory belongs to the volume's current mount.
fat_result_t fat_check_obj(const fat_obj_t *obj);
uint32_t fat_now(fat_fs_t *fs);
fat_result_t fat_disk_read(fat_fs_t *fs, uint8_t *buf, uint32_t sect, uint32_t count);
fat_result_t fat_disk_write(fat_fs_t *fs, const uint8_t *buf, uint32_t sect, uint32_t count);
bool fat_is_vbr(const uint8_t *sec);

// --- FAT entries and cluster chains (fat_table.cpp) -------------------------------------------

// fat_get returns FAT_EOC at the end of a chain, 0 for a free cluster, FAT_BAD_VALUE for a
// number out of range or a value that is neither a cluster nor an end mark, FAT_DISK_FAIL when
// the device failed.
constexpr uint32_t FAT_EOC = 0x0FFFFFFF;
constexpr uint32_t FAT_BAD_VALUE = 1;
constexpr uint32_t FAT_DISK_FAIL = 0xFFFFFFFF;

inline bool fat_valid_clust(const fat_fs_t *fs, uint32_t c) {
    return c >= 2 && c < fs->n_fatent;
}
inline uint32_t fat_clust2sect(const fat_fs_t *fs, uint32_t c) {
    return fs->database + (c - 2) * fs->csize;
}
uint32_t fat_get(fat_fs_t *fs, uint32_t clst);
fat_result_t fat_put(fat_fs_t *fs, uint32_t clst, uint32_t val);
// Follows one link of a chain that must continue: a result of FR_OK gives the next cluster in
// *next, which is FAT_EOC at the end. Anything else in the chain is FR_INT_ERR.
fat_result_t fat_next(fat_fs_t *fs, uint32_t clst, uint32_t *next);
// Allocates a cluster and links it after `clst` (0: starts a chain). *out is 0 when the volume
// is full.
fat_result_t fat_create_chain(fat_fs_t *fs, uint32_t clst, uint32_t *out);
// Frees the chain from `clst`; when `prev` is a cluster it becomes the end of its chain.
fat_result_t fat_remove_chain(fat_fs_t *fs, uint32_t clst, uint32_t prev);
// Fills a cluster with zeros through the window.
fat_result_t fat_clear_clust(fat_fs_t *fs, uint32_t clst);
fat_result_t fat_count_free(fat_fs_t *fs, uint32_t *nfree);

uint32_t fat_ld_clust(const fat_fs_t *fs, const uint8_t *dir);
void fat_st_clust(const fat_fs_t *fs, uint8_t *dir, uint32_t clst);

// --- Names (fat_name.cpp) ---------------------------------------------------------------------

uint16_t fat_wtoupper(uint16_t c);
uint16_t fat_oem2uni(uint8_t c);
// Decodes one UTF-8 code point from *p (advanced past it); returns -1 for malformed input.
int32_t fat_utf8_decode(const char **p);
// Appends `c` as UTF-8 at buf[*n] when it fits in `len` bytes; returns false when it does not.
bool fat_utf8_put(char *buf, uint32_t len, uint32_t *n, uint32_t c);
// Converts the UTF-16 text `w` of `n` units to NUL-terminated UTF-8; false when it does not fit.
bool fat_utf16_to_utf8(const uint16_t *w, unsigned n, char *buf, uint32_t len);
// Parses one path segment from *path into fs->lfn and dp->fn; advances *path past it and its
// separators.
fat_result_t fat_create_name(fat_dir_t *dp, const char **path);
uint8_t fat_sum_sfn(const uint8_t *sfn);
// Builds the numbered short name `src` with tail ~seq into `dst` (11 bytes).
void fat_gen_numname(uint8_t *dst, const uint8_t *src, uint32_t seq);
// Writes the displayed form of a short entry name (applying the lower-case flags) as UTF-16.
unsigned fat_sfn_to_utf16(const uint8_t *dir, uint16_t *out);
bool fat_lfn_equal(const uint16_t *a, const uint16_t *b);
unsigned fat_wlen(const uint16_t *w);

// --- Directories (fat_dir.cpp) ----------------------------------------------------------------

fat_result_t fat_dir_sdi(fat_dir_t *dp, uint32_t ofs);
// Moves to the next entry. FR_NO_FILE at the end; with `stretch` the directory grows instead
// (FR_DENIED when it cannot).
fat_result_t fat_dir_next(fat_dir_t *dp, bool stretch);
// The current entry; valid until the window moves.
inline uint8_t *fat_dir_entry(fat_dir_t *dp) {
    return dp->obj.fs->win + dp->dptr % FAT_SECTOR_SIZE;
}
// Reads forward to the next item (or the volume label); FR_NO_FILE at the end. The item's long
// name, when it has one, is left in fs->lfn.
fat_result_t fat_dir_read(fat_dir_t *dp, bool want_label, bool *has_lfn);
// Re-reads the item that `dp` is on (as found by fat_dir_find), loading its long name as stored.
fat_result_t fat_dir_reload(fat_dir_t *dp, bool *has_lfn);
// Finds the item named by dp->fn and fs->lfn from the start of the directory: by its long name,
// by its exact short name, or by the displayed form of a short name that stands alone.
fat_result_t fat_dir_find(fat_dir_t *dp);
// Creates entries for the name in dp->fn and fs->lfn (choosing a numbered short name when the
// conversion was lossy) and leaves `dp` on a zeroed short entry holding only the name.
fat_result_t fat_dir_register(fat_dir_t *dp);
fat_result_t fat_dir_remove(fat_dir_t *dp);
// Resolves `path` on dp->obj.fs. FR_OK with NS_NONAME in fn[NSFLAG]: the path names the
// directory that `dp` now stands for (root, "." and the like). FR_OK otherwise: `dp` is on the
// item. FR_NO_FILE: the last segment is missing and `dp` holds its name, ready to register.
fat_result_t fat_follow_path(fat_dir_t *dp, const char *path);
void fat_get_fileinfo(fat_dir_t *dp, bool has_lfn, fat_info_t *info);
// Sets up `dp` as the directory starting at `sclust` (0: the root).
void fat_dir_init(fat_dir_t *dp, fat_fs_t *fs, uint32_t sclust);
// Sets the creation and modification times of the current entry.
void fat_stamp_entry(fat_fs_t *fs, uint8_t *dir, bool created);

// --- Open-file table (fat_file.cpp) -----------------------------------------------------------

// FR_LOCKED when the entry of `dp` is open (any use when `write`, else a writer).
fat_result_t fat_lock_check(const fat_dir_t *dp, bool write);
