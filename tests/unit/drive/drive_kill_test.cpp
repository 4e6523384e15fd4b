// The drive survives being killed at any moment: a writer process streams files to a flash image
// and is killed (SIGKILL) at random points; after each kill the drive must come up, the host's
// fsck.fat must find no error, and every file whose flush was reported must be intact.
#include "ports/zephyr-lk/os/flash.h"
#include "supervisor/flash.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/vfs_api.h"
#include "tests/unit/fat/fat_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The helper's step content (kept in step with tests/helpers/drive_writer.cpp).
std::string step_content(uint32_t k) {
    std::string s((k * 1237u) % 9000u, '\0');
    uint32_t x = k * 2654435761u + 7;
    for (char &c : s) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 16);
    }
    return s;
}

std::string read_file(fs_user_mount_t *m, const std::string &path, fat_result_t *r) {
    supervisor_vfs_file_t f;
    *r = supervisor_vfs_open_file(m, path.c_str(), VFS_OPEN_READ, 0, &f);
    if (*r != FR_OK) {
        return "";
    }
    std::string out(supervisor_vfs_file_size(&f), '\0');
    uint32_t n = 0;
    *r = supervisor_vfs_read_file(&f, out.data(), (uint32_t)out.size(), &n);
    supervisor_vfs_close_file(&f);
    out.resize(n);
    return out;
}

// The lines of a fsck.fat -n report that name a problem, except clusters that a killed write had
// allocated before its directory entry was updated: such clusters belong to no file and are
// merely not free (the allocation order makes this the only trace an interrupted write leaves).
std::string fsck_problems(const std::string &report) {
    std::string problems;
    size_t pos = 0;
    while (pos < report.size()) {
        size_t nl = report.find('\n', pos);
        std::string line = report.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? report.size() : nl + 1;
        bool benign = line.empty() || line.rfind("fsck.fat ", 0) == 0 || line.rfind("Reclaimed ", 0) == 0 ||
                      line == "Leaving filesystem unchanged." || line.find(" files, ") != std::string::npos;
        if (!benign) {
            problems += line + "\n";
        }
    }
    return problems;
}

TEST(DriveKill, EveryFlushedFileSurvivesAKill) {
    const std::string writer = std::string(LARKSPUR_BINARY_DIR) + "/drive_writer";
    ASSERT_EQ(access(writer.c_str(), X_OK), 0) << writer;
    const bool have_fsck = fat_test::have_tool("fsck.fat");
    const std::string image = fat_test::temp_path("kill.bin");
    unlink(image.c_str());
    std::mt19937 rng(20261212);
    std::set<uint32_t> live; // created and not removed, as reported
    uint32_t next = 0;
    const char *points_env = getenv("LARKSPUR_KILL_POINTS"); // more for a longer run
    const int kill_points = points_env ? atoi(points_env) : 40;
    int recovered = 0;
    for (int point = 0; point < kill_points; point++) {
        SCOPED_TRACE("kill point " + std::to_string(point));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            close(fds[0]);
            execl(writer.c_str(), writer.c_str(), image.c_str(), std::to_string(next).c_str(), (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        // Let a random number of steps complete, then kill at a random moment within the next.
        int wanted = 1 + (int)(rng() % 12), seen = 0;
        const uint32_t first = next;
        char last_kind = 0;
        uint32_t last_k = 0;
        std::string buffered;
        auto take_lines = [&](bool all) {
            size_t nl;
            while ((nl = buffered.find('\n')) != std::string::npos) {
                std::string line = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                uint32_t k = (uint32_t)std::stoul(line.substr(2));
                last_kind = line[0];
                last_k = k;
                if (line[0] == 'c') {
                    live.insert(k);
                    next = k + 1;
                } else {
                    live.erase(k);
                }
                seen++;
                if (!all && seen >= wanted) {
                    return;
                }
            }
        };
        char buf[256];
        while (seen < wanted) {
            ssize_t n = read(fds[0], buf, sizeof(buf));
            if (n <= 0) {
                break;
            }
            buffered.append(buf, (size_t)n);
            take_lines(false);
        }
        usleep(rng() % 3000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
        // What it reported before dying was flushed.
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
            buffered.append(buf, (size_t)n);
        }
        take_lines(true);
        close(fds[0]);
        // The step in progress may have left a partial file: its name is skipped. When that step
        // was removing a file, the file may or may not be gone: it is checked no more.
        if (last_kind == 'c' && last_k >= first + 3) {
            live.erase(last_k - 3);
        }
        next++;

        // Bring-up completes an interrupted page rewrite; then everything must be in place.
        port_heap_init();
        ASSERT_TRUE(flash_image_open_path(image.c_str()));
        uint32_t erases = supervisor_flash_erase_count();
        ASSERT_TRUE(filesystem_init(false, false)) << "the drive did not come up";
        recovered += supervisor_flash_erase_count() != erases;
        fs_user_mount_t *m = filesystem_canopy();
        for (uint32_t k : live) {
            fat_result_t r;
            std::string got = read_file(m, "/s" + std::to_string(k) + ".bin", &r);
            EXPECT_EQ(r, FR_OK) << k;
            EXPECT_TRUE(got == step_content(k)) << "file " << k << " damaged";
        }
        // Clear the stream's files for the next writer; clusters lost to interrupted writes
        // stay allocated, so a drive running short of space is started afresh.
        supervisor_vfs_dir_t dir;
        ASSERT_EQ(supervisor_vfs_opendir(m, "/", &dir), FR_OK);
        std::vector<std::string> names;
        char name[64];
        bool is_dir;
        while (supervisor_vfs_readdir(&dir, name, sizeof(name), &is_dir, nullptr, nullptr) == FR_OK && name[0]) {
            if (name[0] == 's' && !is_dir && std::string(name).find(".bin") != std::string::npos) {
                names.push_back(name);
            }
        }
        supervisor_vfs_closedir(&dir);
        for (const std::string &n : names) {
            ASSERT_EQ(supervisor_vfs_unlink(m, ("/" + n).c_str()), FR_OK) << n;
        }
        live.clear();
        uint32_t block_size, total, nfree;
        ASSERT_EQ(supervisor_vfs_statfs(m, &block_size, &total, &nfree), FR_OK);
        supervisor_flash_deinit();
        bool fresh = nfree < total / 2;
        if (have_fsck) {
            std::string out;
            fat_test::run("fsck.fat -n '" + image + "'", &out);
            EXPECT_EQ(fsck_problems(out), "") << out;
        }
        if (HasFailure()) {
            break;
        }
        if (fresh) {
            unlink(image.c_str());
        }
    }
    EXPECT_GT(next, (uint32_t)kill_points); // the writer made progress between kills
    printf("kill points: %d, interrupted page rewrites completed at bring-up: %d\n", kill_points, recovered);
    unlink(image.c_str());
}

} // namespace
