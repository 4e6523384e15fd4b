// Operations on names and directories: listing, stat, creating and removing directories,
// unlinking, renaming, the current directory, time stamps and attributes.
#include "lib/fat/fat_internal.h"

// Cluster 0 means the root on FAT12/16 and in ".." links. A FAT32 root also has a real cluster,
// `dirbase`, so both values count as the root.
static bool is_root_clust(const fat_fs_t *fs, uint32_t c) {
    return c == 0 || (fs->type == FAT_TYPE_FAT32 && c == fs->dirbase);
}

// The cluster to store in a ".." entry or the current directory for directory `c`.
static uint32_t dir_link(const fat_fs_t *fs, uint32_t c) {
    // For example, on FAT32 with root cluster 2 this stores 0, the value ".." entries of root
    // children use.
    return is_root_clust(fs, c) ? 0 : c;
}

static bool is_dot_entry(const uint8_t *e) {
    // The name must be "." or ".." padded with spaces, so "..." or ".A" do not match.
    return e[DIR_NAME] == '.' && (e[1] == ' ' || (e[1] == '.' && e[2] == ' '));
}

// Resolves a path for an operation on an existing item: the item itself, never a directory that
// the path only designates (root, "."), nor a dot entry.
static fat_result_t find_item(fat_fs_t *fs, fat_dir_t *dp, const char *path, bool write) {
    fat_result_t r = fat_use_volume(fs, write);
    if (r != FR_OK) {
        return r;
    }
    dp->obj.fs = fs;
    r = fat_follow_path(dp, path);
    // Even when the path resolves, these flags mean no entry of its own was found, so callers
    // never edit an entry that is not the item.
    if (r == FR_OK && (dp->fn[NSFLAG] & (NS_NONAME | NS_DOT))) {
        r = FR_INVALID_NAME;
    }
    return r;
}

fat_result_t f_opendir(fat_fs_t *fs, fat_dir_t *dp, const char *path) {
    if (!dp) {
        return FR_INVALID_OBJECT;
    }
    fat_result_t r = fat_use_volume(fs, false);
    if (r == FR_OK) {
        dp->obj.fs = fs;
        r = fat_follow_path(dp, path);
    }
    // A path that designates a directory itself (NS_NONAME) leaves `dp` on that directory already.
    // A named entry is reopened at its start cluster, and a named file gives FR_NO_PATH.
    if (r == FR_OK && !(dp->fn[NSFLAG] & NS_NONAME)) {
        const uint8_t *e = fat_dir_entry(dp);
        if (e[DIR_ATTR] & AM_DIR) {
            fat_dir_init(dp, fs, fat_ld_clust(fs, e));
        } else {
            r = FR_NO_PATH;
        }
    }
    if (r == FR_OK) {
        r = fat_dir_sdi(dp, 0);
    }
    if (r == FR_NO_FILE) {
        r = FR_NO_PATH;
    }
    // Clearing `fs` makes fat_check_obj reject the handle after a failed open.
    if (r != FR_OK) {
        dp->obj.fs = nullptr;
    }
    return r;
}

fat_result_t f_readdir(fat_dir_t *dp, fat_info_t *info) {
    fat_result_t r = fat_check_obj(dp ? &dp->obj : nullptr);
    if (r != FR_OK) {
        return r;
    }
    // A null `info` only rewinds the listing.
    if (!info) {
        return fat_dir_sdi(dp, 0);
    }
    for (;;) {
        bool has_lfn;
        r = fat_dir_read(dp, false, &has_lfn);
        // The end of the directory is reported as success with an empty `fname`.
        if (r == FR_NO_FILE) {
            info->fname[0] = 0;
            info->altname[0] = 0;
            return FR_OK;
        }
        if (r != FR_OK) {
            return r;
        }
        // Dot entries are skipped: the loop reads on until it finds another entry.
        bool dot = is_dot_entry(fat_dir_entry(dp));
        if (!dot) {
            fat_get_fileinfo(dp, has_lfn, info);
        }
        r = fat_dir_next(dp, false);
        // Reaching the end while advancing is tolerated because the entry just read is still
        // returned.
        if (r != FR_OK && r != FR_NO_FILE) {
            return r;
        }
        if (!dot) {
            return FR_OK;
        }
    }
}

