// Files: opening with the open-file table, reading, writing, seeking (with an optional cluster
// link map), truncating and syncing.
//
// A file's position `fptr` and cluster `clust` move together: `clust` is the cluster holding the
// byte just before `fptr` (the cluster of byte fptr - 1), so at a cluster boundary the next
// cluster is found by following the chain one step, and at position 0 the file's first cluster is
// taken. Partial sectors go through the volume window; runs of whole sectors move directly
// between the caller's buffer and the device.
//
// The open-file table allows any number of readers or one writer per file, and keeps files that
// are open from being removed or renamed, which would leave their handles pointing at entries
// that no longer belong to them.
#include "lib/fat/fat_internal.h"

constexpr uint8_t OPEN_MODE_MASK = FAT_READ | FAT_WRITE | FAT_CREATE_NEW | FAT_CREATE_ALWAYS | FAT_OPEN_APPEND;

fat_result_t fat_lock_check(const fat_dir_t *dp, bool write) {
    const fat_fs_t *fs = dp->obj.fs;
    uint16_t ofs = (uint16_t)(dp->dptr % FAT_SECTOR_SIZE);
    for (const fat_lock_t &l : fs->locks) {
        if (l.users && l.dir_sect == dp->sect && l.dir_ofs == ofs && (write || l.users == FAT_LOCK_WRITER)) {
            return FR_LOCKED;
        }
    }
    return FR_OK;
}

static fat_result_t lock_acquire(fat_fs_t *fs, uint32_t sect, uint16_t ofs, bool write, uint8_t *slot) {
    int free_slot = -1;
    for (unsigned i = 0; i < FAT_MAX_OPEN; i++) {
        fat_lock_t &l = fs->locks[i];
        if (l.users == 0) {
            if (free_slot < 0) {
                free_slot = (int)i;
            }
        } else if (l.dir_sect == sect && l.dir_ofs == ofs) {
            if (write || l.users == FAT_LOCK_WRITER) {
                return FR_LOCKED;
            }
            l.users++;
            *slot = (uint8_t)i;
            return FR_OK;
        }
    }
    if (free_slot < 0) {
        return FR_TOO_MANY_OPEN_FILES;
    }
    fs->locks[free_slot] = {sect, ofs, (uint16_t)(write ? FAT_LOCK_WRITER : 1)};
    *slot = (uint8_t)free_slot;
    return FR_OK;
}

static void lock_release(fat_fs_t *fs, uint8_t slot) {
    fat_lock_t &l = fs->locks[slot];
    if (l.users == FAT_LOCK_WRITER || l.users <= 1) {
        l.users = 0;
    } else {
        l.users--;
    }
}

// Checks the handle and its sticky error.
static fat_result_t check_file(fat_file_t *fp) {
    fat_result_t r = fat_check_obj(fp ? &fp->obj : nullptr);
    if (r == FR_OK && fp->err) {
        r = (fat_result_t)fp->err;
    }
    return r;
}

static fat_result_t abort_file(fat_file_t *fp, fat_result_t r) {
    fp->err = (uint8_t)r;
    return r;
}

