// The file allocation table: reading and writing entries of all three widths, and building,
// following and freeing cluster chains.
//
// Every value read from the table is checked before it is used as a cluster number: a chain may
// only hold cluster numbers in range or an end mark. Free and out-of-range values inside a chain
// are reported as FR_INT_ERR, and walks are bounded by the number of clusters, so a corrupt or
// cyclic table cannot send the library out of the volume or into an endless loop.
#include "lib/fat/fat_internal.h"

uint32_t fat_get(fat_fs_t *fs, uint32_t clst) {
    if (!fat_valid_clust(fs, clst)) {
        return FAT_BAD_VALUE;
    }
    uint32_t val;
    switch (fs->type) {
        case FAT_TYPE_FAT12: {
            uint32_t bc = clst + clst / 2;
            if (fat_move_window(fs, fs->fatbase + bc / FAT_SECTOR_SIZE) != FR_OK) {
                return FAT_DISK_FAIL;
            }
            uint32_t w = fs->win[bc % FAT_SECTOR_SIZE];
            bc++;
            if (fat_move_window(fs, fs->fatbase + bc / FAT_SECTOR_SIZE) != FR_OK) {
                return FAT_DISK_FAIL;
            }
            w |= (uint32_t)fs->win[bc % FAT_SECTOR_SIZE] << 8;
            val = clst & 1 ? w >> 4 : w & 0xFFF;
            if (val >= 0xFF8) {
                return FAT_EOC;
            }
            break;
        }
        case FAT_TYPE_FAT16:
            if (fat_move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 2)) != FR_OK) {
                return FAT_DISK_FAIL;
            }
            val = ld16(fs->win + clst % (FAT_SECTOR_SIZE / 2) * 2);
            if (val >= 0xFFF8) {
                return FAT_EOC;
            }
            break;
        default:
            if (fat_move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 4)) != FR_OK) {
                return FAT_DISK_FAIL;
            }
            val = ld32(fs->win + clst % (FAT_SECTOR_SIZE / 4) * 4) & 0x0FFFFFFF;
            if (val >= 0x0FFFFFF8) {
                return FAT_EOC;
            }
            break;
    }
    return val == 0 || fat_valid_clust(fs, val) ? val : FAT_BAD_VALUE;
}

// A FAT12 entry whose two bytes lie in two sectors: both sectors go to the device in one write,
// which the device stores whole or not at all, so that a stop in between cannot leave half an
// entry (a value pointing into another chain or outside the volume). The window is left on the
// second sector.
static fat_result_t put_straddling(fat_fs_t *fs, uint32_t clst, uint32_t val, uint32_t sect) {
    fat_result_t r = fat_sync_window(fs);
    if (r != FR_OK) {
        return r;
    }
    uint8_t two[2 * FAT_SECTOR_SIZE];
    if ((r = fat_disk_read(fs, two, sect, 2)) != FR_OK) {
        return r;
    }
    uint8_t *p = two + FAT_SECTOR_SIZE - 1;
    if (clst & 1) {
        p[0] = (uint8_t)((p[0] & 0x0F) | val << 4);
        p[1] = (uint8_t)(val >> 4);
    } else {
        p[0] = (uint8_t)val;
        p[1] = (uint8_t)((p[1] & 0xF0) | (val >> 8 & 0x0F));
    }
    if ((r = fat_disk_write(fs, two, sect, 2)) == FR_OK && fs->n_fats == 2) {
        r = fat_disk_write(fs, two, sect + fs->fsize, 2);
    }
    if (r != FR_OK) {
        fs->winsect = WIN_NONE;
        return r;
    }
    memcpy(fs->win, two + FAT_SECTOR_SIZE, FAT_SECTOR_SIZE);
    fs->winsect = sect + 1;
    fs->wflag = 0;
    return FR_OK;
}

fat_result_t fat_put(fat_fs_t *fs, uint32_t clst, uint32_t val) {
    if (!fat_valid_clust(fs, clst)) {
        return FR_INT_ERR;
    }
    fat_result_t r;
    switch (fs->type) {
        case FAT_TYPE_FAT12: {
            val &= 0xFFF;
            uint32_t bc = clst + clst / 2;
            if (bc % FAT_SECTOR_SIZE == FAT_SECTOR_SIZE - 1) {
                return put_straddling(fs, clst, val, fs->fatbase + bc / FAT_SECTOR_SIZE);
            }
            if ((r = fat_move_window(fs, fs->fatbase + bc / FAT_SECTOR_SIZE)) != FR_OK) {
                return r;
            }
            uint8_t *p = fs->win + bc % FAT_SECTOR_SIZE;
            *p = clst & 1 ? (uint8_t)((*p & 0x0F) | val << 4) : (uint8_t)val;
            fs->wflag = 1;
            bc++;
            if ((r = fat_move_window(fs, fs->fatbase + bc / FAT_SECTOR_SIZE)) != FR_OK) {
                return r;
            }
            p = fs->win + bc % FAT_SECTOR_SIZE;
            *p = clst & 1 ? (uint8_t)(val >> 4) : (uint8_t)((*p & 0xF0) | (val >> 8 & 0x0F));
            break;
        }
        case FAT_TYPE_FAT16:
            if ((r = fat_move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 2))) != FR_OK) {
                return r;
            }
            st16(fs->win + clst % (FAT_SECTOR_SIZE / 2) * 2, (uint16_t)val);
            break;
        default: {
            if ((r = fat_move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 4))) != FR_OK) {
                return r;
            }
            uint8_t *p = fs->win + clst % (FAT_SECTOR_SIZE / 4) * 4;
            st32(p, (ld32(p) & 0xF0000000) | (val & 0x0FFFFFFF)); // the top bits are reserved
            break;
        }
    }
    fs->wflag = 1;
    return FR_OK;
}

