// Test support for the FAT library: a RAM block device with fault injection, helpers to format,
// write and read files, and access to the host's FAT tools for cross-checks.
#pragma once

#include "lib/fat/fat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fat_test {

// A block device over a byte vector. Writes can be refused from a given count on, the device
// can be made write-protected, and the sector-count answer can be set apart from the storage.
struct RamDisk {
    std::vector<uint8_t> data;
    bool protect = false;
    long fail_writes_after = -1; // refuse writes once this many have succeeded (-1: never)
    long writes = 0, reads = 0, syncs = 0;
    uint32_t block_size = 1;
    uint32_t time = FAT_DEFAULT_TIME;

    explicit RamDisk(size_t sectors) : data(sectors * FAT_SECTOR_SIZE, 0) {}
    uint32_t sectors() const { return (uint32_t)(data.size() / FAT_SECTOR_SIZE); }
    uint8_t *sector(uint32_t s) { return data.data() + (size_t)s * FAT_SECTOR_SIZE; }

    static const fat_disk_ops_t ops;
    static const fat_disk_ops_t ops_read_only; // no write entry
};

// A mounted-on-demand volume on a RamDisk, formatted by the constructor when `opt` is given.
struct Volume {
    RamDisk disk;
    fat_fs_t fs;

    explicit Volume(size_t sectors, uint8_t part = 0) : disk(sectors) { fat_fs_setup(&fs, &RamDisk::ops, &disk, part); }
    fat_result_t mkfs(uint8_t fmt, uint32_t au_size = 0, uint8_t n_fat = 0, uint32_t n_root = 0);

    // Whole-file helpers; they fail the current test on an unexpected result.
    fat_result_t write_file(const std::string &path, const std::string &content, uint32_t chunk = 0);
    std::string read_file(const std::string &path, uint32_t chunk = 0);
    std::vector<std::string> list(const std::string &path); // sorted names
    uint32_t free_clusters();
};

// Deterministic test data.
std::string pattern(size_t n, uint32_t seed);

// The host's FAT tools, when installed.
bool have_tool(const char *name);
// Runs a shell command; returns its exit status and stores its standard output (and error).
int run(const std::string &cmd, std::string *out = nullptr);
std::string temp_path(const std::string &name);
void save_image(const RamDisk &disk, const std::string &path);
void load_image(RamDisk &disk, const std::string &path);

const char *fr_name(fat_result_t r);

} // namespace fat_test

// Prints result codes by name in assertion messages.
inline void PrintTo(fat_result_t r, std::ostream *os) {
    *os << fat_test::fr_name(r);
}