fat_result_t f_closedir(fat_dir_t *dp) {
    fat_result_t r = fat_check_obj(dp ? &dp->obj : nullptr);
    if (r == FR_OK) {
        dp->obj.fs = nullptr;
    }
    return r;
}

fat_result_t f_stat(fat_fs_t *fs, const char *path, fat_info_t *info) {
    fat_dir_t dj;
    fat_result_t r = find_item(fs, &dj, path, false);
    bool has_lfn;
    if (r == FR_OK) {
        // The entry is re-read before fat_get_fileinfo fills `info`; a null `info` only tests that
        // the item exists.
        r = fat_dir_reload(&dj, &has_lfn);
    }
    if (r == FR_OK && info) {
        fat_get_fileinfo(&dj, has_lfn, info);
    }
    return r;
}

// FR_OK when the directory starting at `clst` holds nothing but its dot entries.
static fat_result_t dir_is_empty(fat_fs_t *fs, uint32_t clst) {
    fat_dir_t dj;
    fat_dir_init(&dj, fs, clst);
    fat_result_t r = fat_dir_sdi(&dj, 0);
    while (r == FR_OK) {
        bool has_lfn;
        r = fat_dir_read(&dj, false, &has_lfn);
        if (r != FR_OK) {
            break;
        }
        // The first entry found that is not a dot entry makes the directory non-empty, and
        // reaching the end (FR_NO_FILE) means it is empty.
        if (!is_dot_entry(fat_dir_entry(&dj))) {
            return FR_DENIED;
        }
        r = fat_dir_next(&dj, false);
    }
    return r == FR_NO_FILE ? FR_OK : r;
}

fat_result_t f_unlink(fat_fs_t *fs, const char *path) {
    fat_dir_t dj;
    fat_result_t r = fat_begin_change(fs);
    if (r == FR_OK) {
        r = find_item(fs, &dj, path, true);
    }
    if (r != FR_OK) {
        return r;
    }
    // Items that are open elsewhere are refused here, before anything is changed.
    if ((r = fat_lock_check(&dj, true)) != FR_OK) {
        return r;
    }
    const uint8_t *e = fat_dir_entry(&dj);
    uint8_t attr = e[DIR_ATTR];
    uint32_t clst = fat_ld_clust(fs, e);
    if (attr & AM_RDO) {
        return FR_DENIED;
    }
    if (attr & AM_DIR) {
        if (is_root_clust(fs, clst)) {
            return FR_INT_ERR; // a directory entry naming the root
        }
        // The current directory cannot be removed, or `cdir` would point at a freed cluster.
        if (clst == fs->cdir) {
            return FR_DENIED;
        }
        if ((r = dir_is_empty(fs, clst)) != FR_OK) {
            return r;
        }
    }
    // The entry goes first: should freeing the chain fail, clusters are lost but never shared.
    if ((r = fat_dir_remove(&dj)) != FR_OK) {
        return r;
    }
    // A start cluster of 0 means an empty file with no chain to free.
    if (clst != 0 && (r = fat_remove_chain(fs, clst, 0)) != FR_OK) {
        return r;
    }
    return fat_sync_fs(fs);
}

