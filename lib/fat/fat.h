// The FAT file-system library: FAT12, FAT16 and FAT32 volumes with long file names, on any
// block device of 512-byte sectors that the caller supplies.
//
// Theory of operation. A volume (`fat_fs_t`) is bound to a device by `fat_fs_setup` and mounted
// by `f_mount`; every other operation mounts it on first use, so a volume that was just formatted
// needs no explicit mount. All sector traffic of a volume goes through its one 512-byte window
// (`win`), which caches a single sector and is written back before another sector is loaded, so
// open files, directories and the FAT always see the same bytes. Files and directories are plain
// records owned by the caller; they refer to their volume and are invalidated when it is
// remounted or formatted (the mount `id` changes).
//
// The library never allocates, never throws and keeps no C++ object with a destructor on the
// stack: every operation returns a `fat_result_t`, and a caller may abandon a call through a
// non-local jump from inside a device callback without leaking anything but the window state.
// Corrupt volumes are handled safely: every cluster number and entry position is range-checked,
// and every walk along a cluster chain or up a directory tree is bounded.
//
// Paths are UTF-8 with "/" (or "\") separators; a path not beginning with a separator is relative
// to the volume's current directory. Names are compared without regard to case.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Result codes; the numbering is fixed (the file-system layers map it to errno values).
enum fat_result_t : int {
    FR_OK = 0,
    FR_DISK_ERR = 1,             // the device failed a read or write
    FR_INT_ERR = 2,              // inconsistent volume structures or a broken invariant
    FR_NOT_READY = 3,            // the device did not initialise
    FR_NO_FILE = 4,              // the file or directory does not exist
    FR_NO_PATH = 5,              // a directory on the path does not exist
    FR_INVALID_NAME = 6,         // the path or name is malformed
    FR_DENIED = 7,               // refused: read-only entry, directory not empty, volume full
    FR_EXIST = 8,                // the name is already taken
    FR_INVALID_OBJECT = 9,       // the file or directory record is not open on a mounted volume
    FR_WRITE_PROTECTED = 10,     // the device is write-protected
    FR_INVALID_DRIVE = 11,       // no device is bound to the volume
    FR_NOT_ENABLED = 12,         // the volume has no device set up
    FR_NO_FILESYSTEM = 13,       // no FAT volume found on the device
    FR_MKFS_ABORTED = 14,        // formatting is not possible with these options on this device
    FR_TIMEOUT = 15,             // (not produced; kept for the numbering)
    FR_LOCKED = 16,              // the object is open and the operation would conflict with that
    FR_NOT_ENOUGH_CORE = 17,     // the caller's buffer is too small (cluster link map)
    FR_TOO_MANY_OPEN_FILES = 18, // the volume's open-file table is full
    FR_INVALID_PARAMETER = 19,   // an argument is out of range
};

// Device status bits, as returned by the device's `initialize` and `status` entries.
constexpr uint8_t FAT_STA_NOINIT = 0x01; // not initialised: every access fails with FR_NOT_READY
constexpr uint8_t FAT_STA_NODISK = 0x02;
constexpr uint8_t FAT_STA_PROTECT = 0x04; // write-protected: modifying operations fail

// Control requests passed to the device's `ioctl` entry. `buf` points to a uint32_t answer.
enum fat_ioctl_t : uint8_t {
    FAT_CTRL_SYNC = 0,         // finish pending writes (no answer)
    FAT_CTRL_SECTOR_COUNT = 1, // number of sectors on the device
    FAT_CTRL_SECTOR_SIZE = 2,  // sector size in bytes (only 512 is supported)
    FAT_CTRL_BLOCK_SIZE = 3,   // erase-block size in sectors (1 when unknown)
};

// The master boot record in sector 0 of a partitioned device: four partition entries from
// FAT_MBR_TABLE, each FAT_PTE_SIZE bytes (type byte, first sector and sector count, little-endian),
// and the boot signature 0xAA55 at FAT_BOOT_SIGNATURE.
constexpr unsigned FAT_MBR_TABLE = 446, FAT_PTE_SIZE = 16, FAT_PTE_TYPE = 4, FAT_PTE_START_LBA = 8,
                   FAT_PTE_SIZE_LBA = 12;
