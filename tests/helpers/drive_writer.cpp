// Test helper: keeps changing the drive in a flash image, reporting each step before it starts
// and once it has returned, until it is killed. The drive crash test runs and kills it.
//
// usage: drive_writer IMAGE FIRST
// Step k (from FIRST on) writes file k (step_name, step_content; every fifth one under a temporary
// name and then renamed) in one of three directories, which grow past one cluster; every fourth
// step rewrites a slot of "/state.bin" in place; then file k - STEP_KEEP is removed. Reports, one
// line each: "C k" / "c k" around writing file k, "W s k" / "w s k" around writing record k into
// slot s, "D k" / "d k" around removing file k. An upper-case line is written before the step, the
// lower-case one after the call that completes it (close, rename, unlink) has returned. A run
// first clears what a run killed before FIRST may have left half done.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "ports/zephyr-lk/os/flash.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/vfs_api.h"
#include "tests/helpers/drive_steps.h"

static void report(const char *format, uint32_t a, uint32_t b = 0) {
    char line[48];
    int n = snprintf(line, sizeof(line), format, (unsigned)a, (unsigned)b);
    if (write(STDOUT_FILENO, line, (size_t)n) != n) {
        _exit(3);
    }
}

static bool write_file(fs_user_mount_t *m, const std::string &path, const std::string &data) {
    supervisor_vfs_file_t f;
    if (supervisor_vfs_open_file(m, path.c_str(), VFS_OPEN_WRITE | VFS_OPEN_TRUNCATE, 0, &f) != FR_OK) {
        return false;
    }
    bool ok = true;
    for (size_t at = 0; at < data.size() && ok; at += 700) {
        uint32_t n = (uint32_t)(data.size() - at < 700 ? data.size() - at : 700), written;
        ok = supervisor_vfs_write_file(&f, data.data() + at, n, &written) == FR_OK && written == n;
    }
    return supervisor_vfs_close_file(&f) == FR_OK && ok;
}

static bool write_record(fs_user_mount_t *m, uint32_t slot, uint32_t k) {
    supervisor_vfs_file_t f;
    if (supervisor_vfs_open_file(m, "/state.bin", VFS_OPEN_READ | VFS_OPEN_WRITE, 0, &f) != FR_OK) {
        return false;
    }
    std::string rec = step_record(k);
    uint32_t written = 0;
    bool ok = supervisor_vfs_seek_file(&f, step_record_offset(slot)) == FR_OK &&
        supervisor_vfs_write_file(&f, rec.data(), (uint32_t)rec.size(), &written) == FR_OK && written == rec.size();
    return supervisor_vfs_close_file(&f) == FR_OK && ok;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: drive_writer IMAGE FIRST\n");
        return 2;
    }
    uint32_t first = (uint32_t)strtoul(argv[2], nullptr, 10);
    port_heap_init();
    if (!flash_image_open_path(argv[1]) || !filesystem_init(true, false)) {
        return 1;
    }
    fs_user_mount_t *m = filesystem_canopy();
    for (const char *d : STEP_DIRS) {
        supervisor_vfs_mkdir(m, d, 0);
    }
    bool is_dir;
    if (supervisor_vfs_stat(m, "/state.bin", &is_dir, nullptr, nullptr) != FR_OK &&
        !write_file(m, "/state.bin", std::string(STEP_STATE_SIZE, '.'))) {
        return 1;
    }
    // What a run killed in the middle of a step may have left: a temporary file, and a file
    // whose removal was cut short (removed again, and reported as any removal).
    for (uint32_t j = first >= 4 ? first - 4 : 0; j < first; j++) {
        supervisor_vfs_unlink(m, step_temp_name(j).c_str());
    }
    for (uint32_t j = first >= STEP_KEEP + 4 ? first - STEP_KEEP - 4 : 0; j + STEP_KEEP < first; j++) {
        report("D %u\n", j);
        fat_result_t r = supervisor_vfs_unlink(m, step_name(j).c_str());
        if (r != FR_OK && r != FR_NO_FILE) {
            return 1;
        }
        report("d %u\n", j);
    }
    for (uint32_t k = first; k < first + 100000; k++) {
        std::string path = step_name(k), data = step_content(k);
        report("C %u\n", k);
        if (k % 5 == 0) {
            std::string tmp = step_temp_name(k);
            if (!write_file(m, tmp, data) || supervisor_vfs_rename(m, tmp.c_str(), path.c_str()) != FR_OK) {
                return 1;
            }
        } else if (!write_file(m, path, data)) {
            return 1;
        }
        report("c %u\n", k);
        if (k % 4 == 0) {
            uint32_t slot = k / 4 % STEP_SLOTS;
            report("W %u %u\n", slot, k);
            if (!write_record(m, slot, k)) {
                return 1;
            }
            report("w %u %u\n", slot, k);
        }
        if (k >= STEP_KEEP) {
            report("D %u\n", k - STEP_KEEP);
            fat_result_t r = supervisor_vfs_unlink(m, step_name(k - STEP_KEEP).c_str());
            if (r != FR_OK && r != FR_NO_FILE) {
                return 1;
            }
            report("d %u\n", k - STEP_KEEP);
        }
    }
    return 0;
}
