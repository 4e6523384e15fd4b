// Formatting: choosing the FAT type and cluster size, laying out the volume, and writing the
// boot sector, free-space record, FATs, root directory and (when asked) a partition table.
//
// Readers disagree slightly about the cluster counts at which one FAT type gives way to the
// next, so the layout keeps clear of those boundaries: a FAT12 volume stays below 4069 clusters,
// a FAT16 volume lies between 4101 and 65508, and a FAT32 volume has at least 65541.
#include "lib/fat/fat_internal.h"

namespace {

struct layout_t {
    uint8_t type;
    uint32_t au;     // sectors per cluster
    uint32_t rsvd;   // reserved sectors
    uint32_t fsz;    // sectors per FAT
    uint32_t n_root; // root entries (FAT12/16)
    uint32_t n_clst;
};

constexpr uint32_t FAT12_MAX = 4068, FAT16_MIN = 4101, FAT16_MAX = 65508, FAT32_MIN = 65541;
constexpr uint32_t MIN_CLUSTERS = 8;

uint32_t fat_sectors(uint8_t type, uint32_t nclst) {
    uint32_t n = nclst + 2;
    uint32_t bytes = type == FAT_TYPE_FAT32 ? n * 4 : type == FAT_TYPE_FAT16 ? n * 2 : (n * 3 + 1) / 2;
    return (bytes + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE;
}

// Lays out a FAT12/16 (`fat32` false) or FAT32 volume of `sz` sectors starting at `base` with
// cluster size `au`. Returns false when that cluster size cannot work.
bool plan(bool fat32, uint32_t base, uint32_t sz, uint32_t au, uint32_t nfat, uint32_t n_root, uint32_t align,
          layout_t *lo) {
    lo->au = au;
    lo->n_root = fat32 ? 0 : n_root;
    uint32_t root_secs = lo->n_root * SZ_DIRE / FAT_SECTOR_SIZE;
    uint32_t rsvd = fat32 ? 32 : 1;
    if (sz <= rsvd + root_secs) {
        return false;
    }
    // The FAT is sized for the most clusters the volume could hold; the real count is lower.
    uint32_t upper = (sz - rsvd - root_secs) / au;
    uint8_t type = fat32 ? FAT_TYPE_FAT32 : upper <= FAT12_MAX ? FAT_TYPE_FAT12 : FAT_TYPE_FAT16;
    uint32_t fsz = fat_sectors(type, upper);
    for (int pass = 0; pass < 2; pass++) {
        uint32_t data = base + rsvd + nfat * fsz + root_secs;
        if (align > 1 && data % align) {
            rsvd += align - data % align;
        }
        uint64_t sys = (uint64_t)rsvd + (uint64_t)nfat * fsz + root_secs;
        if (sys >= sz || rsvd > 0xFFFF) {
            return false;
        }
        lo->n_clst = (uint32_t)((sz - sys) / au);
        if (!fat32 && pass == 0 && lo->n_clst > FAT12_MAX && lo->n_clst < FAT16_MIN) {
            // Too close to the FAT12/FAT16 boundary: give up a few clusters to the reserved area.
            rsvd += (lo->n_clst - FAT12_MAX) * au;
            continue;
        }
        break;
    }
    lo->rsvd = rsvd;
    lo->fsz = fsz;
    if (fat32) {
        lo->type = FAT_TYPE_FAT32;
        return lo->n_clst >= FAT32_MIN && lo->n_clst <= 0x0FFFFFF5;
    }
    if (lo->n_clst > FAT12_MAX && lo->n_clst < FAT16_MIN) {
        return false;
    }
    lo->type = lo->n_clst <= FAT12_MAX ? FAT_TYPE_FAT12 : FAT_TYPE_FAT16;
    return lo->n_clst >= MIN_CLUSTERS && lo->n_clst <= FAT16_MAX;
}

// Default cluster sizes in sectors by volume size in sectors.
uint32_t default_au(bool fat32, uint32_t sz) {
    static constexpr uint32_t fat16_limits[] = {32768, 65536, 131072, 262144, 524288, 1048576, 2097152};
    static constexpr uint32_t fat32_limits[] = {532480, 16777216, 33554432, 67108864};
    static constexpr uint32_t fat32_au[] = {1, 8, 16, 32};
    if (fat32) {
        for (unsigned i = 0; i < 4; i++) {
            if (sz <= fat32_limits[i]) {
                return fat32_au[i];
            }
        }
        return 64;
    }
    uint32_t au = 1;
    for (uint32_t limit : fat16_limits) {
        if (sz <= limit) {
            return au;
        }
        au *= 2;
    }
    return 128;
}

// Finds a layout of the requested kind; with an automatic cluster size, neighbouring sizes are
// tried when the default one lands outside the type's cluster-count range.
bool choose(bool fat32, uint32_t base, uint32_t sz, uint32_t au_req, uint32_t nfat, uint32_t n_root, uint32_t align,
            layout_t *lo) {
    if (au_req) {
        return plan(fat32, base, sz, au_req, nfat, n_root, align, lo);
    }
    uint32_t au = default_au(fat32, sz);
    if (plan(fat32, base, sz, au, nfat, n_root, align, lo)) {
        return true;
    }
    for (uint32_t a = au / 2; a >= 1; a /= 2) { // too few clusters: smaller ones
        if (plan(fat32, base, sz, a, nfat, n_root, align, lo)) {
            return true;
        }
    }
    for (uint32_t a = au * 2; a <= 128; a *= 2) { // too many clusters: larger ones
        if (plan(fat32, base, sz, a, nfat, n_root, align, lo)) {
            return true;
        }
    }
    return false;
}

fat_result_t write_zeros(fat_fs_t *fs, uint8_t *buf, uint32_t nsec_buf, uint32_t sect, uint32_t count) {
    memset(buf, 0, nsec_buf * FAT_SECTOR_SIZE);
    while (count > 0) {
        uint32_t n = count < nsec_buf ? count : nsec_buf;
        fat_result_t r = fat_disk_write(fs, buf, sect, n);
        if (r != FR_OK) {
            return r;
        }
        sect += n;
        count -= n;
    }
    return FR_OK;
}

void build_boot_sector(uint8_t *b, const layout_t &lo, uint32_t base, uint32_t sz, uint32_t nfat, uint32_t vsn) {
    bool fat32 = lo.type == FAT_TYPE_FAT32;
    memset(b, 0, FAT_SECTOR_SIZE);
    b[0] = 0xEB;
    b[1] = fat32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    memcpy(b + BS_OEM, "LARKSPUR", 8);
    st16(b + BPB_BYTS_PER_SEC, FAT_SECTOR_SIZE);
    b[BPB_SEC_PER_CLUS] = (uint8_t)lo.au;
    st16(b + BPB_RSVD_SEC_CNT, (uint16_t)lo.rsvd);
    b[BPB_NUM_FATS] = (uint8_t)nfat;
    st16(b + BPB_ROOT_ENT_CNT, (uint16_t)lo.n_root);
    if (sz < 0x10000 && !fat32) {
        st16(b + BPB_TOT_SEC16, (uint16_t)sz);
    } else {
        st32(b + BPB_TOT_SEC32, sz);
    }
    b[BPB_MEDIA] = 0xF8;
    st16(b + BPB_SEC_PER_TRK, 63);
    st16(b + BPB_NUM_HEADS, 255);
    st32(b + BPB_HIDD_SEC, base);
    uint8_t *ext;
    if (fat32) {
        st32(b + BPB_FAT_SZ32, lo.fsz);
        st32(b + BPB_ROOT_CLUS, 2);
        st16(b + BPB_FS_INFO, 1);
        st16(b + BPB_BK_BOOT_SEC, 6);
        ext = b + BS_EXT32;
    } else {
        st16(b + BPB_FAT_SZ16, (uint16_t)lo.fsz);
        ext = b + BS_EXT16;
    }
    ext[BS_DRV_NUM] = 0x80;
    ext[BS_BOOT_SIG] = 0x29;
    st32(ext + BS_VOL_ID, vsn);
    memcpy(ext + BS_VOL_LAB, "NO NAME    ", 11);
    memcpy(ext + BS_FIL_SYS_TYPE, fat32 ? "FAT32   " : lo.type == FAT_TYPE_FAT16 ? "FAT16   " : "FAT12   ", 8);
    st16(b + BS_SIGNATURE, 0xAA55);
}

uint8_t partition_type(const layout_t &lo, uint32_t sz) {
    if (lo.type == FAT_TYPE_FAT32) {
        return 0x0C;
    }
    if (lo.type == FAT_TYPE_FAT12) {
        return 0x01;
    }
    return sz < 0x10000 ? 0x04 : FAT_PARTITION_TYPE_FAT16;
}

} // namespace

fat_result_t f_mkfs(fat_fs_t *fs, const fat_mkfs_opt_t *opt, void *work, uint32_t work_len) {
    if (!fs) {
        return FR_INVALID_DRIVE;
    }
    if (!fs->ops || !fs->ops->read) {
        return FR_NOT_ENABLED;
    }
    if (!work || work_len < FAT_SECTOR_SIZE) {
        return FR_NOT_ENOUGH_CORE;
    }
    // Whatever was mounted is gone; the next operation mounts the new volume.
    fs->type = 0;
    fs->wflag = 0;
    fs->winsect = WIN_NONE;
    const fat_disk_ops_t *ops = fs->ops;
    uint8_t stat = ops->initialize ? ops->initialize(fs->dev) : 0;
    if (ops->status) {
        stat |= ops->status(fs->dev);
    }
    if (stat & FAT_STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (!ops->write || (stat & FAT_STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }

    uint8_t fmt = opt ? opt->fmt : FAT_FM_ANY;
    uint32_t nfat = opt && opt->n_fat ? opt->n_fat : 1;
    uint32_t n_root = opt && opt->n_root ? opt->n_root : 512;
    uint32_t au_bytes = opt ? opt->au_size : 0;
    uint32_t align = opt ? opt->align : 0;
    if (nfat > 2 || n_root % (FAT_SECTOR_SIZE / SZ_DIRE) || n_root > 0xFFF0 ||
        (au_bytes && (au_bytes < FAT_SECTOR_SIZE || au_bytes > 0x10000 || (au_bytes & (au_bytes - 1))))) {
        return FR_INVALID_PARAMETER;
    }
    if (!(fmt & (FAT_FM_FAT | FAT_FM_FAT32))) {
        return FR_MKFS_ABORTED; // no type this library can make
    }
    uint32_t au = au_bytes / FAT_SECTOR_SIZE;
    uint32_t ssize = 0, sz_dev = 0;
    if (!ops->ioctl || ops->ioctl(fs->dev, FAT_CTRL_SECTOR_COUNT, &sz_dev) != 0 || sz_dev == 0) {
        return FR_DISK_ERR;
    }
    if (ops->ioctl(fs->dev, FAT_CTRL_SECTOR_SIZE, &ssize) == 0 && ssize != FAT_SECTOR_SIZE) {
        return FR_DISK_ERR;
    }
    if (align == 0 &&
        (ops->ioctl(fs->dev, FAT_CTRL_BLOCK_SIZE, &align) != 0 || align > 0x8000 || (align & (align - 1)))) {
        align = 1;
    }
    if (align == 0) {
        align = 1;
    }

    uint8_t *buf = (uint8_t *)work;
    uint32_t nsec_buf = work_len / FAT_SECTOR_SIZE;
    uint32_t base, sz;
    bool make_table = false;
    fat_result_t r;
    if (fs->part > 0) {
        // Format inside an existing partition.
        if (fs->part > 4 || (r = fat_disk_read(fs, buf, 0, 1)) != FR_OK) {
            return fs->part > 4 ? FR_INVALID_PARAMETER : r;
        }
        const uint8_t *pte = buf + MBR_TABLE + (fs->part - 1) * PTE_SIZE;
        base = ld32(pte + PTE_START_LBA);
        sz = ld32(pte + PTE_SIZE_LBA);
        if (ld16(buf + BS_SIGNATURE) != 0xAA55 || pte[PTE_TYPE] == 0 || base == 0 || sz == 0 || base >= sz_dev ||
            sz > sz_dev - base) {
            return FR_MKFS_ABORTED;
        }
    } else if (fmt & FAT_FM_SFD) {
        base = 0;
        sz = sz_dev;
    } else {
        base = (63 + align - 1) / align * align;
        if (sz_dev <= base) {
            return FR_MKFS_ABORTED;
        }
        sz = sz_dev - base;
        make_table = true;
    }

    // Large volumes prefer FAT32 when both kinds are allowed.
    bool can16 = fmt & FAT_FM_FAT, can32 = fmt & FAT_FM_FAT32;
    bool prefer32 = can32 && (!can16 || sz >= 0x100000);
    layout_t lo;
    bool ok = choose(prefer32, base, sz, au, nfat, n_root, align, &lo);
    if (!ok && can16 && can32) {
        ok = choose(!prefer32, base, sz, au, nfat, n_root, align, &lo);
    }
    if (!ok) {
        return FR_MKFS_ABORTED;
    }
    bool fat32 = lo.type == FAT_TYPE_FAT32;
    uint32_t root_secs = lo.n_root * SZ_DIRE / FAT_SECTOR_SIZE;
    uint32_t fatbase = base + lo.rsvd;
    uint32_t database = fatbase + nfat * lo.fsz + root_secs;

    // System area and (FAT32) the root cluster, then the boot records and the first FAT entries.
    if ((r = write_zeros(fs, buf, nsec_buf, base, database - base + (fat32 ? lo.au : 0))) != FR_OK) {
        return r;
    }
    uint32_t vsn = ops->make_volid ? ops->make_volid(fs->dev) : fat_now(fs) ^ sz;
    build_boot_sector(buf, lo, base, sz, nfat, vsn);
    if ((r = fat_disk_write(fs, buf, base, 1)) != FR_OK) {
        return r;
    }
    if (fat32) {
        if ((r = fat_disk_write(fs, buf, base + 6, 1)) != FR_OK) {
            return r;
        }
        memset(buf, 0, FAT_SECTOR_SIZE);
        st32(buf + FSI_LEAD_SIG, 0x41615252);
        st32(buf + FSI_STRUC_SIG, 0x61417272);
        st32(buf + FSI_FREE_COUNT, lo.n_clst - 1);
        st32(buf + FSI_NXT_FREE, 2);
        st32(buf + FSI_TRAIL_SIG, 0xAA550000);
        if ((r = fat_disk_write(fs, buf, base + 1, 1)) != FR_OK ||
            (r = fat_disk_write(fs, buf, base + 7, 1)) != FR_OK) {
            return r;
        }
    }
    memset(buf, 0, FAT_SECTOR_SIZE);
    if (fat32) {
        st32(buf + 0, 0x0FFFFFF8);
        st32(buf + 4, 0x0FFFFFFF);
        st32(buf + 8, 0x0FFFFFFF); // the root directory's cluster
    } else if (lo.type == FAT_TYPE_FAT16) {
        st32(buf + 0, 0xFFFFFFF8);
    } else {
        st32(buf + 0, 0x00FFFFF8);
    }
    for (uint32_t i = 0; i < nfat; i++) {
        if ((r = fat_disk_write(fs, buf, fatbase + i * lo.fsz, 1)) != FR_OK) {
            return r;
        }
    }

    if (make_table) {
        memset(buf, 0, FAT_SECTOR_SIZE);
        uint8_t *pte = buf + MBR_TABLE;
        pte[0] = 0x00;
        pte[1] = 0xFE, pte[2] = 0xFF, pte[3] = 0xFF; // addresses beyond CHS: use the LBA fields
        pte[PTE_TYPE] = partition_type(lo, sz);
        pte[5] = 0xFE, pte[6] = 0xFF, pte[7] = 0xFF;
        st32(pte + PTE_START_LBA, base);
        st32(pte + PTE_SIZE_LBA, sz);
        st16(buf + BS_SIGNATURE, 0xAA55);
        if ((r = fat_disk_write(fs, buf, 0, 1)) != FR_OK) {
            return r;
        }
    } else if (fs->part > 0) {
        // Keep the partition's type in step with the new file system.
        if ((r = fat_disk_read(fs, buf, 0, 1)) != FR_OK) {
            return r;
        }
        uint8_t *type = buf + MBR_TABLE + (fs->part - 1) * PTE_SIZE + PTE_TYPE;
        if (*type != partition_type(lo, sz)) {
            *type = partition_type(lo, sz);
            if ((r = fat_disk_write(fs, buf, 0, 1)) != FR_OK) {
                return r;
            }
        }
    }
    ops->ioctl(fs->dev, FAT_CTRL_SYNC, nullptr);
    return FR_OK;
}