fat_result_t f_open(fat_fs_t *fs, fat_file_t *fp, const char *path, uint8_t mode) {
    if (!fp) {
        return FR_INVALID_OBJECT;
    }
    fp->obj.fs = nullptr;
    mode &= OPEN_MODE_MASK;
    bool create = mode & (FAT_CREATE_NEW | FAT_CREATE_ALWAYS | FAT_OPEN_ALWAYS);
    fat_result_t r = create ? fat_begin_change(fs) : fat_use_volume(fs, mode & FAT_WRITE);
    if (r != FR_OK) {
        return r;
    }
    fat_dir_t dj;
    dj.obj.fs = fs;
    r = fat_follow_path(&dj, path);
    if (r == FR_OK && (dj.fn[NSFLAG] & (NS_NONAME | NS_DOT))) {
        r = create ? FR_DENIED : FR_NO_FILE; // a directory
    }
    bool truncate = false;
    if (r == FR_OK) {
        const uint8_t *e = fat_dir_entry(&dj);
        if (e[DIR_ATTR] & AM_DIR) {
            r = create ? FR_DENIED : FR_NO_FILE;
        } else if ((mode & FAT_WRITE) && (e[DIR_ATTR] & AM_RDO)) {
            r = FR_DENIED;
        } else if (mode & FAT_CREATE_NEW) {
            r = FR_EXIST;
        } else {
            truncate = mode & FAT_CREATE_ALWAYS;
            r = fat_lock_check(&dj, (mode & FAT_WRITE) || truncate);
        }
    } else if (r == FR_NO_FILE && create) {
        r = fat_dir_register(&dj);
        truncate = true;
    }
    if (r != FR_OK) {
        return r;
    }
    uint8_t *e = fat_dir_entry(&dj);
    uint8_t flag = mode & (FAT_READ | FAT_WRITE);
    if (truncate) {
        // A new or truncated file: the entry is rewritten before the old chain is freed, so a
        // failure in between loses clusters but never leaves the entry pointing at free ones.
        uint32_t old = fat_ld_clust(fs, e);
        e[DIR_ATTR] = AM_ARC;
        fat_stamp_entry(fs, e, true);
        fat_st_clust(fs, e, 0);
        st32(e + DIR_FILE_SIZE, 0);
        fs->wflag = 1;
        if (old != 0) {
            uint32_t sect = dj.sect;
            if ((r = fat_remove_chain(fs, old, 0)) != FR_OK || (r = fat_move_window(fs, sect)) != FR_OK) {
                return r;
            }
            e = fat_dir_entry(&dj);
            fs->last_clst = old - 1;
        }
        flag |= FF_MODIFIED;
    }
    uint16_t dir_ofs = (uint16_t)(dj.dptr % FAT_SECTOR_SIZE);
    if ((r = lock_acquire(fs, dj.sect, dir_ofs, mode & FAT_WRITE, &fp->lock)) != FR_OK) {
        return r;
    }
    fp->obj.fs = fs;
    fp->obj.id = fs->id;
    fp->obj.attr = e[DIR_ATTR];
    fp->obj.sclust = fat_ld_clust(fs, e);
    fp->obj.objsize = ld32(e + DIR_FILE_SIZE);
    fp->flag = flag;
    fp->err = 0;
    fp->fptr = 0;
    fp->clust = 0;
    fp->dir_sect = dj.sect;
    fp->dir_ofs = dir_ofs;
    fp->cltbl = nullptr;
    if ((mode & FAT_OPEN_APPEND) == FAT_OPEN_APPEND && fp->obj.objsize > 0) {
        if ((r = f_lseek(fp, fp->obj.objsize)) != FR_OK) {
            lock_release(fs, fp->lock);
            fp->obj.fs = nullptr;
        }
    }
    return r;
}

// The cluster holding byte `ofs` of the file, from the link map.
static uint32_t linkmap_clust(const fat_file_t *fp, uint32_t ofs) {
    const uint32_t *tbl = fp->cltbl + 1;
    uint32_t cl = ofs / FAT_SECTOR_SIZE / fp->obj.fs->csize;
    for (;;) {
        uint32_t n = *tbl++;
        if (n == 0) {
            return 0;
        }
        if (cl < n) {
            return *tbl + cl;
        }
        cl -= n;
        tbl++;
    }
}

