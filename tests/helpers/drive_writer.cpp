// Test helper: writes a stream of files to the drive in a flash image, reporting each step once
// it is flushed, until it is killed. The drive crash test runs and kills it.
//
// usage: drive_writer IMAGE FIRST
// Step k writes "/s<k>.bin" (pattern k) and reports "c k"; from k = FIRST + 3 on it then removes
// "/s<k-3>.bin" and reports "d <k-3>". Each report is written after the flush that makes the
// step durable.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "ports/zephyr-lk/os/flash.h"
#include "supervisor/flash.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/vfs_api.h"

// The content of step k: size and bytes both follow from k.
std::string step_content(uint32_t k) {
    std::string s((k * 1237u) % 9000u, '\0');
    uint32_t x = k * 2654435761u + 7;
    for (char &c : s) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 16);
    }
    return s;
}

static void report(char kind, uint32_t k) {
    char line[32];
    int n = snprintf(line, sizeof(line), "%c %u\n", kind, (unsigned)k);
    if (write(STDOUT_FILENO, line, (size_t)n) != n) {
        _exit(3);
    }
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
    for (uint32_t k = first; k < first + 100000; k++) {
        std::string path = "/s" + std::to_string(k) + ".bin", data = step_content(k);
        supervisor_vfs_file_t f;
        if (supervisor_vfs_open_file(m, path.c_str(), VFS_OPEN_WRITE | VFS_OPEN_TRUNCATE, 0, &f) != FR_OK) {
            return 1;
        }
        for (size_t at = 0; at < data.size(); at += 700) {
            uint32_t n = (uint32_t)(data.size() - at < 700 ? data.size() - at : 700), written;
            if (supervisor_vfs_write_file(&f, data.data() + at, n, &written) != FR_OK || written != n) {
                return 1;
            }
        }
        if (supervisor_vfs_close_file(&f) != FR_OK) {
            return 1;
        }
        supervisor_flash_flush();
        report('c', k);
        if (k >= first + 3) {
            std::string old = "/s" + std::to_string(k - 3) + ".bin";
            if (supervisor_vfs_unlink(m, old.c_str()) != FR_OK) {
                return 1;
            }
            supervisor_flash_flush();
            report('d', k - 3);
        }
    }
    return 0;
}
