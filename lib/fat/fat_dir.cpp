// Directory traversal: positioning on entries, growing directories, reading and finding items
// with their long names, creating and removing entries, and resolving paths.
//
// An item is a run of long-name entries followed by its short entry. The long-name entries are
// stored last part first, each numbered (the first stored one flagged LLEF) and carrying the
// checksum of the short name; a run counts only when the numbering is complete and every
// checksum matches, otherwise the short entry stands alone. `blk_ofs` records where the run of
// the current item starts, so that removing an item removes its long-name entries too.
#include "lib/fat/fat_internal.h"

// Offsets of the 13 UTF-16 units inside a long-name entry.
static constexpr uint8_t lfn_offsets[LFN_CHARS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// True for the FAT12/16 fixed root (cluster 0) and for the FAT32 root, which fat_dir_init records
// by its real start cluster `dirbase`.
static bool is_root(const fat_fs_t *fs, uint32_t sclust) {
    return sclust == 0 || (fs->type == FAT_TYPE_FAT32 && sclust == fs->dirbase);
}

// Any FAT32 start cluster of 0 is turned into `dirbase`, so a `sclust` of 0 later always means the
// FAT12/16 fixed root. The record is left with no position (`sect` 0) until fat_dir_sdi places it.
void fat_dir_init(fat_dir_t *dp, fat_fs_t *fs, uint32_t sclust) {
    dp->obj.fs = fs;
    dp->obj.id = fs->id;
    dp->obj.attr = AM_DIR;
    dp->obj.objsize = 0;
    dp->obj.sclust = sclust == 0 && fs->type == FAT_TYPE_FAT32 ? fs->dirbase : sclust;
    dp->blk_ofs = FAT_NO_BLOCK;
    dp->dptr = 0;
    dp->clust = 0;
    dp->sect = 0;
}

// Places `dp` on the entry at byte offset `ofs`, following the cluster chain from the start.
// Example: with csize 4 a cluster holds 2048 bytes, so ofs 4704 follows two links and lands in
// sector 1 of that third cluster (4704 % 2048 = 608, and 608 / 512 = 1).
fat_result_t fat_dir_sdi(fat_dir_t *dp, uint32_t ofs) {
    fat_fs_t *fs = dp->obj.fs;
    // Cleared first so that every failure leaves the record at end of directory.
    dp->sect = 0;
    // The offset must be a whole number of entries and stay below the directory size limit.
    if (ofs >= MAX_DIR_BYTES || ofs % SZ_DIRE) {
        return FR_INT_ERR;
    }
    uint32_t clst = dp->obj.sclust, sect;
    if (clst == 0) { // the FAT12/16 root: a fixed run of sectors
        // The fixed root only exists on FAT12/16, and its entry count is fixed by `n_rootdir`.
        if (fs->type == FAT_TYPE_FAT32 || ofs / SZ_DIRE >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        sect = fs->dirbase + ofs / FAT_SECTOR_SIZE;
    } else {
        uint32_t csz = fs->csize * FAT_SECTOR_SIZE;
        if (!fat_valid_clust(fs, clst)) {
            return FR_INT_ERR;
        }
        for (uint32_t n = ofs / csz; n > 0; n--) {
            fat_result_t r = fat_next(fs, clst, &clst);
            if (r != FR_OK) {
                return r;
            }
            // The chain ended before the offset, so the directory is shorter than its callers
            // believe.
            if (clst == FAT_EOC) {
                return FR_INT_ERR;
            }
        }
        sect = fat_clust2sect(fs, clst) + ofs % csz / FAT_SECTOR_SIZE;
    }
    dp->clust = clst;
    dp->sect = sect;
    dp->dptr = ofs;
    return FR_OK;
}

// Advances one entry. With `stretch`, a chain that ends is grown by a new zeroed cluster instead
// of ending the walk. Hitting a size limit reports FR_DENIED when stretching (no room) and
// FR_NO_FILE when reading (end).
fat_result_t fat_dir_next(fat_dir_t *dp, bool stretch) {
    fat_fs_t *fs = dp->obj.fs;
    uint32_t ofs = dp->dptr + SZ_DIRE;
    if (dp->sect == 0) {
        return FR_NO_FILE;
    }
    if (ofs >= MAX_DIR_BYTES) {
        dp->sect = 0;
        return stretch ? FR_DENIED : FR_NO_FILE;
    }
    // Only an offset that crosses into a new sector needs a new sector number. A `clust` of 0
    // marks the fixed root, whose sectors are contiguous.
    if (ofs % FAT_SECTOR_SIZE == 0) {
        if (dp->clust == 0) {
            if (ofs / SZ_DIRE >= fs->n_rootdir) {
                dp->sect = 0;
                return stretch ? FR_DENIED : FR_NO_FILE;
            }
            dp->sect++;
        } else if (ofs / FAT_SECTOR_SIZE % fs->csize == 0) {
            uint32_t next;
            fat_result_t r = fat_next(fs, dp->clust, &next);
            if (r != FR_OK) {
                return r;
            }
            if (next == FAT_EOC) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                if ((r = fat_create_chain(fs, dp->clust, &next)) != FR_OK) {
                    return r;
                }
                // A new cluster of 0 means the volume had no free cluster.
                if (next == 0) {
                    return FR_DENIED;
                }
                // The new cluster is zeroed so that its entries read as unused, and so also as the
                // directory's end.
                if ((r = fat_clear_clust(fs, next)) != FR_OK) {
                    return r;
                }
            }
            dp->clust = next;
            dp->sect = fat_clust2sect(fs, next);
        } else {
            dp->sect++;
        }
    }
    // `dptr` only moves on success, so a failed step leaves the previous position.
    dp->dptr = ofs;
    return FR_OK;
}

// Finds `n` consecutive free entries, growing the directory when needed; `dp` ends on the last.
static fat_result_t dir_alloc(fat_dir_t *dp, unsigned n) {
    // The search starts from the first entry every time. `count` is reset by each entry in use, so
    // only an unbroken run counts. Example: free entries at offsets 64, 96 and 128 with n = 3 end
    // the search with `dptr` 128. An FR_NO_FILE from the walk is reported as FR_DENIED.
    fat_fs_t *fs = dp->obj.fs;
    fat_result_t r = fat_dir_sdi(dp, 0);
    unsigned count = 0;
    while (r == FR_OK) {
        if ((r = fat_move_window(fs, dp->sect)) != FR_OK) {
            break;
        }
        uint8_t c = fat_dir_entry(dp)[DIR_NAME];
        // A first byte of DDEM (deleted) or 0 (never used) marks the entry free.
        count = c == DDEM || c == 0 ? count + 1 : 0;
        if (count == n) {
            return FR_OK;
        }
        r = fat_dir_next(dp, true);
    }
    return r == FR_NO_FILE ? FR_DENIED : r;
}

// Stores the 13 units of a long-name entry at their place in `lfn`; false when they are not
// well formed.
static bool pick_lfn(uint16_t *lfn, const uint8_t *e) {
    // Parts are numbered 1 to 20, enough for 255 units at 13 per entry. Part `ord` fills `lfn`
    // from index (ord - 1) * 13, so part 2 starts at index 13.
    unsigned ord = e[LDIR_ORD] & 0x3F;
    if (ord == 0 || ord > 20 || e[LDIR_TYPE] != 0 || ld16(e + LDIR_FST_CLUS_LO) != 0) {
        return false;
    }
    unsigned i = (ord - 1) * LFN_CHARS;
    bool ended = false;
    for (unsigned s = 0; s < LFN_CHARS; s++) {
        uint16_t wc = ld16(e + lfn_offsets[s]);
        // Units after the terminator are padding and are not stored.
        if (ended) {
            continue;
        }
        if (wc == 0) {
            ended = true;
            if (i <= FAT_LFN_MAX) {
                lfn[i] = 0;
            }
            continue;
        }
        // A unit at index 255 or beyond would make the name longer than FAT_LFN_MAX.
        if (i >= FAT_LFN_MAX) {
            return false;
        }
        lfn[i++] = wc;
    }
    if (e[LDIR_ORD] & LLEF) {
        if (!ended) {
            lfn[i] = 0; // a name filling its last entry exactly has no terminator
        }
    } else if (ended) {
        return false; // only the last part may be short
    }
    return true;
}

// Compares a long-name entry with its part of the wanted name, ignoring case.
static bool cmp_lfn(const uint16_t *lfn, const uint8_t *e) {
    if (ld16(e + LDIR_FST_CLUS_LO) != 0) {
        return false;
    }
    // Same placement as pick_lfn. `wc` stays non-zero until the entry's terminator has been
    // compared against the wanted name, which must also end there. Past the terminator every unit
    // must be the 0xFFFF padding.
    unsigned i = ((e[LDIR_ORD] & 0x3F) - 1u) * LFN_CHARS;
    uint16_t wc = 1;
    for (unsigned s = 0; s < LFN_CHARS; s++) {
        uint16_t uc = ld16(e + lfn_offsets[s]);
        if (wc) {
            if (i > FAT_LFN_MAX || fat_wtoupper(uc) != fat_wtoupper(lfn[i++])) {
                return false;
            }
            wc = uc;
        } else if (uc != 0xFFFF) {
            return false;
        }
    }
    // A last part that is full (no terminator) matches only if the wanted name also ends right
    // after it. Otherwise the wanted name is longer than the stored one.
    return !((e[LDIR_ORD] & LLEF) && wc && i <= FAT_LFN_MAX && lfn[i]);
}

// Writes part `ord` of `lfn` into `e`. Once the terminator has been written, the remaining slots
// get the 0xFFFF padding. `last` flags the highest part, which is the one stored first.
static void put_lfn(const uint16_t *lfn, uint8_t *e, unsigned ord, uint8_t sum, bool last) {
    e[LDIR_ATTR] = AM_LFN;
    e[LDIR_TYPE] = 0;
    e[LDIR_CHKSUM] = sum;
    st16(e + LDIR_FST_CLUS_LO, 0);
    unsigned i = (ord - 1) * LFN_CHARS;
    uint16_t wc = 0;
    for (unsigned s = 0; s < LFN_CHARS; s++) {
        if (wc != 0xFFFF) {
            wc = lfn[i++];
        }
        st16(e + lfn_offsets[s], wc);
        if (wc == 0) {
            wc = 0xFFFF;
        }
    }
    e[LDIR_ORD] = (uint8_t)(ord | (last ? LLEF : 0));
}

static bool is_label_entry(const uint8_t *e) {
    // Long-name entries are excluded first, since their attribute value is a combination that also
    // has the volume bit set.
    uint8_t a = e[DIR_ATTR] & AM_MASK;
    return a != AM_LFN && (a & AM_VOL);
}

// Reads forward from the current position to the next short entry of the wanted kind: label or
// not, per `want_label`. It collects any valid long name into `fs->lfn` on the way. `ord` is the
// part expected next, and 0xFF means no run is in progress. On FR_OK `dp` sits on the short entry
// with its sector in the window.
fat_result_t fat_dir_read(fat_dir_t *dp, bool want_label, bool *has_lfn) {
    fat_fs_t *fs = dp->obj.fs;
    uint8_t ord = 0xFF, sum = 0xFF;
    dp->blk_ofs = FAT_NO_BLOCK;
    while (dp->sect) {
        fat_result_t r = fat_move_window(fs, dp->sect);
        if (r != FR_OK) {
            return r;
        }
        const uint8_t *e = fat_dir_entry(dp);
        uint8_t c = e[DIR_NAME], a = e[DIR_ATTR] & AM_MASK;
        if (c == 0) {
            dp->sect = 0;
            return FR_NO_FILE;
        }
        if (c == DDEM) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            // The LLEF entry starts a run. Each later part must carry the next lower number and
            // the same checksum, or the run is dropped.
            if (c & LLEF) {
                sum = e[LDIR_CHKSUM];
                ord = c & 0x3F;
                dp->blk_ofs = dp->dptr;
                if (!pick_lfn(fs->lfn, e)) {
                    ord = 0xFF;
                }
            } else if (ord != 0xFF && c == ord - 1 && e[LDIR_CHKSUM] == sum && pick_lfn(fs->lfn, e)) {
                ord = c;
            } else {
                ord = 0xFF;
            }
        } else if (is_label_entry(e) == want_label) {
            *has_lfn = !want_label && ord == 1 && sum == fat_sum_sfn(e) && fs->lfn[0] != 0;
            if (!*has_lfn) {
                dp->blk_ofs = FAT_NO_BLOCK;
            }
            return FR_OK;
        } else {
            // An entry of the other kind breaks any run before it.
            ord = 0xFF;
        }
        r = fat_dir_next(dp, false);
        if (r != FR_OK) {
            return r;
        }
    }
    return FR_NO_FILE;
}