fat_result_t f_read(fat_file_t *fp, void *buf, uint32_t btr, uint32_t *br) {
    uint32_t done = 0;
    if (br) {
        *br = 0;
    }
    fat_result_t r = check_file(fp);
    if (r != FR_OK) {
        return r;
    }
    if (!(fp->flag & FAT_READ)) {
        return FR_DENIED;
    }
    fat_fs_t *fs = fp->obj.fs;
    uint32_t remain = fp->fptr < fp->obj.objsize ? fp->obj.objsize - fp->fptr : 0;
    if (btr > remain) {
        btr = remain;
    }
    uint8_t *out = (uint8_t *)buf;
    uint32_t csz = fs->csize * FAT_SECTOR_SIZE;
    while (btr > 0) {
        if (fp->fptr % csz == 0) {
            uint32_t clst;
            if (fp->fptr == 0) {
                clst = fp->obj.sclust;
            } else if (fp->cltbl) {
                clst = linkmap_clust(fp, fp->fptr);
            } else if ((r = fat_next(fs, fp->clust, &clst)) != FR_OK) {
                return abort_file(fp, r);
            }
            if (!fat_valid_clust(fs, clst)) {
                return abort_file(fp, FR_INT_ERR);
            }
            fp->clust = clst;
        }
        if (!fat_valid_clust(fs, fp->clust)) {
            return abort_file(fp, FR_INT_ERR);
        }
        uint32_t csect = fp->fptr / FAT_SECTOR_SIZE % fs->csize;
        uint32_t sect = fat_clust2sect(fs, fp->clust) + csect;
        uint32_t ofs = fp->fptr % FAT_SECTOR_SIZE, n;
        if (ofs == 0 && btr >= FAT_SECTOR_SIZE) {
            // fast path: whole sectors straight into the caller's buffer
            uint32_t cc = btr / FAT_SECTOR_SIZE;
            if (csect + cc > fs->csize) {
                cc = fs->csize - csect;
            }
            if (fat_disk_read(fs, out, sect, cc) != FR_OK) {
                return abort_file(fp, FR_DISK_ERR);
            }
            if (fs->wflag && fs->winsect - sect < cc) {
                memcpy(out + (fs->winsect - sect) * FAT_SECTOR_SIZE, fs->win, FAT_SECTOR_SIZE);
            }
            n = cc * FAT_SECTOR_SIZE;
        } else {
            if ((r = fat_move_window(fs, sect)) != FR_OK) {
                return abort_file(fp, r);
            }
            n = FAT_SECTOR_SIZE - ofs;
            if (n > btr) {
                n = btr;
            }
            memcpy(out, fs->win + ofs, n);
        }
        out += n;
        fp->fptr += n;
        btr -= n;
        done += n;
        if (br) {
            *br = done;
        }
    }
    return FR_OK;
}

fat_result_t f_write(fat_file_t *fp, const void *buf, uint32_t btw, uint32_t *bw) {
    uint32_t done = 0;
    if (bw) {
        *bw = 0;
    }
    fat_result_t r = check_file(fp);
    if (r != FR_OK) {
        return r;
    }
    if (!(fp->flag & FAT_WRITE)) {
        return FR_DENIED;
    }
    fat_fs_t *fs = fp->obj.fs;
    if ((r = fat_use_volume(fs, true)) != FR_OK) {
        return r;
    }
    if (fp->fptr + btw < fp->fptr) {
        btw = 0xFFFFFFFF - fp->fptr; // file sizes stop at 4 GiB - 1
    }
    fp->cltbl = nullptr; // the file may grow beyond its map
    const uint8_t *in = (const uint8_t *)buf;
    uint32_t csz = fs->csize * FAT_SECTOR_SIZE;
    while (btw > 0) {
        if (fp->fptr % csz == 0) {
            uint32_t clst;
            if (fp->fptr == 0) {
                clst = fp->obj.sclust;
                if (clst == 0 && (r = fat_create_chain(fs, 0, &clst)) != FR_OK) {
                    return abort_file(fp, r);
                }
                fp->obj.sclust = clst;
            } else {
                if ((r = fat_next(fs, fp->clust, &clst)) != FR_OK) {
                    return abort_file(fp, r);
                }
                if (clst == FAT_EOC && (r = fat_create_chain(fs, fp->clust, &clst)) != FR_OK) {
                    return abort_file(fp, r);
                }
            }
            if (clst == 0) {
                break; // the volume is full
            }
            fp->flag |= FF_MODIFIED;
            if (!fat_valid_clust(fs, clst)) {
                return abort_file(fp, FR_INT_ERR);
            }
            fp->clust = clst;
        }
        if (!fat_valid_clust(fs, fp->clust)) {
            return abort_file(fp, FR_INT_ERR);
        }
        uint32_t csect = fp->fptr / FAT_SECTOR_SIZE % fs->csize;
        uint32_t sect = fat_clust2sect(fs, fp->clust) + csect;
        uint32_t ofs = fp->fptr % FAT_SECTOR_SIZE, n;
        if (ofs == 0 && btw >= FAT_SECTOR_SIZE) {
            // fast path: whole sectors straight from the caller's buffer
            uint32_t cc = btw / FAT_SECTOR_SIZE;
            if (csect + cc > fs->csize) {
                cc = fs->csize - csect;
            }
            if (fs->winsect - sect < cc) {
                memcpy(fs->win, in + (fs->winsect - sect) * FAT_SECTOR_SIZE, FAT_SECTOR_SIZE);
                fs->wflag = 0;
            }
            if ((r = fat_disk_write(fs, in, sect, cc)) != FR_OK) {
                fs->winsect = WIN_NONE;
                return abort_file(fp, r);
            }
            n = cc * FAT_SECTOR_SIZE;
        } else {
            if (ofs == 0 && fp->fptr >= fp->obj.objsize) {
                // A sector past the end of the file holds nothing worth reading.
                if ((r = fat_sync_window(fs)) != FR_OK) {
                    return abort_file(fp, r);
                }
                memset(fs->win, 0, FAT_SECTOR_SIZE);
                fs->winsect = sect;
            } else if ((r = fat_move_window(fs, sect)) != FR_OK) {
                return abort_file(fp, r);
            }
            n = FAT_SECTOR_SIZE - ofs;
            if (n > btw) {
                n = btw;
            }
            memcpy(fs->win + ofs, in, n);
            fs->wflag = 1;
        }
        in += n;
        fp->fptr += n;
        btw -= n;
        done += n;
        if (fp->fptr > fp->obj.objsize) {
            fp->obj.objsize = fp->fptr;
        }
        fp->flag |= FF_MODIFIED;
        if (bw) {
            *bw = done;
        }
    }
    return FR_OK;
}