fat_result_t fat_next(fat_fs_t *fs, uint32_t clst, uint32_t *next) {
    uint32_t v = fat_get(fs, clst);
    if (v == FAT_DISK_FAIL) {
        return FR_DISK_ERR;
    }
    if (v == 0 || v == FAT_BAD_VALUE) {
        return FR_INT_ERR;
    }
    *next = v;
    return FR_OK;
}

fat_result_t fat_create_chain(fat_fs_t *fs, uint32_t clst, uint32_t *out) {
    *out = 0;
    if (clst != 0 && !fat_valid_clust(fs, clst)) {
        return FR_INT_ERR;
    }
    if (fs->free_clst == 0) {
        return FR_OK;
    }
    // Continue right after the chain when possible, so that files stay contiguous.
    uint32_t scl = clst ? clst : fs->last_clst;
    if (!fat_valid_clust(fs, scl)) {
        scl = 1;
    }
    uint32_t ncl = scl, found = 0;
    for (uint32_t n = 2; n < fs->n_fatent; n++) {
        if (++ncl >= fs->n_fatent) {
            ncl = 2;
        }
        uint32_t v = fat_get(fs, ncl);
        if (v == FAT_DISK_FAIL) {
            return FR_DISK_ERR;
        }
        if (v == 0) {
            found = ncl;
            break;
        }
    }
    if (!found) {
        fs->free_clst = 0;
        return FR_OK;
    }
    fat_result_t r = fat_put(fs, found, FAT_EOC);
    if (r == FR_OK && clst) {
        r = fat_put(fs, clst, found);
    }
    if (r != FR_OK) {
        return r;
    }
    fs->last_clst = found;
    if (fs->free_clst <= fs->n_fatent - 2 && fs->free_clst > 0) {
        fs->free_clst--;
    }
    fs->fsi_flag = 1;
    *out = found;
    return FR_OK;
}

fat_result_t fat_remove_chain(fat_fs_t *fs, uint32_t clst, uint32_t prev) {
    if (!fat_valid_clust(fs, clst)) {
        return FR_INT_ERR;
    }
    fat_result_t r;
    if (prev && (r = fat_put(fs, prev, FAT_EOC)) != FR_OK) {
        return r;
    }
    // Each step frees one cluster and a freed cluster ends the walk, so this terminates even on a
    // cyclic chain; the bound is a second guard.
    for (uint32_t n = 2; n < fs->n_fatent; n++) {
        uint32_t v = fat_get(fs, clst);
        if (v == FAT_DISK_FAIL) {
            return FR_DISK_ERR;
        }
        if (v == 0 || v == FAT_BAD_VALUE) {
            return FR_INT_ERR;
        }
        if ((r = fat_put(fs, clst, 0)) != FR_OK) {
            return r;
        }
        if (fs->free_clst < fs->n_fatent - 2) {
            fs->free_clst++;
        }
        fs->fsi_flag = 1;
        if (v == FAT_EOC) {
            return FR_OK;
        }
        clst = v;
    }
    return FR_INT_ERR;
}

fat_result_t fat_clear_clust(fat_fs_t *fs, uint32_t clst) {
    fat_result_t r = fat_sync_window(fs);
    if (r != FR_OK) {
        return r;
    }
    uint32_t sect = fat_clust2sect(fs, clst);
    memset(fs->win, 0, FAT_SECTOR_SIZE);
    fs->winsect = WIN_NONE;
    for (uint32_t i = 0; i < fs->csize; i++) {
        if ((r = fat_disk_write(fs, fs->win, sect + i, 1)) != FR_OK) {
            return r;
        }
    }
    fs->winsect = sect;
    return FR_OK;
}

fat_result_t fat_count_free(fat_fs_t *fs, uint32_t *nfree) {
    uint32_t n = 0;
    for (uint32_t c = 2; c < fs->n_fatent; c++) {
        uint32_t v = fat_get(fs, c);
        if (v == FAT_DISK_FAIL) {
            return FR_DISK_ERR;
        }
        n += v == 0;
    }
    *nfree = n;
    return FR_OK;
}

uint32_t fat_ld_clust(const fat_fs_t *fs, const uint8_t *dir) {
    uint32_t c = ld16(dir + DIR_FST_CLUS_LO);
    if (fs->type == FAT_TYPE_FAT32) {
        c |= (uint32_t)ld16(dir + DIR_FST_CLUS_HI) << 16;
    }
    return c;
}

void fat_st_clust(const fat_fs_t *fs, uint8_t *dir, uint32_t clst) {
    st16(dir + DIR_FST_CLUS_LO, (uint16_t)clst);
    st16(dir + DIR_FST_CLUS_HI, fs->type == FAT_TYPE_FAT32 ? (uint16_t)(clst >> 16) : 0);
}
