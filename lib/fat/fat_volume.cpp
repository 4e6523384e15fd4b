// FAT volumes: device access, the sector window, mounting (boot sector and partition table
// recognition) and the free-space record.
#include "lib/fat/fat_internal.h"

// Each mount takes the next value as the volume id. Objects keep the id they were opened under,
// and fat_check_obj rejects them once a remount has changed fs->id.
static uint16_t fat_mount_generation;

void fat_fs_setup(fat_fs_t *fs, const fat_disk_ops_t *ops, void *dev, uint8_t part) {
    // Zeroing leaves type 0, which fat_use_volume reads as "not mounted", so the volume is mounted
    // on its first use.
    memset(fs, 0, sizeof(*fs));
    fs->ops = ops;
    fs->dev = dev;
    fs->part = part;
    fs->winsect = WIN_NONE;
}

fat_result_t fat_disk_read(fat_fs_t *fs, uint8_t *buf, uint32_t sect, uint32_t count) {
    return fs->ops->read(fs->dev, buf, sect, count) == 0 ? FR_OK : FR_DISK_ERR;
}

fat_result_t fat_disk_write(fat_fs_t *fs, const uint8_t *buf, uint32_t sect, uint32_t count) {
    // A device without a write operation is treated as read-only instead of failing.
    if (!fs->ops->write) {
        return FR_WRITE_PROTECTED;
    }
    return fs->ops->write(fs->dev, buf, sect, count) == 0 ? FR_OK : FR_DISK_ERR;
}

uint32_t fat_now(fat_fs_t *fs) {
    return fs->ops->get_time ? fs->ops->get_time(fs->dev) : FAT_DEFAULT_TIME;
}

fat_result_t fat_sync_window(fat_fs_t *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    // If either write fails, wflag stays set, so a later sync tries the sector again.
    fat_result_t r = fat_disk_write(fs, fs->win, fs->winsect, 1);
    if (r != FR_OK) {
        return r;
    }
    // A FAT sector is mirrored into the second FAT.
    if (fs->n_fats == 2 && fs->winsect - fs->fatbase < fs->fsize) {
        r = fat_disk_write(fs, fs->win, fs->winsect + fs->fsize, 1);
        if (r != FR_OK) {
            return r;
        }
    }
    // The window counts as clean only once both the sector and its copy in the second FAT have
    // been written.
    fs->wflag = 0;
    return FR_OK;
}

