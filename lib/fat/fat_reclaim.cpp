// Reclaiming lost clusters: allocated clusters that no file or directory owns, left behind when a
// change was cut short between allocating clusters and recording them in a directory entry.
//
// Every directory is walked from the root and every chain it names is marked in one bitmap; a
// second bitmap holds the directories still to walk, so the walk needs no recursion and no more
// memory than two bits per cluster. Only when the whole tree was walked without finding anything
// inconsistent are the unmarked allocated clusters freed: a walk that stopped early would take
// the clusters of the files it did not reach for lost ones.
#include "lib/fat/fat_internal.h"

namespace {

struct bitmap_t {
    uint8_t *bits;
    bool test(uint32_t c) const { return bits[c / 8] & (1u << (c % 8)); }
    void set(uint32_t c) { bits[c / 8] |= (uint8_t)(1u << (c % 8)); }
    void clear(uint32_t c) { bits[c / 8] &= (uint8_t) ~(1u << (c % 8)); }
};

// Marks the chain from `clst` as owned. A chain that runs into a cluster already marked stops
// there (two owners are for a checker to sort out; neither loses anything here).
fat_result_t mark_chain(fat_fs_t *fs, bitmap_t owned, uint32_t clst) {
    for (uint32_t n = 2; n < fs->n_fatent; n++) {
        if (!fat_valid_clust(fs, clst)) {
            return FR_INT_ERR;
        }
        if (owned.test(clst)) {
            return FR_OK;
        }
        owned.set(clst);
        uint32_t next;
        fat_result_t r = fat_next(fs, clst, &next);
        if (r != FR_OK || next == FAT_EOC) {
            return r;
        }
        clst = next;
    }
    return FR_INT_ERR;
}

// Marks what the directory starting at `sclust` (0: the FAT12/16 root) names; subdirectories
// seen for the first time are added to `pending`.
fat_result_t walk_dir(fat_fs_t *fs, bitmap_t owned, bitmap_t pending, uint32_t sclust) {
    fat_dir_t dj;
    fat_dir_init(&dj, fs, sclust);
    fat_result_t r = fat_dir_sdi(&dj, 0);
    while (r == FR_OK) {
        if ((r = fat_move_window(fs, dj.sect)) != FR_OK) {
            return r;
        }
        const uint8_t *e = fat_dir_entry(&dj);
        uint8_t c = e[DIR_NAME], a = e[DIR_ATTR] & AM_MASK;
        if (c == 0) {
            return FR_OK;
        }
        bool dot = c == '.';
        if (c != DDEM && a != AM_LFN && !(a & AM_VOL) && !dot) {
            uint32_t clst = fat_ld_clust(fs, e);
            bool dir = a & AM_DIR;
            if (clst != 0) {
                bool first = fat_valid_clust(fs, clst) && !owned.test(clst);
                if ((r = mark_chain(fs, owned, clst)) != FR_OK) {
                    return r;
                }
                if (dir && first) {
                    pending.set(clst);
                }
            }
        }
        r = fat_dir_next(&dj, false);
    }
    return r == FR_NO_FILE ? FR_OK : r;
}

} // namespace

uint32_t f_reclaim_work_size(fat_fs_t *fs) {
    if (fat_use_volume(fs, false) != FR_OK) {
        return 0;
    }
    return 2 * ((fs->n_fatent + 7) / 8);
}

fat_result_t f_reclaim(fat_fs_t *fs, void *work, uint32_t work_len, uint32_t *freed) {
    *freed = 0;
    fat_result_t r = fat_use_volume(fs, false);
    if (r != FR_OK) {
        return r;
    }
    for (const fat_lock_t &l : fs->locks) {
        if (l.users) {
            return FR_LOCKED;
        }
    }
    uint32_t map_len = (fs->n_fatent + 7) / 8;
    if (!work || work_len < 2 * map_len) {
        return FR_NOT_ENOUGH_CORE;
    }
    memset(work, 0, 2 * map_len);
    bitmap_t owned = {(uint8_t *)work}, pending = {(uint8_t *)work + map_len};
    uint32_t root = 0;
    if (fs->type == FAT_TYPE_FAT32) {
        root = fs->dirbase;
        if ((r = mark_chain(fs, owned, root)) != FR_OK) {
            return r;
        }
    }
    if ((r = walk_dir(fs, owned, pending, root)) != FR_OK) {
        return r;
    }
    // Each directory enters `pending` once (when its first cluster is first marked), so this ends.
    for (bool more = true; more;) {
        more = false;
        for (uint32_t c = 2; c < fs->n_fatent; c++) {
            if (pending.test(c)) {
                pending.clear(c);
                more = true;
                if ((r = walk_dir(fs, owned, pending, c)) != FR_OK) {
                    return r;
                }
            }
        }
    }
    // Only now is it known which clusters nobody owns. Free values and values that are neither a
    // link nor an end mark (such as the bad-cluster mark) are left alone.
    if ((r = fat_use_volume(fs, true)) != FR_OK) {
        return r;
    }
    for (uint32_t c = 2; c < fs->n_fatent; c++) {
        if (owned.test(c)) {
            continue;
        }
        uint32_t v = fat_get(fs, c);
        if (v == FAT_DISK_FAIL) {
            return FR_DISK_ERR;
        }
        if (v == 0 || v == FAT_BAD_VALUE) {
            continue;
        }
        if ((r = fat_put(fs, c, 0)) != FR_OK) {
            return r;
        }
        ++*freed;
    }
    if (*freed) {
        fs->free_clst = 0xFFFFFFFF; // counted afresh when asked
        fs->fsi_flag = 1;
    }
    return f_clean(fs);
}
