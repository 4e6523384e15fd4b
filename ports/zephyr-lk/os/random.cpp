// The cryptographic random source over the host's getrandom().
#include "ports/zephyr-lk/os/random.h"

#include <cerrno>
#include <sys/random.h>

int sys_csrand_get(void *dst, size_t len) {
    auto *p = static_cast<unsigned char *>(dst);
    while (len > 0) {
        // getrandom may deliver fewer bytes than asked, so the loop advances until len reaches 0.
        // EINTR retries; any other error returns as -errno.
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        p += n;
        len -= (size_t)n;
    }
    return 0;
}