constexpr unsigned FAT_BOOT_SIGNATURE = 510;
constexpr uint16_t FAT_BOOT_SIGNATURE_VALUE = 0xAA55;
constexpr uint8_t FAT_PARTITION_TYPE_FAT16 = 0x06; // FAT16 with 65536 sectors or more

// A block device. Every entry except `read` may be null: `write` null makes the device
// write-protected, `ioctl` null answers nothing (sync is then a no-op), `get_time` null stamps
// entries with 1 January 2000 and `make_volid` null derives volume serials from the time.
// `read` and `write` return 0 on success; `ioctl` returns 0 when it answered the request.
struct fat_disk_ops_t {
    uint8_t (*initialize)(void *dev);
    uint8_t (*status)(void *dev);
    int (*read)(void *dev, uint8_t *buf, uint32_t sector, uint32_t count);
    int (*write)(void *dev, const uint8_t *buf, uint32_t sector, uint32_t count);
    int (*ioctl)(void *dev, uint8_t cmd, void *buf);
    uint32_t (*get_time)(void *dev);   // current time as a FAT time stamp (see fat_time)
    uint32_t (*make_volid)(void *dev); // a fresh volume serial number
};

constexpr uint32_t FAT_SECTOR_SIZE = 512;
constexpr unsigned FAT_LFN_MAX = 255;              // UTF-16 units in a long name
constexpr unsigned FAT_NAME_MAX = FAT_LFN_MAX * 3; // bytes of that name in UTF-8
constexpr unsigned FAT_MAX_OPEN = 16;              // open files per volume
constexpr unsigned FAT_LABEL_BUF = 34;             // a volume label in UTF-8, with its NUL

// FAT types.
constexpr uint8_t FAT_TYPE_FAT12 = 1;
constexpr uint8_t FAT_TYPE_FAT16 = 2;
constexpr uint8_t FAT_TYPE_FAT32 = 3;

// Entry attributes.
constexpr uint8_t AM_RDO = 0x01; // read-only
constexpr uint8_t AM_HID = 0x02; // hidden
constexpr uint8_t AM_SYS = 0x04; // system
constexpr uint8_t AM_VOL = 0x08; // volume label
constexpr uint8_t AM_DIR = 0x10; // directory
constexpr uint8_t AM_ARC = 0x20; // archive

// Open modes for f_open (combinable: one access bit or both, plus one disposition).
constexpr uint8_t FAT_READ = 0x01;
constexpr uint8_t FAT_WRITE = 0x02;
constexpr uint8_t FAT_OPEN_EXISTING = 0x00;
constexpr uint8_t FAT_CREATE_NEW = 0x04;    // fails with FR_EXIST when the file exists
constexpr uint8_t FAT_CREATE_ALWAYS = 0x08; // creates, or truncates an existing file
constexpr uint8_t FAT_OPEN_ALWAYS = 0x10;   // opens, creating the file when missing
constexpr uint8_t FAT_OPEN_APPEND = 0x30;   // as FAT_OPEN_ALWAYS, positioned at the end

// Format mask for f_mkfs.
constexpr uint8_t FAT_FM_FAT = 0x01; // FAT12 or FAT16, whichever the cluster count gives
constexpr uint8_t FAT_FM_FAT32 = 0x02;
constexpr uint8_t FAT_FM_ANY = 0x07; // any type this library can make
constexpr uint8_t FAT_FM_SFD = 0x08; // no partition table: the volume starts at sector 0

// Passing this as the offset of f_lseek builds the file's cluster link map (see f_lseek).
constexpr uint32_t FAT_CREATE_LINKMAP = 0xFFFFFFFF;

// One entry of the open-file table: the position of the file's directory entry and its users.
struct fat_lock_t {
    uint32_t dir_sect; // 0: slot free
    uint16_t dir_ofs;
    uint16_t users; // readers, or FAT_LOCK_WRITER for the one writer
};

// A volume. Set up with fat_fs_setup; the rest is the library's state.
struct fat_fs_t {
    const fat_disk_ops_t *ops;
    void *dev;
    uint8_t part; // 0: the whole device or the first FAT partition; 1-4: that MBR partition