// Writes the "." and ".." entries into the first sector of a new directory cluster.
static fat_result_t init_dir_cluster(fat_fs_t *fs, uint32_t dcl, uint32_t parent) {
    // The whole cluster is zeroed so that every entry after the two dot entries reads as the end
    // of the directory. The window is then loaded onto the cluster's first sector.
    fat_result_t r = fat_clear_clust(fs, dcl);
    if (r != FR_OK || (r = fat_move_window(fs, fat_clust2sect(fs, dcl))) != FR_OK) {
        return r;
    }
    for (unsigned i = 0; i < 2; i++) {
        uint8_t *e = fs->win + i * SZ_DIRE;
        memset(e, ' ', 11);
        e[0] = '.';
        if (i) {
            e[1] = '.';
        }
        e[DIR_ATTR] = AM_DIR;
        fat_stamp_entry(fs, e, true);
        // "." points at the new cluster itself, and ".." points at the parent, or at 0 for the
        // root.
        fat_st_clust(fs, e, i ? parent : dcl);
    }
    fs->wflag = 1;
    return FR_OK;
}

fat_result_t f_mkdir(fat_fs_t *fs, const char *path) {
    fat_result_t r = fat_begin_change(fs);
    if (r != FR_OK) {
        return r;
    }
    fat_dir_t dj;
    dj.obj.fs = fs;
    r = fat_follow_path(&dj, path);
    // FR_OK means the name already exists. FR_NO_FILE means only the last segment is missing,
    // which leaves `dj` on the parent with the name parsed for registration.
    if (r == FR_OK) {
        return FR_EXIST;
    }
    if (r != FR_NO_FILE) {
        return r;
    }
    uint32_t dcl;
    if ((r = fat_create_chain(fs, 0, &dcl)) != FR_OK) {
        return r;
    }
    // A new chain at cluster 0 means no free cluster was found.
    if (dcl == 0) {
        return FR_DENIED;
    }
    r = init_dir_cluster(fs, dcl, dir_link(fs, dj.obj.sclust));
    if (r == FR_OK) {
        r = fat_dir_register(&dj);
    }
    if (r != FR_OK) {
        // Frees the cluster so a failed mkdir loses none. The original error is returned, not the
        // result of this cleanup.
        fat_remove_chain(fs, dcl, 0);
        return r;
    }
    uint8_t *e = fat_dir_entry(&dj);
    e[DIR_ATTR] = AM_DIR;
    fat_stamp_entry(fs, e, true);
    fat_st_clust(fs, e, dcl);
    fs->wflag = 1;
    return fat_sync_fs(fs);
}