// Finds the item by name; with `sfn_only` only an exact short name counts.
static fat_result_t dir_find(fat_dir_t *dp, bool sfn_only) {
    // The wanted name is taken from `dp->fn` (short form with flags) and from `fs->lfn` (long
    // form). `name_ok` is ANDed with each part's comparison, so one mismatching part spoils the
    // whole run. `blk` remembers where the current run began.
    fat_fs_t *fs = dp->obj.fs;
    fat_result_t r = fat_dir_sdi(dp, 0);
    if (r != FR_OK) {
        return r;
    }
    const uint8_t *fn = dp->fn;
    uint8_t ord = 0xFF, sum = 0xFF;
    bool name_ok = false; // the long-name run so far matches the wanted name
    uint32_t blk = FAT_NO_BLOCK;
    uint16_t shown[13];
    do {
        if ((r = fat_move_window(fs, dp->sect)) != FR_OK) {
            return r;
        }
        const uint8_t *e = fat_dir_entry(dp);
        uint8_t c = e[DIR_NAME], a = e[DIR_ATTR] & AM_MASK;
        if (c == 0) {
            dp->sect = 0;
            return FR_NO_FILE;
        }
        if (c == DDEM || is_label_entry(e)) {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            if (c & LLEF) {
                sum = e[LDIR_CHKSUM];
                ord = c & 0x3F;
                blk = dp->dptr;
                name_ok = ord >= 1 && ord <= 20;
                if (!name_ok) {
                    ord = 0xFF;
                }
            } else if (ord == 0xFF || c != ord - 1 || e[LDIR_CHKSUM] != sum) {
                ord = 0xFF;
            } else {
                ord = c;
            }
            if (ord != 0xFF) {
                name_ok = name_ok && cmp_lfn(fs->lfn, e);
            }
        } else {
            // The match rules are tried in order. The exact short name is used alone for
            // `sfn_only`. Otherwise the order is a complete matching long name, then the short
            // name unless the wanted short form lost characters (NS_LOSS), then the displayed
            // short name of an entry that has no long name.
            bool lfn_valid = ord == 1 && sum == fat_sum_sfn(e);
            bool match;
            if (sfn_only) {
                match = memcmp(e, fn, 11) == 0;
            } else if (lfn_valid && name_ok) {
                match = true;
            } else if (!(fn[NSFLAG] & NS_LOSS) && memcmp(e, fn, 11) == 0) {
                match = true;
            } else if (!lfn_valid && !(fn[NSFLAG] & NS_DOT)) {
                // A short entry on its own is also found by its displayed name.
                fat_sfn_to_utf16(e, shown);
                match = fat_lfn_equal(shown, fs->lfn);
            } else {
                match = false;
            }
            if (match) {
                // The run start is kept only when the long name belonged to this entry, so that
                // fat_dir_remove deletes the whole item.
                dp->blk_ofs = lfn_valid ? blk : FAT_NO_BLOCK;
                return FR_OK;
            }
            ord = 0xFF;
        }
        r = fat_dir_next(dp, false);
    } while (r == FR_OK);
    return r;
}