    uint8_t type;       // 0 while not mounted, else FAT_TYPE_*
    uint8_t n_fats;     // 1 or 2
    uint8_t csize;      // sectors per cluster
    uint8_t wflag;      // the window holds unwritten data
    uint8_t fsi_flag;   // the FAT32 free-space record needs writing
    uint8_t dirty;      // the volume is marked on the device as not cleanly shut down
    uint16_t id;        // mount generation; handles with another id are stale
    uint16_t n_rootdir; // entries in the FAT12/16 root directory
    uint32_t n_fatent;  // clusters + 2 (valid cluster numbers are 2 .. n_fatent - 1)
    uint32_t fsize;     // sectors per FAT
    uint32_t volbase;   // first sector of the volume
    uint32_t fatbase;   // first sector of the first FAT
    uint32_t dirbase;   // first sector of the FAT12/16 root, or the FAT32 root cluster
    uint32_t database;  // first sector of cluster 2
    uint32_t fsi_sect;  // FAT32 free-space record sector (0: none)
    uint32_t last_clst; // allocation hint
    uint32_t free_clst; // free clusters, or 0xFFFFFFFF when unknown
    uint32_t cdir;      // start cluster of the current directory (0: root)
    uint32_t winsect;   // sector held in the window
    fat_lock_t locks[FAT_MAX_OPEN];
    uint16_t lfn[FAT_LFN_MAX + 1]; // working buffer for names
    uint8_t win[FAT_SECTOR_SIZE];
};

// Common head of open files and directories.
struct fat_obj_t {
    fat_fs_t *fs;
    uint16_t id;
    uint8_t attr;
    uint32_t sclust;  // first cluster (0: none, or the FAT12/16 root)
    uint32_t objsize; // file size
};

struct fat_file_t {
    fat_obj_t obj;
    uint8_t flag;      // open mode plus internal state
    uint8_t err;       // sticky error that aborted a transfer
    uint8_t lock;      // index into the volume's open-file table
    uint32_t fptr;     // read/write position
    uint32_t clust;    // cluster holding the byte before fptr (the first cluster at fptr 0)
    uint32_t dir_sect; // sector of the file's directory entry
    uint16_t dir_ofs;  // its offset in that sector
    uint32_t *cltbl;   // cluster link map, or null (see f_lseek)
};

struct fat_dir_t {
    fat_obj_t obj;
    uint32_t dptr;    // byte offset of the current entry in the directory
    uint32_t clust;   // cluster of the current entry
    uint32_t sect;    // sector of the current entry (0: end of directory)
    uint32_t blk_ofs; // offset of the current item's first long-name entry (0xFFFFFFFF: none)
    uint8_t fn[12];   // short name being searched for, and name-status flags
};

struct fat_info_t {
    uint32_t fsize;               // bytes
    uint16_t fdate;               // modification date: (year - 1980) << 9 | month << 5 | day
    uint16_t ftime;               // modification time: hour << 11 | minute << 5 | second / 2
    uint8_t fattrib;              // AM_* bits
    char altname[13];             // the 8.3 name, when the entry also has a long name
    char fname[FAT_NAME_MAX + 1]; // the name, UTF-8
};

struct fat_mkfs_opt_t {
    uint8_t fmt;      // format mask: FAT_FM_FAT, FAT_FM_FAT32 or FAT_FM_ANY, plus FAT_FM_SFD
    uint8_t n_fat;    // number of FATs, 1 or 2 (0: 1)
    uint32_t align;   // data-area alignment in sectors (0: the device's erase-block size)
    uint32_t n_root;  // FAT12/16 root entries, a multiple of 16 (0: 512)
    uint32_t au_size; // cluster size in bytes, a power of two up to 64 KiB (0: by volume size)
};

// Binds a volume to a device and partition; leaves it unmounted. Does not touch the device.
void fat_fs_setup(fat_fs_t *fs, const fat_disk_ops_t *ops, void *dev, uint8_t part);

