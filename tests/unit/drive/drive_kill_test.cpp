// The drive survives being killed at any moment: a writer process keeps changing a flash image
// (files created, written, renamed, rewritten in place and removed in three directories) and is
// killed (SIGKILL) at random points; after each kill the drive must come up, every step reported
// complete must be intact, the files it never touched unchanged, and once brought up the host's
// fsck.fat must find nothing at all, lost clusters included.
#include "ports/zephyr-lk/os/flash.h"
#include "supervisor/flash.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/vfs_api.h"
#include "tests/helpers/drive_steps.h"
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

// The lines of a fsck.fat -n report other than its banner and its summary: any of them, lost
// clusters included, is a fault once the drive has been brought up again.
std::string fsck_problems(const std::string &report) {
    std::string problems;
    size_t pos = 0;
    while (pos < report.size()) {
        size_t nl = report.find('\n', pos);
        std::string line = report.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? report.size() : nl + 1;
        bool benign = line.empty() || line.rfind("fsck.fat ", 0) == 0 || line.find(" files, ") != std::string::npos;
        if (!benign) {
            problems += line + "\n";
        }
    }
    return problems;
}

// What the writer reported: files written and not removed, the records of "/state.bin", and the
// step it was in when it was killed.
struct reported_t {
    std::set<uint32_t> live;
    std::map<uint32_t, uint32_t> records; // slot -> step
    char pending = 0;                     // 'C', 'W' or 'D', or 0 between steps
    uint32_t pending_a = 0, pending_b = 0;
    uint32_t last_created = 0;
    bool created_any = false;

    void take(const std::string &line) {
        char kind = line[0];
        uint32_t a = 0, b = 0;
        sscanf(line.c_str() + 1, "%u %u", &a, &b);
        switch (kind) {
            case 'C':
            case 'W':
            case 'D':
                pending = kind, pending_a = a, pending_b = b;
                return;
            case 'c':
                live.insert(a);
                last_created = a;
                created_any = true;
                break;
            case 'w':
                records[a] = b;
                break;
            case 'd':
                live.erase(a);
                break;
        }
        pending = 0;
    }
};

const std::string code_py = "print(\"Hello World!\")\n";
const std::string placeholder = "SD cards mounted at /sd will hide this file from Python.\n";

TEST(DriveKill, EveryCompletedStepSurvivesAKill) {
    const std::string writer = std::string(LARKSPUR_BINARY_DIR) + "/drive_writer";
    ASSERT_EQ(access(writer.c_str(), X_OK), 0) << writer;
    const bool have_fsck = fat_test::have_tool("fsck.fat");
    const std::string image = fat_test::temp_path("kill.bin");
    unlink(image.c_str());
    const char *seed_env = getenv("LARKSPUR_KILL_SEED");
    std::mt19937 rng(seed_env ? (uint32_t)atoi(seed_env) : 20261212u);
    reported_t rep;
    uint32_t next = 0;
    const char *points_env = getenv("LARKSPUR_KILL_POINTS"); // more for a longer run
    const int kill_points = points_env ? atoi(points_env) : 50;
    int recovered = 0;
    size_t verified = 0;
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
        // Let a random number of reports through, then kill at a random moment after them.
        int wanted = 1 + (int)(rng() % 40), seen = 0;
        std::string buffered;
        auto take_lines = [&](bool all) {
            size_t nl;
            while ((all || seen < wanted) && (nl = buffered.find('\n')) != std::string::npos) {
                rep.take(buffered.substr(0, nl));
                buffered.erase(0, nl + 1);
                seen++;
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
        usleep(rng() % 4000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
            buffered.append(buf, (size_t)n);
        }
        take_lines(true);
        close(fds[0]);

        // Bring-up finishes an interrupted flush and gives back lost clusters; then every step
        // that was reported complete must be there, and nothing else may have changed.
        port_heap_init();
        ASSERT_TRUE(flash_image_open_path(image.c_str()));
        uint32_t erases = supervisor_flash_erase_count();
        supervisor_flash_init(); // completes an interrupted flush, which costs erases
        recovered += supervisor_flash_erase_count() != erases;
        ASSERT_TRUE(filesystem_init(false, false)) << "the drive did not come up";
        fs_user_mount_t *m = filesystem_canopy();
        fat_result_t r;
        EXPECT_EQ(read_file(m, "/code.py", &r), code_py);
        EXPECT_EQ(read_file(m, "/sd/placeholder.txt", &r), placeholder);
        if (rep.pending == 'D' && rep.live.count(rep.pending_a)) {
            // Cut while being removed: either gone or intact.
            std::string got = read_file(m, step_name(rep.pending_a), &r);
            EXPECT_TRUE(r == FR_NO_FILE || (r == FR_OK && got == step_content(rep.pending_a))) << rep.pending_a;
            if (r == FR_NO_FILE) {
                rep.live.erase(rep.pending_a);
            }
        }
        for (uint32_t k : rep.live) {
            std::string got = read_file(m, step_name(k), &r);
            EXPECT_EQ(r, FR_OK) << step_name(k);
            EXPECT_TRUE(got == step_content(k)) << "file " << k << " damaged";
            verified++;
        }
        std::string state = read_file(m, "/state.bin", &r);
        if (rep.created_any) {
            ASSERT_EQ(state.size(), STEP_STATE_SIZE);
            for (uint32_t slot = 0; slot < STEP_SLOTS; slot++) {
                std::string got = state.substr(step_record_offset(slot), 100);
                auto it = rep.records.find(slot);
                std::string old = it == rep.records.end() ? std::string(100, '.') : step_record(it->second);
                bool cut_here = rep.pending == 'W' && rep.pending_a == slot;
                EXPECT_TRUE(got == old || (cut_here && got == step_record(rep.pending_b))) << "slot " << slot;
                if (cut_here && got == step_record(rep.pending_b)) {
                    rep.records[slot] = rep.pending_b;
                }
            }
        }
        // A file cut while being written is left as it is: the writer moves on to the next step
        // (and removes it in its turn).
        next = rep.created_any ? rep.last_created + 1 : 0;
        if (rep.pending == 'C') {
            next = rep.pending_a + 1;
        }
        rep.pending = 0;
        filesystem_flush(); // a clean shutdown of the checker itself
        supervisor_flash_deinit();
        if (have_fsck) {
            std::string out;
            fat_test::run("fsck.fat -n '" + image + "'", &out);
            EXPECT_EQ(fsck_problems(out), "") << out;
        }
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_GT(next, (uint32_t)kill_points); // the writer made progress between kills
    printf("kill points: %d, files verified: %zu, flushes completed at bring-up: %d\n", kill_points, verified,
           recovered);
    unlink(image.c_str());
}

} // namespace