// Moves to `ofs` inside the file's allocated chain.
static fat_result_t seek_within(fat_file_t *fp, uint32_t ofs) {
    fat_fs_t *fs = fp->obj.fs;
    if (ofs == 0) {
        fp->fptr = 0;
        fp->clust = 0;
        return FR_OK;
    }
    uint32_t csz = fs->csize * FAT_SECTOR_SIZE;
    uint32_t target = (ofs - 1) / csz;
    if (fp->cltbl) {
        uint32_t c = linkmap_clust(fp, ofs - 1);
        if (!fat_valid_clust(fs, c)) {
            return FR_INT_ERR;
        }
        fp->clust = c;
        fp->fptr = ofs;
        return FR_OK;
    }
    uint32_t clst, steps;
    if (fp->fptr > 0 && (fp->fptr - 1) / csz <= target && fat_valid_clust(fs, fp->clust)) {
        clst = fp->clust;
        steps = target - (fp->fptr - 1) / csz;
    } else {
        clst = fp->obj.sclust;
        steps = target;
    }
    if (!fat_valid_clust(fs, clst) || steps >= fs->n_fatent) {
        return FR_INT_ERR; // no chain is longer than the volume
    }
    for (; steps > 0; steps--) {
        fat_result_t r = fat_next(fs, clst, &clst);
        if (r != FR_OK) {
            return r;
        }
        if (clst == FAT_EOC) {
            return FR_INT_ERR; // the chain is shorter than the file
        }
    }
    fp->clust = clst;
    fp->fptr = ofs;
    return FR_OK;
}

// Builds the link map: cltbl[0] is the table size in words; then pairs of (run length, first
// cluster) for each contiguous run of the chain, ending with 0. On FR_NOT_ENOUGH_CORE cltbl[0]
// holds the size needed.
static fat_result_t build_linkmap(fat_file_t *fp) {
    fat_fs_t *fs = fp->obj.fs;
    uint32_t *tbl = fp->cltbl;
    uint32_t size = tbl[0], need = 2;
    uint32_t cl = fp->obj.sclust, steps = 0;
    if (cl != 0) {
        if (!fat_valid_clust(fs, cl)) {
            return FR_INT_ERR;
        }
        do {
            uint32_t start = cl, run = 0, prev;
            do {
                prev = cl;
                run++;
                if (++steps >= fs->n_fatent) {
                    return FR_INT_ERR; // longer than the volume: a cycle
                }
                fat_result_t r = fat_next(fs, cl, &cl);
                if (r != FR_OK) {
                    return r;
                }
            } while (cl == prev + 1);
            need += 2;
            if (need <= size) {
                tbl[need - 3] = run;
                tbl[need - 2] = start;
            }
        } while (cl != FAT_EOC);
    }
    if (need > size) {
        tbl[0] = need;
        return FR_NOT_ENOUGH_CORE;
    }
    tbl[need - 1] = 0;
    return FR_OK;
}