// Volume. f_mount reads the device now (FR_NO_FILESYSTEM when it holds no FAT volume);
// f_unmount writes back pending data and invalidates open files and directories (it leaves the
// clean-shutdown mark alone: see f_clean).
fat_result_t f_mount(fat_fs_t *fs);
fat_result_t f_unmount(fat_fs_t *fs);
fat_result_t f_mkfs(fat_fs_t *fs, const fat_mkfs_opt_t *opt, void *work, uint32_t work_len);
fat_result_t f_getfree(fat_fs_t *fs, uint32_t *nclst);
// The volume's clean-shutdown mark: the first change after a mount or an f_clean marks the volume
// dirty on the device (FAT16/32: the clean bit of FAT entry 1; FAT12, which has none: bit 0 of the
// boot sector's flags byte, the dirty flag that the host's checkers also read), in the same write
// as the change itself. f_clean writes everything back and, when no file is open for writing,
// marks the volume clean. f_isdirty tells whether the mounted volume was left dirty.
fat_result_t f_clean(fat_fs_t *fs);
fat_result_t f_isdirty(fat_fs_t *fs, bool *dirty);
// Frees every allocated cluster that no file or directory owns (clusters lost when a change was
// cut short), then marks the volume clean. `work` must hold two bits per cluster: at least
// f_reclaim_work_size(fs) bytes (FR_NOT_ENOUGH_CORE otherwise). Refused with FR_LOCKED while a
// file is open. Any inconsistency found on the way (FR_INT_ERR) frees nothing.
fat_result_t f_reclaim(fat_fs_t *fs, void *work, uint32_t work_len, uint32_t *freed);
uint32_t f_reclaim_work_size(fat_fs_t *fs);                        // 0 when the volume cannot be mounted
fat_result_t f_getlabel(fat_fs_t *fs, char *label, uint32_t *vsn); // label: FAT_LABEL_BUF bytes
fat_result_t f_setlabel(fat_fs_t *fs, const char *label);          // "" removes the label

// Files.
fat_result_t f_open(fat_fs_t *fs, fat_file_t *fp, const char *path, uint8_t mode);
fat_result_t f_close(fat_file_t *fp);
fat_result_t f_read(fat_file_t *fp, void *buf, uint32_t btr, uint32_t *br);
fat_result_t f_write(fat_file_t *fp, const void *buf, uint32_t btw, uint32_t *bw);
fat_result_t f_lseek(fat_file_t *fp, uint32_t ofs);
fat_result_t f_truncate(fat_file_t *fp);
fat_result_t f_sync(fat_file_t *fp);
inline uint32_t f_tell(const fat_file_t *fp) {
    return fp->fptr;
}
inline uint32_t f_size(const fat_file_t *fp) {
    return fp->obj.objsize;
}

// Directories. f_readdir stores an empty name at the end; a null `info` rewinds.
fat_result_t f_opendir(fat_fs_t *fs, fat_dir_t *dp, const char *path);
fat_result_t f_readdir(fat_dir_t *dp, fat_info_t *info);
fat_result_t f_closedir(fat_dir_t *dp);

// Names.
fat_result_t f_stat(fat_fs_t *fs, const char *path, fat_info_t *info);
fat_result_t f_unlink(fat_fs_t *fs, const char *path); // a file, or an empty directory
fat_result_t f_rename(fat_fs_t *fs, const char *path_old, const char *path_new);
fat_result_t f_mkdir(fat_fs_t *fs, const char *path);
fat_result_t f_chdir(fat_fs_t *fs, const char *path);
fat_result_t f_getcwd(fat_fs_t *fs, char *buf, uint32_t len);
fat_result_t f_utime(fat_fs_t *fs, const char *path, const fat_info_t *info); // fdate, ftime
fat_result_t f_chmod(fat_fs_t *fs, const char *path, uint8_t attr, uint8_t mask);

// FAT time stamps: date in the high half, time in the low half.
constexpr uint32_t fat_time(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                            unsigned second) {
    return (uint32_t)(year - 1980) << 25 | (uint32_t)month << 21 | (uint32_t)day << 16 | (uint32_t)hour << 11 |
        (uint32_t)minute << 5 | (uint32_t)second / 2;
}
constexpr uint32_t FAT_DEFAULT_TIME = fat_time(2000, 1, 1, 0, 0, 0);