fat_result_t fat_dir_find(fat_dir_t *dp) {
    return dir_find(dp, false);
}

// Adds the item named in `dp->fn` and `fs->lfn` at the first big enough free run. Only the name
// and case bits are set in the short entry; the caller fills in the rest while the window still
// holds it.
fat_result_t fat_dir_register(fat_dir_t *dp) {
    fat_fs_t *fs = dp->obj.fs;
    uint8_t *fn = dp->fn;
    uint8_t flags = fn[NSFLAG];
    if (flags & (NS_DOT | NS_NONAME)) {
        return FR_INVALID_NAME;
    }
    unsigned len = fat_wlen(fs->lfn);
    fat_result_t r;
    if (flags & NS_LOSS) {
        // Pick the first free numbered tail; after a few, spread the numbers by a hash of the
        // long name so that a crowded directory does not need thousands of probes.
        uint8_t base[11];
        memcpy(base, fn, 11);
        uint32_t hash = 0;
        for (unsigned i = 0; i < len; i++) {
            hash = hash * 31 + fs->lfn[i];
        }
        uint32_t seq = 0;
        for (unsigned attempt = 1;; attempt++) {
            if (attempt > 200) {
                return FR_DENIED;
            }
            // Tails 1 to 5 are tried first, then spread values in 1..999999. Example: with hash 0,
            // attempt 6 gives 47514 % 999999 + 1 = 47515. A tail taken by an existing short name
            // (FR_OK from dir_find) moves on to the next attempt.
            seq = attempt <= 5 ? attempt : (hash + attempt * 7919u) % 999999u + 1;
            fat_gen_numname(fn, base, seq);
            r = dir_find(dp, true);
            if (r == FR_NO_FILE) {
                break;
            }
            if (r != FR_OK) {
                return r;
            }
        }
    }
    // 13 units per entry, rounded up: a 20-unit name needs 2 long-name entries.
    unsigned n_lfn = flags & NS_LFN ? (len + LFN_CHARS - 1) / LFN_CHARS : 0;
    if ((r = dir_alloc(dp, n_lfn + 1)) != FR_OK) {
        return r;
    }
    // dir_alloc left `dptr` on the last free entry, which is reserved for the short entry. The
    // long-name entries take the slots just before it: with 2 parts and dptr 128, start is 64.
    uint32_t start = dp->dptr - n_lfn * SZ_DIRE;
    if (n_lfn) {
        uint8_t sum = fat_sum_sfn(fn);
        if ((r = fat_dir_sdi(dp, start)) != FR_OK) {
            return r;
        }
        // Parts are written highest number first, the order they are stored in, and LLEF goes on
        // that first one.
        for (unsigned ord = n_lfn; ord >= 1; ord--) {
            if ((r = fat_move_window(fs, dp->sect)) != FR_OK) {
                return r;
            }
            put_lfn(fs->lfn, fat_dir_entry(dp), ord, sum, ord == n_lfn);
            fs->wflag = 1;
            if ((r = fat_dir_next(dp, false)) != FR_OK) {
                // The run was just allocated, so reaching its end early means the directory
                // changed under the walk.
                return r == FR_NO_FILE ? FR_INT_ERR : r;
            }
        }
    }
    if ((r = fat_move_window(fs, dp->sect)) != FR_OK) {
        return r;
    }
    uint8_t *e = fat_dir_entry(dp);
    memset(e, 0, SZ_DIRE);
    memcpy(e + DIR_NAME, fn, 11);
    // The case bits record that the body or the extension was all lower case, so the short entry
    // shows the name in that case.
    e[DIR_NTRES] = (uint8_t)((flags & NS_BODY ? NT_LBASE : 0) | (flags & NS_EXT ? NT_LEXT : 0));
    fs->wflag = 1;
    dp->blk_ofs = n_lfn ? start : FAT_NO_BLOCK;
    return FR_OK;
}

