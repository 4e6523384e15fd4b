// The volume label and serial number. The label lives in a root-directory entry and, for tools
// that read only the boot sector, in the boot sector (and its FAT32 backup) as well.
#include "lib/fat/fat_internal.h"

// The extended boot-record fields (drive number, signature, serial number, label, type string)
// follow the BPB. FAT32's BPB is longer, so the offset depends on `fs->type`, which must already
// be set by a mount.
static unsigned ext_base(const fat_fs_t *fs) {
    return fs->type == FAT_TYPE_FAT32 ? BS_EXT32 : BS_EXT16;
}

// Either output may be null. `label` must have room for FAT_LABEL_BUF bytes. When the root has no
// label entry, an empty string is returned with FR_OK.
fat_result_t f_getlabel(fat_fs_t *fs, char *label, uint32_t *vsn) {
    fat_result_t r = fat_use_volume(fs, false);
    if (r != FR_OK) {
        return r;
    }
    if (label) {
        fat_dir_t dj;
        // Cluster 0 opens the root directory, and the scan starts at its first entry.
        fat_dir_init(&dj, fs, 0);
        bool has_lfn;
        r = fat_dir_sdi(&dj, 0);
        if (r == FR_OK) {
            r = fat_dir_read(&dj, true, &has_lfn);
        }
        // The label is cleared first so that every exit path leaves a terminated string.
        label[0] = 0;
        if (r == FR_OK) {
            const uint8_t *e = fat_dir_entry(&dj);
            // Trailing padding is dropped: "DATA       " gives end 4, so the label is "DATA".
            unsigned end = 11;
            while (end > 0 && e[end - 1] == ' ') {
                end--;
            }
            uint32_t n = 0;
            for (unsigned i = 0; i < end; i++) {
                // A first byte of RDDEM stands for a real DDEM character, the same substitution
                // fat_sfn_to_utf16 makes for short names.
                uint8_t c = i == 0 && e[0] == RDDEM ? DDEM : e[i];
                // fat_utf8_put refuses a character that would not leave room for the terminator,
                // so `n` stays below FAT_LABEL_BUF.
                fat_utf8_put(label, FAT_LABEL_BUF, &n, fat_oem2uni(c));
            }
            label[n] = 0;
        } else if (r == FR_NO_FILE) {
            r = FR_OK;
        }
        if (r != FR_OK) {
            return r;
        }
    }
    if (vsn) {
        // The serial number is taken from the volume's boot sector, and loading that sector
        // replaces whatever the window held.
        if ((r = fat_move_window(fs, fs->volbase)) != FR_OK) {
            return r;
        }
        *vsn = ld32(fs->win + ext_base(fs) + BS_VOL_ID);
    }
    return FR_OK;
}

// Copies the label into the boot sector at `sect` when that sector carries the extended fields.
static fat_result_t label_boot_sector(fat_fs_t *fs, uint32_t sect, const uint8_t *lab) {
    fat_result_t r = fat_move_window(fs, sect);
    if (r != FR_OK) {
        return r;
    }
    uint8_t *ext = fs->win + ext_base(fs);
    // A sector that is not a volume boot record, or that lacks the 0x29 extended signature, has no
    // label field and is left untouched without an error.
    if (fat_is_vbr(fs->win) && ext[BS_BOOT_SIG] == 0x29) {
        memcpy(ext + BS_VOL_LAB, lab, 11);
        // Marking the window dirty defers the write until the window moves or the volume is
        // synced.
        fs->wflag = 1;
    }
    return FR_OK;
}

fat_result_t f_setlabel(fat_fs_t *fs, const char *label) {
    fat_result_t r = fat_use_volume(fs, true);
    if (r != FR_OK) {
        return r;
    }
    // Labels are upper-case ASCII, at most 11 characters, without the characters that short
    // names exclude; trailing spaces are dropped.
    uint8_t lab[11];
    memset(lab, ' ', sizeof(lab));
    unsigned n = 0;
    for (const char *p = label; *p; p++) {
        uint8_t c = (uint8_t)*p;
        // For example, "my disk" becomes "MY DISK    ", while "a.b", " x" or a twelve-character
        // name returns FR_INVALID_NAME.
        if (c < 0x20 || c >= 0x7F || strchr("\"*+,./:;<=>?[\\]|", c) || n >= 11 || (n == 0 && c == ' ')) {
            return FR_INVALID_NAME;
        }
        lab[n++] = c >= 'a' && c <= 'z' ? (uint8_t)(c - 0x20) : c;
    }
    // Because a leading space is rejected, `n` is 0 here only for an empty string, which means
    // "remove the label".
    while (n > 0 && lab[n - 1] == ' ') {
        n--;
    }

    fat_dir_t dj;
    fat_dir_init(&dj, fs, 0);
    bool has_lfn;
    r = fat_dir_sdi(&dj, 0);
    if (r == FR_OK) {
        r = fat_dir_read(&dj, true, &has_lfn);
    }
    if (r == FR_OK) {
        uint8_t *e = fat_dir_entry(&dj);
        if (n == 0) {
            // Removing the label marks its entry deleted instead of blanking the name.
            e[DIR_NAME] = DDEM;
        } else {
            memcpy(e, lab, 11);
            fat_stamp_entry(fs, e, false);
        }
        fs->wflag = 1;
    } else if (r == FR_NO_FILE) {
        r = FR_OK;
        if (n > 0) {
            // Clearing the name flags and the long-name buffer hands fat_dir_register a plain
            // 11-byte name with no name-conversion flags.
            dj.fn[NSFLAG] = 0;
            memcpy(dj.fn, lab, 11);
            fs->lfn[0] = 0;
            if ((r = fat_dir_register(&dj)) == FR_OK) {
                uint8_t *e = fat_dir_entry(&dj);
                e[DIR_ATTR] = AM_VOL;
                fat_stamp_entry(fs, e, true);
                fs->wflag = 1;
            }
        }
    }
    if (r != FR_OK) {
        return r;
    }
    // A removed label shows in the boot sector as "NO NAME    ", the same text f_mkfs writes.
    const uint8_t *boot_lab = n ? lab : (const uint8_t *)"NO NAME    ";
    if ((r = label_boot_sector(fs, fs->volbase, boot_lab)) != FR_OK) {
        return r;
    }
    if (fs->type == FAT_TYPE_FAT32) {
        // The window still holds the primary boot sector loaded just above. A backup location of
        // 0, or one at or past the first FAT, is ignored. For example, bk 6 with 32 reserved
        // sectors updates volbase+6.
        uint32_t bk = ld16(fs->win + BPB_BK_BOOT_SEC);
        if (bk != 0 && bk < fs->fatbase - fs->volbase &&
            (r = label_boot_sector(fs, fs->volbase + bk, boot_lab)) != FR_OK) {
            return r;
        }
    }
    return fat_sync_fs(fs);
}