fat_result_t f_lseek(fat_file_t *fp, uint32_t ofs) {
    fat_result_t r = check_file(fp);
    if (r != FR_OK) {
        return r;
    }
    if (ofs == FAT_CREATE_LINKMAP) {
        return fp->cltbl ? build_linkmap(fp) : FR_INVALID_PARAMETER;
    }
    uint32_t size = fp->obj.objsize;
    if (ofs <= size || !(fp->flag & FAT_WRITE)) {
        r = seek_within(fp, ofs < size ? ofs : size);
        return r == FR_OK ? r : abort_file(fp, r);
    }
    // Seeking past the end of a writable file extends it with zeros.
    if ((r = seek_within(fp, size)) != FR_OK) {
        return abort_file(fp, r);
    }
    static const uint8_t zeros[FAT_SECTOR_SIZE] = {};
    while (fp->fptr < ofs) {
        uint32_t n = ofs - fp->fptr, bw;
        if (n > sizeof(zeros)) {
            n = sizeof(zeros);
        }
        if ((r = f_write(fp, zeros, n, &bw)) != FR_OK) {
            return r;
        }
        if (bw < n) {
            return FR_DENIED; // the volume is full
        }
    }
    return FR_OK;
}

fat_result_t f_truncate(fat_file_t *fp) {
    fat_result_t r = check_file(fp);
    if (r != FR_OK) {
        return r;
    }
    if (!(fp->flag & FAT_WRITE)) {
        return FR_DENIED;
    }
    fat_fs_t *fs = fp->obj.fs;
    if (fp->fptr >= fp->obj.objsize) {
        return FR_OK;
    }
    if (fp->fptr == 0) {
        if (fp->obj.sclust != 0) {
            r = fat_remove_chain(fs, fp->obj.sclust, 0);
        }
        fp->obj.sclust = 0;
    } else {
        uint32_t next;
        r = fat_next(fs, fp->clust, &next);
        if (r == FR_OK && next != FAT_EOC) {
            r = fat_remove_chain(fs, next, fp->clust);
        }
    }
    fp->obj.objsize = fp->fptr;
    fp->flag |= FF_MODIFIED;
    return r == FR_OK ? r : abort_file(fp, r);
}

fat_result_t f_sync(fat_file_t *fp) {
    fat_result_t r = check_file(fp);
    if (r != FR_OK || !(fp->flag & FF_MODIFIED)) {
        return r;
    }
    fat_fs_t *fs = fp->obj.fs;
    if ((r = fat_move_window(fs, fp->dir_sect)) != FR_OK) {
        return r;
    }
    uint8_t *e = fs->win + fp->dir_ofs;
    e[DIR_ATTR] |= AM_ARC;
    fat_st_clust(fs, e, fp->obj.sclust);
    st32(e + DIR_FILE_SIZE, fp->obj.objsize);
    fat_stamp_entry(fs, e, false);
    fs->wflag = 1;
    fp->flag &= (uint8_t)~FF_MODIFIED;
    return fat_sync_fs(fs);
}

fat_result_t f_close(fat_file_t *fp) {
    fat_result_t r = fat_check_obj(fp ? &fp->obj : nullptr);
    if (r != FR_OK) {
        return r;
    }
    // The handle is released even when the final sync fails, so a failed close never keeps the
    // file locked; the error is still reported.
    if (fp->flag & FAT_WRITE) {
        r = f_sync(fp);
    }
    lock_release(fp->obj.fs, fp->lock);
    fp->obj.fs = nullptr;
    return r;
}