// Marks every entry from the item's long-name run, or from the short entry alone, through the
// short entry at `dptr` as deleted. `blk_ofs` must come from the find or read that placed `dp`.
fat_result_t fat_dir_remove(fat_dir_t *dp) {
    fat_fs_t *fs = dp->obj.fs;
    uint32_t last = dp->dptr;
    fat_result_t r = fat_dir_sdi(dp, dp->blk_ofs != FAT_NO_BLOCK ? dp->blk_ofs : last);
    while (r == FR_OK) {
        if ((r = fat_move_window(fs, dp->sect)) != FR_OK) {
            break;
        }
        fat_dir_entry(dp)[DIR_NAME] = DDEM;
        fs->wflag = 1;
        if (dp->dptr >= last) {
            break;
        }
        r = fat_dir_next(dp, false);
        if (r == FR_NO_FILE) {
            r = FR_INT_ERR;
        }
    }
    return r;
}

// A leading separator starts at the root, and any repeated separators are skipped. Otherwise the
// walk starts in the current directory. On FR_OK with NS_LAST, `dp` sits on the final item's
// entry. NS_NONAME instead means the path named a directory itself, with `dp` placed at its start.
fat_result_t fat_follow_path(fat_dir_t *dp, const char *path) {
    fat_fs_t *fs = dp->obj.fs;
    uint32_t start = fs->cdir;
    if (*path == '/' || *path == '\\') {
        start = 0;
        while (*path == '/' || *path == '\\') {
            path++;
        }
    }
    fat_dir_init(dp, fs, start);
    dp->fn[NSFLAG] = NS_NONAME;
    if (*path == 0) {
        return fat_dir_sdi(dp, 0); // the starting directory itself
    }
    for (;;) {
        fat_result_t r = fat_create_name(dp, &path);
        if (r != FR_OK) {
            return r;
        }
        uint8_t ns = dp->fn[NSFLAG];
        // "." stays, and so does ".." at the root, which has no dot entries.
        if ((ns & NS_DOT) && (dp->fn[1] == ' ' || is_root(fs, dp->obj.sclust))) {
            if (ns & NS_LAST) {
                dp->fn[NSFLAG] = NS_NONAME;
                return fat_dir_sdi(dp, 0);
            }
            continue;
        }
        r = fat_dir_find(dp);
        if (r != FR_OK) {
            // A missing component before the last means the path is broken (FR_NO_PATH), not just
            // that the file is missing.
            return r == FR_NO_FILE && !(ns & NS_LAST) ? FR_NO_PATH : r;
        }
        if (ns & NS_LAST) {
            return FR_OK;
        }
        const uint8_t *e = fat_dir_entry(dp);
        if (!(e[DIR_ATTR] & AM_DIR)) {
            return FR_NO_PATH;
        }
        // A start cluster of 0, as a ".." entry toward the root holds, is mapped to the right root
        // by fat_dir_init.
        fat_dir_init(dp, fs, fat_ld_clust(fs, e));
    }
}