fat_result_t fat_move_window(fat_fs_t *fs, uint32_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    // Unsaved changes in the window are written back before it is refilled, so moving never drops
    // them.
    fat_result_t r = fat_sync_window(fs);
    if (r != FR_OK) {
        return r;
    }
    if (fat_disk_read(fs, fs->win, sect, 1) != FR_OK) {
        // After a failed read the buffer holds no known sector, so the next move must read again
        // even for this same sector.
        fs->winsect = WIN_NONE;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

fat_result_t fat_sync_fs(fat_fs_t *fs) {
    fat_result_t r = fat_sync_window(fs);
    if (r != FR_OK) {
        return r;
    }
    if (fs->type == FAT_TYPE_FAT32 && fs->fsi_flag && fs->fsi_sect) {
        // The window was just synced, so it can be reused to build the FSInfo sector from scratch.
        memset(fs->win, 0, FAT_SECTOR_SIZE);
        st32(fs->win + FSI_LEAD_SIG, 0x41615252);
        st32(fs->win + FSI_STRUC_SIG, 0x61417272);
        st32(fs->win + FSI_FREE_COUNT, fs->free_clst);
        st32(fs->win + FSI_NXT_FREE, fs->last_clst);
        st32(fs->win + FSI_TRAIL_SIG, 0xAA550000);
        // The window is tagged with the sector it now holds; on a failed write it is marked as
        // holding nothing.
        fs->winsect = fs->fsi_sect;
        r = fat_disk_write(fs, fs->win, fs->fsi_sect, 1);
        if (r != FR_OK) {
            fs->winsect = WIN_NONE;
            return r;
        }
        fs->fsi_flag = 0;
    }
    if (fs->ops->ioctl) {
        // The sync request's result is ignored; the data has already been handed to the device.
        fs->ops->ioctl(fs->dev, FAT_CTRL_SYNC, nullptr);
    }
    return FR_OK;
}

// A volume boot record: the signature, a jump and a plausible parameter block.
bool fat_is_vbr(const uint8_t *b) {
    if (ld16(b + BS_SIGNATURE) != 0xAA55 || (b[BS_JMP] != 0xEB && b[BS_JMP] != 0xE9 && b[BS_JMP] != 0xE8)) {
        return false;
    }
    uint8_t spc = b[BPB_SEC_PER_CLUS];
    // The cluster size must be a power of two: 8 & 7 is 0 and passes, but 6 & 5 is 4 and fails.
    return ld16(b + BPB_BYTS_PER_SEC) == FAT_SECTOR_SIZE && spc != 0 && (spc & (spc - 1)) == 0 &&
        ld16(b + BPB_RSVD_SEC_CNT) != 0 && (b[BPB_NUM_FATS] == 1 || b[BPB_NUM_FATS] == 2) &&
        (ld16(b + BPB_TOT_SEC16) != 0 || ld32(b + BPB_TOT_SEC32) != 0) &&
        (ld16(b + BPB_FAT_SZ16) != 0 || ld32(b + BPB_FAT_SZ32) != 0);
}

// Finds the volume's first sector: the device's sector 0 or the start of a partition.
static fat_result_t find_volume(fat_fs_t *fs, uint32_t *base) {
    fat_result_t r = fat_move_window(fs, 0);
    if (r != FR_OK) {
        return r;
    }
    // Partition 0 first accepts an unpartitioned device whose sector 0 is itself a boot record.
    if (fs->part == 0 && fat_is_vbr(fs->win)) {
        *base = 0;
        return FR_OK;
    }
    if (ld16(fs->win + BS_SIGNATURE) != 0xAA55 || fs->part > 4) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t lba[4];
    for (unsigned i = 0; i < 4; i++) {
        const uint8_t *pte = fs->win + MBR_TABLE + i * PTE_SIZE;
        // Entries of type 0 or 0xEE get start 0 and are skipped below.
        lba[i] = pte[PTE_TYPE] != 0 && pte[PTE_TYPE] != 0xEE ? ld32(pte + PTE_START_LBA) : 0;
    }
    // Partition 0 tries all four entries and takes the first boot record found; partition n checks
    // only entry n-1 (part 2 gives first = last = 1).
    unsigned first = fs->part ? fs->part - 1 : 0, last = fs->part ? fs->part - 1 : 3;
    for (unsigned i = first; i <= last; i++) {
        if (lba[i] == 0) {
            continue;
        }
        r = fat_move_window(fs, lba[i]);
        if (r != FR_OK) {
            return r;
        }
        if (fat_is_vbr(fs->win)) {
            *base = lba[i];
            return FR_OK;
        }
    }
    return FR_NO_FILESYSTEM;
}

static fat_result_t read_dirty_mark(fat_fs_t *fs);

static fat_result_t mount(fat_fs_t *fs) {
    fs->type = 0;
    fs->wflag = 0;
    fs->winsect = WIN_NONE;
    const fat_disk_ops_t *ops = fs->ops;
    if (ops->initialize && (ops->initialize(fs->dev) & FAT_STA_NOINIT)) {
        return FR_NOT_READY;
    }
    uint32_t ssize = 0;
    // If the size cannot be queried, 512-byte sectors are assumed.
    if (ops->ioctl && ops->ioctl(fs->dev, FAT_CTRL_SECTOR_SIZE, &ssize) == 0 && ssize != FAT_SECTOR_SIZE) {
        return FR_DISK_ERR; // only 512-byte sectors are supported
    }
    uint32_t base;
    fat_result_t r = find_volume(fs, &base);
    if (r != FR_OK) {
        return r;
    }
    const uint8_t *b = fs->win;
    uint32_t csize = b[BPB_SEC_PER_CLUS], rsvd = ld16(b + BPB_RSVD_SEC_CNT), nroot = ld16(b + BPB_ROOT_ENT_CNT);
    uint32_t tot = ld16(b + BPB_TOT_SEC16) ? ld16(b + BPB_TOT_SEC16) : ld32(b + BPB_TOT_SEC32);
    uint32_t fsz = ld16(b + BPB_FAT_SZ16) ? ld16(b + BPB_FAT_SZ16) : ld32(b + BPB_FAT_SZ32);
    uint32_t nfats = b[BPB_NUM_FATS];
    // The root must fill whole sectors. The FAT size cap keeps fsz * nfats (at most two FATs)
    // within 32 bits.
    if (nroot % (FAT_SECTOR_SIZE / SZ_DIRE) != 0 || fsz > 0x00FFFFFF) {
        return FR_NO_FILESYSTEM;
    }
    // Sectors before the data area, counted from the volume start: reserved area, the FATs and the
    // fixed root.
    uint32_t sysect = rsvd + fsz * nfats + nroot / (FAT_SECTOR_SIZE / SZ_DIRE);
    if (tot <= sysect) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t nclst = (tot - sysect) / csize;
    if (nclst == 0 || nclst > 0x0FFFFFF5) {
        return FR_NO_FILESYSTEM;
    }
    // A FAT32 parameter block has no 16-bit FAT size and no fixed root; the other two types
    // follow from the cluster count.
    uint8_t type;
    // Entries 0 and 1 are reserved, so data clusters are numbered 2 to n_fatent - 1.
    uint32_t n_fatent = nclst + 2, fat_bytes;
    if (ld16(b + BPB_FAT_SZ16) == 0 && nroot == 0) {
        if (ld16(b + BPB_FS_VER) != 0) {
            return FR_NO_FILESYSTEM;
        }
        type = FAT_TYPE_FAT32;
        fat_bytes = n_fatent * 4;
    } else {
        if (nroot == 0 || nclst >= 65525) {
            return FR_NO_FILESYSTEM;
        }
        // Fewer than 4085 clusters means FAT12, and 4085 to 65524 means FAT16.
        type = nclst < 4085 ? FAT_TYPE_FAT12 : FAT_TYPE_FAT16;
        // FAT12 packs 1.5 bytes per entry, rounded up: 4000 entries need 6000 bytes, and 4001 need
        // (12003 + 1) / 2 = 6002.
        fat_bytes = type == FAT_TYPE_FAT16 ? n_fatent * 2 : (n_fatent * 3 + 1) / 2;
    }
    // 6002 bytes, for example, need at least 12 sectors.
    if (fsz < (fat_bytes + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE) {
        return FR_NO_FILESYSTEM; // the FAT cannot describe every cluster
    }
    fs->csize = (uint8_t)csize;
    fs->n_fats = (uint8_t)nfats;
    fs->n_rootdir = (uint16_t)nroot;
    fs->n_fatent = n_fatent;
    fs->fsize = fsz;
    fs->volbase = base;
    fs->fatbase = base + rsvd;
    fs->database = base + sysect;
    fs->fsi_sect = 0;
    fs->fsi_flag = 0;
    // 0xFFFFFFFF marks the free count as unknown; f_getfree then counts it afresh.
    fs->free_clst = 0xFFFFFFFF;
    fs->last_clst = 0xFFFFFFFF;
    if (type == FAT_TYPE_FAT32) {
        fs->dirbase = ld32(b + BPB_ROOT_CLUS);
        if (!fat_valid_clust(fs, fs->dirbase)) {
            return FR_NO_FILESYSTEM;
        }
        uint32_t fsi = ld16(b + BPB_FS_INFO);
        if (fsi >= 1 && fsi < rsvd) {
            fs->fsi_sect = base + fsi;
            if (fat_move_window(fs, fs->fsi_sect) == FR_OK && ld32(fs->win + FSI_LEAD_SIG) == 0x41615252 &&
                ld32(fs->win + FSI_STRUC_SIG) == 0x61417272 && ld32(fs->win + FSI_TRAIL_SIG) == 0xAA550000) {
                uint32_t nfree = ld32(fs->win + FSI_FREE_COUNT), next = ld32(fs->win + FSI_NXT_FREE);
                // FSInfo values are taken only if they are plausible; otherwise the unknown
                // markers stay.
                if (nfree <= nclst) {
                    fs->free_clst = nfree;
                }
                if (fat_valid_clust(fs, next)) {
                    fs->last_clst = next;
                }
            }
        }
    } else {
        // Here dirbase is the sector of the fixed root right after the FATs, whereas on FAT32 it
        // is a cluster number.
        fs->dirbase = fs->fatbase + fsz * nfats;
    }
    memset(fs->locks, 0, sizeof(fs->locks));
    fs->cdir = 0;
    // Wrapping skips 0, so a mounted volume never has id 0.
    if (++fat_mount_generation == 0) {
        fat_mount_generation = 1;
    }
    fs->id = fat_mount_generation;
    // Type is set last, so any earlier failure leaves the volume unmounted and the next use tries
    // the mount again.
    fs->type = type;
    return read_dirty_mark(fs);
}

// Where the dirty mark lives: the sector, the byte offset and the bit that is set while dirty
// (`set_means_dirty`) or while clean.
struct dirty_mark_t {
    uint32_t sect, ofs;
    uint8_t bit;
    bool set_means_dirty;
};

static dirty_mark_t dirty_mark(const fat_fs_t *fs) {
    switch (fs->type) {
        case FAT_TYPE_FAT12:
            // FAT12 keeps the flag in the boot sector, and there a set bit means dirty. The other
            // two types use entry 1 of the first FAT, where a clear bit means dirty.
            return {fs->volbase, BS_EXT16 + BS_FLAGS, 0x01, true};
        case FAT_TYPE_FAT16:
            return {fs->fatbase, 3, 0x80, false}; // bit 15 of entry 1
        default:
            return {fs->fatbase, 7, 0x08, false}; // bit 27 of entry 1
    }
}

static fat_result_t read_dirty_mark(fat_fs_t *fs) {
    dirty_mark_t m = dirty_mark(fs);
    fat_result_t r = fat_move_window(fs, m.sect);
    if (r != FR_OK) {
        fs->type = 0;
        return r;
    }
    // For FAT16, bit 0x80 clear gives (false == false), so the volume is dirty.
    fs->dirty = ((fs->win[m.ofs] & m.bit) != 0) == m.set_means_dirty;
    return FR_OK;
}

fat_result_t fat_set_dirty(fat_fs_t *fs, bool dirty) {
    dirty_mark_t m = dirty_mark(fs);
    fat_result_t r = fat_move_window(fs, m.sect);
    if (r != FR_OK) {
        return r;
    }
    if (dirty == m.set_means_dirty) {
        // The change stays in the window and reaches the disk at the next sync or window move.
        fs->win[m.ofs] |= m.bit;
    } else {
        fs->win[m.ofs] &= (uint8_t)~m.bit;
    }
    fs->wflag = 1;
    fs->dirty = dirty;
    return FR_OK;
}

fat_result_t fat_use_volume(fat_fs_t *fs, bool write) {
    if (!fs) {
        return FR_INVALID_DRIVE;
    }
    if (!fs->ops || !fs->ops->read) {
        return FR_NOT_ENABLED;
    }
    if (fs->type == 0) {
        fat_result_t r = mount(fs);
        if (r != FR_OK) {
            return r;
        }
    }
    // The device status is checked after mounting and on every call, so removal or write
    // protection is noticed.
    uint8_t stat = fs->ops->status ? fs->ops->status(fs->dev) : 0;
    if (stat & FAT_STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (write && (!fs->ops->write || (stat & FAT_STA_PROTECT))) {
        return FR_WRITE_PROTECTED;
    }
    // The first write access sets the dirty mark, but only in the window.
    return write && !fs->dirty ? fat_set_dirty(fs, true) : FR_OK;
}

fat_result_t fat_begin_change(fat_fs_t *fs) {
    fat_result_t r = fat_use_volume(fs, true);
    // The sync pushes the dirty mark to disk before the change starts, so a change cut short
    // leaves a volume marked dirty.
    return r == FR_OK ? fat_sync_fs(fs) : r;
}

static bool writer_open(const fat_fs_t *fs) {
    for (const fat_lock_t &l : fs->locks) {
        // Only locks held by a writer count; readers do not keep the volume dirty.
        if (l.users == FAT_LOCK_WRITER) {
            return true;
        }
    }
    return false;
}

fat_result_t f_clean(fat_fs_t *fs) {
    fat_result_t r = fat_use_volume(fs, false);
    if (r != FR_OK) {
        return r;
    }
    // While a writer is open, the volume stays marked dirty.
    if (fs->dirty && !writer_open(fs)) {
        uint8_t stat = fs->ops->status ? fs->ops->status(fs->dev) : 0;
        // On a read-only device the mark is left as it is, but the sync still runs.
        if (fs->ops->write && !(stat & FAT_STA_PROTECT) && (r = fat_set_dirty(fs, false)) != FR_OK) {
            return r;
        }
    }
    return fat_sync_fs(fs);
}

fat_result_t f_isdirty(fat_fs_t *fs, bool *dirty) {
    fat_result_t r = fat_use_volume(fs, false);
    *dirty = r == FR_OK && fs->dirty;
    return r;
}

fat_result_t fat_check_obj(const fat_obj_t *obj) {
    if (!obj || !obj->fs || obj->fs->type == 0 || obj->id != obj->fs->id) {
        return FR_INVALID_OBJECT;
    }
    return FR_OK;
}

fat_result_t f_mount(fat_fs_t *fs) {
    if (!fs) {
        return FR_INVALID_DRIVE;
    }
    if (!fs->ops || !fs->ops->read) {
        return FR_NOT_ENABLED;
    }
    if (fs->type != 0) {
        // The sync result is ignored. Clearing type forces a new mount with a new id, which
        // invalidates objects opened before.
        fat_sync_fs(fs); // best effort: the device may have gone
    }
    fs->type = 0;
    return fat_use_volume(fs, false);
}

fat_result_t f_unmount(fat_fs_t *fs) {
    if (!fs) {
        return FR_INVALID_DRIVE;
    }
    fat_result_t r = FR_OK;
    if (fs->type != 0) {
        r = fat_sync_fs(fs);
    }
    fs->type = 0;
    fs->winsect = WIN_NONE;
    fs->wflag = 0;
    return r;
}

fat_result_t f_getfree(fat_fs_t *fs, uint32_t *nclst) {
    fat_result_t r = fat_use_volume(fs, false);
    if (r != FR_OK) {
        return r;
    }
    // Any value above the cluster count, such as 0xFFFFFFFF, means unknown, so the whole FAT is
    // scanned and the count kept.
    if (fs->free_clst > fs->n_fatent - 2) {
        uint32_t n;
        r = fat_count_free(fs, &n);
        if (r != FR_OK) {
            return r;
        }
        fs->free_clst = n;
    }
    // The caller may pass null to make sure the count is known without reading it.
    if (nclst) {
        *nclst = fs->free_clst;
    }
    return FR_OK;
}