// Is directory `dcl` the directory `clst` or one of its ancestors? Walks up the ".." links.
static fat_result_t is_ancestor(fat_fs_t *fs, uint32_t dcl, uint32_t clst, bool *yes) {
    *yes = false;
    // Moving /A into /A/B calls this with dcl = A and clst = B. B's ".." entry leads to A, which
    // matches, so `*yes` becomes true. The depth limit of `n_fatent` stops a loop in damaged ".."
    // links.
    for (uint32_t depth = 0; !is_root_clust(fs, clst); depth++) {
        if (clst == dcl) {
            *yes = true;
            return FR_OK;
        }
        if (!fat_valid_clust(fs, clst) || depth >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        fat_result_t r = fat_move_window(fs, fat_clust2sect(fs, clst));
        if (r != FR_OK) {
            return r;
        }
        // ".." is always the second entry of a directory's first sector, as init_dir_cluster
        // writes it.
        const uint8_t *e = fs->win + SZ_DIRE;
        if (memcmp(e, "..         ", 11) != 0) {
            return FR_INT_ERR;
        }
        clst = fat_ld_clust(fs, e);
    }
    return FR_OK;
}

fat_result_t f_rename(fat_fs_t *fs, const char *path_old, const char *path_new) {
    fat_dir_t djo, djn;
    fat_result_t r = fat_begin_change(fs);
    if (r == FR_OK) {
        r = find_item(fs, &djo, path_old, true);
    }
    if (r != FR_OK) {
        return r;
    }
    if ((r = fat_lock_check(&djo, true)) != FR_OK) {
        return r;
    }
    uint8_t saved[SZ_DIRE];
    // The old entry is copied because following the new path reuses the window that holds it.
    memcpy(saved, fat_dir_entry(&djo), SZ_DIRE);
    bool is_dir = saved[DIR_ATTR] & AM_DIR;
    uint32_t dcl = fat_ld_clust(fs, saved);

    djn.obj.fs = fs;
    r = fat_follow_path(&djn, path_new);
    if (r == FR_OK) {
        // A match at the same sector and offset is the item itself, as in a rename that only
        // changes letter case. That case goes on as if the new name were free.
        bool same = !(djn.fn[NSFLAG] & NS_NONAME) && djn.sect == djo.sect && djn.dptr == djo.dptr;
        if (!same) {
            return FR_EXIST;
        }
        r = FR_NO_FILE; // a new spelling of the same name
    }
    if (r != FR_NO_FILE) {
        return r;
    }
    if (djn.fn[NSFLAG] & NS_DOT) {
        return FR_INVALID_NAME;
    }
    // Parents that differ mean the item moves to another directory.
    bool moved = djn.obj.sclust != djo.obj.sclust;
    if (is_dir && moved) {
        bool inside;
        if ((r = is_ancestor(fs, dcl, djn.obj.sclust, &inside)) != FR_OK) {
            return r;
        }
        if (inside) {
            return FR_INVALID_NAME; // a directory cannot move into itself
        }
    }
    if ((r = fat_dir_register(&djn)) != FR_OK) {
        return r;
    }
    uint8_t *e = fat_dir_entry(&djn);
    // Everything from the creation time to the end of the entry (time stamps, start cluster, size)
    // carries over, so the new name owns the old data. Files are also marked for archiving.
    memcpy(e + DIR_CRT_TIME_TENTH, saved + DIR_CRT_TIME_TENTH, SZ_DIRE - DIR_CRT_TIME_TENTH);
    e[DIR_ATTR] = (uint8_t)(is_dir ? saved[DIR_ATTR] : saved[DIR_ATTR] | AM_ARC);
    fs->wflag = 1;
    // A moved directory's ".." must point at its new parent. It is rewritten only if the second
    // entry really is "..".
    if (is_dir && moved && fat_valid_clust(fs, dcl)) {
        if ((r = fat_move_window(fs, fat_clust2sect(fs, dcl))) != FR_OK) {
            return r;
        }
        uint8_t *dotdot = fs->win + SZ_DIRE;
        if (memcmp(dotdot, "..         ", 11) == 0) {
            fat_st_clust(fs, dotdot, dir_link(fs, djn.obj.sclust));
            fs->wflag = 1;
        }
    }
    // The old entries have not moved: registering only fills free entries.
    if ((r = fat_dir_remove(&djo)) != FR_OK) {
        return r;
    }
    return fat_sync_fs(fs);
}

fat_result_t f_chdir(fat_fs_t *fs, const char *path) {
    fat_result_t r = fat_use_volume(fs, false);
    if (r != FR_OK) {
        return r;
    }
    fat_dir_t dj;
    dj.obj.fs = fs;
    r = fat_follow_path(&dj, path);
    if (r == FR_OK) {
        // A path that designates a directory itself is stored through dir_link, so the root is
        // always recorded as 0.
        if (dj.fn[NSFLAG] & NS_NONAME) {
            fs->cdir = dir_link(fs, dj.obj.sclust);
        } else {
            const uint8_t *e = fat_dir_entry(&dj);
            if (!(e[DIR_ATTR] & AM_DIR)) {
                return FR_NO_PATH;
            }
            fs->cdir = dir_link(fs, fat_ld_clust(fs, e));
        }
    }
    return r == FR_NO_FILE ? FR_NO_PATH : r;
}

fat_result_t f_getcwd(fat_fs_t *fs, char *buf, uint32_t len) {
    fat_result_t r = fat_use_volume(fs, false);
    if (r != FR_OK) {
        return r;
    }
    if (!buf || len < 2) {
        return FR_NOT_ENOUGH_CORE;
    }
    // The path is built backwards from the end of the buffer, one level per step; each level
    // takes at least two bytes, so the buffer bounds the walk.
    uint32_t i = len - 1;
    buf[i] = 0;
    uint32_t cur = fs->cdir;
    fat_info_t info;
    while (!is_root_clust(fs, cur)) {
        // Each step reads the current directory's "..", then scans the parent for the subdirectory
        // entry whose start cluster is `cur`. For /A/B this writes "/B" at the end of the buffer,
        // then "/A" before it, giving "/A/B".
        if (!fat_valid_clust(fs, cur)) {
            return FR_INT_ERR;
        }
        if ((r = fat_move_window(fs, fat_clust2sect(fs, cur))) != FR_OK) {
            return r;
        }
        const uint8_t *dotdot = fs->win + SZ_DIRE;
        if (memcmp(dotdot, "..         ", 11) != 0) {
            return FR_INT_ERR;
        }
        uint32_t parent = fat_ld_clust(fs, dotdot);
        fat_dir_t dj;
        fat_dir_init(&dj, fs, parent);
        r = fat_dir_sdi(&dj, 0);
        bool found = false;
        while (r == FR_OK) {
            bool has_lfn;
            if ((r = fat_dir_read(&dj, false, &has_lfn)) != FR_OK) {
                break;
            }
            const uint8_t *e = fat_dir_entry(&dj);
            if ((e[DIR_ATTR] & AM_DIR) && !is_dot_entry(e) && fat_ld_clust(fs, e) == cur) {
                fat_get_fileinfo(&dj, has_lfn, &info);
                found = true;
                break;
            }
            r = fat_dir_next(&dj, false);
        }
        if (!found) {
            return r == FR_OK || r == FR_NO_FILE ? FR_NO_PATH : r;
        }
        uint32_t n = (uint32_t)strlen(info.fname);
        // The name and its leading slash need n+1 bytes in front of position `i`.
        if (i < n + 1) {
            return FR_NOT_ENOUGH_CORE;
        }
        i -= n;
        memcpy(buf + i, info.fname, n);
        buf[--i] = '/';
        cur = parent;
    }
    // Nothing written means the current directory is the root, which reads as "/".
    if (i == len - 1) {
        buf[--i] = '/';
    }
    // Shifts the finished path and its terminator to the start of `buf`.
    memmove(buf, buf + i, len - i);
    return FR_OK;
}

fat_result_t f_utime(fat_fs_t *fs, const char *path, const fat_info_t *info) {
    fat_dir_t dj;
    fat_result_t r = find_item(fs, &dj, path, true);
    if (r != FR_OK) {
        return r;
    }
    uint8_t *e = fat_dir_entry(&dj);
    // Only the modification time and date change; the creation time is kept.
    st16(e + DIR_WRT_TIME, info->ftime);
    st16(e + DIR_WRT_TIME + 2, info->fdate);
    fs->wflag = 1;
    return fat_sync_fs(fs);
}

fat_result_t f_chmod(fat_fs_t *fs, const char *path, uint8_t attr, uint8_t mask) {
    fat_dir_t dj;
    fat_result_t r = find_item(fs, &dj, path, true);
    if (r != FR_OK) {
        return r;
    }
    // Restricting the mask keeps AM_DIR and AM_VOL out of reach. For example, attr AM_RDO with
    // mask AM_RDO|AM_ARC sets read-only and clears archive.
    mask &= AM_RDO | AM_HID | AM_SYS | AM_ARC;
    uint8_t *e = fat_dir_entry(&dj);
    e[DIR_ATTR] = (uint8_t)((attr & mask) | (e[DIR_ATTR] & ~mask));
    fs->wflag = 1;
    return fat_sync_fs(fs);
}