// `has_lfn` must come from the fat_dir_read that placed `dp`, since the name is taken from
// `fs->lfn`. If the long name cannot be converted into `fname`, the displayed short name is used
// and `altname` stays empty.
void fat_get_fileinfo(fat_dir_t *dp, bool has_lfn, fat_info_t *info) {
    fat_fs_t *fs = dp->obj.fs;
    const uint8_t *e = fat_dir_entry(dp);
    uint16_t shown[13];
    info->altname[0] = 0;
    bool ok = false;
    if (has_lfn) {
        ok = fat_utf16_to_utf8(fs->lfn, fat_wlen(fs->lfn), info->fname, sizeof(info->fname));
        if (ok) {
            // The 8.3 alias as stored (upper case); bytes outside ASCII show as '?'.
            unsigned n = 0;
            for (unsigned i = 0; i < 11; i++) {
                // The dot goes in only when the extension is not blank.
                if (i == 8 && e[8] != ' ') {
                    info->altname[n++] = '.';
                }
                // A stored first byte of RDDEM stands for a name that really begins with the DDEM
                // byte.
                uint8_t c = i == 0 && e[0] == RDDEM ? DDEM : e[i];
                if (c != ' ') {
                    info->altname[n++] = c < 0x80 ? (char)c : '?';
                }
            }
            info->altname[n] = 0;
        }
    }
    if (!ok) {
        unsigned n = fat_sfn_to_utf16(e, shown);
        fat_utf16_to_utf8(shown, n, info->fname, sizeof(info->fname));
    }
    info->fattrib = e[DIR_ATTR] & AM_MASK;
    // Directories always report size 0.
    info->fsize = info->fattrib & AM_DIR ? 0 : ld32(e + DIR_FILE_SIZE);
    info->ftime = ld16(e + DIR_WRT_TIME);
    info->fdate = ld16(e + DIR_WRT_TIME + 2);
}

// fat_now gives the date in the high half and the time in the low half. The access field holds
// only the date. The creation fields are written only for a new entry, with the tenths set to 0.
void fat_stamp_entry(fat_fs_t *fs, uint8_t *e, bool created) {
    uint32_t t = fat_now(fs);
    st16(e + DIR_WRT_TIME, (uint16_t)t);
    st16(e + DIR_WRT_TIME + 2, (uint16_t)(t >> 16));
    st16(e + DIR_LST_ACC_DATE, (uint16_t)(t >> 16));
    if (created) {
        e[DIR_CRT_TIME_TENTH] = 0;
        st16(e + DIR_CRT_TIME, (uint16_t)t);
        st16(e + DIR_CRT_TIME + 2, (uint16_t)(t >> 16));
    }
}

// Re-reads the item from its long-name run start to rebuild `fs->lfn`, which other calls overwrite
// as a working buffer, and `has_lfn`. The read must end on the same short entry as before (for
// example from 64 back to 128), or the directory is taken as inconsistent. With no run, only the
// entry's sector is loaded.
fat_result_t fat_dir_reload(fat_dir_t *dp, bool *has_lfn) {
    *has_lfn = false;
    if (dp->blk_ofs != FAT_NO_BLOCK) {
        uint32_t at = dp->dptr;
        fat_result_t r = fat_dir_sdi(dp, dp->blk_ofs);
        if (r == FR_OK) {
            r = fat_dir_read(dp, false, has_lfn);
        }
        if (r != FR_OK || dp->dptr != at) {
            return r == FR_OK || r == FR_NO_FILE ? FR_INT_ERR : r;
        }
    }
    return fat_move_window(dp->obj.fs, dp->sect);
}
