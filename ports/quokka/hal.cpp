// The host side of the interpreter's platform calls: standard output and error with Unix line ends,
// and the file system query that import uses.
#include <sys/stat.h>
#include <unistd.h>

#include "ports/quokka/quokka_host.h"
#include "py/builtin.h"
#include "py/modsys.h"
#include "py/qkhal.h"

namespace {

// The interpreter writes "\r\n" line ends for the console; a host stream gets "\n". A '\r' at the end
// of one write is held until the next shows whether a '\n' follows. Standard output is buffered (by
// lines on a terminal) and flushed before anything goes to standard error, so the two keep their order.
struct line_end_filter_t {
    int fd;
    bool pending_cr;
    bool line_buffered;
    size_t len;
    char buf[4096];
};

line_end_filter_t stdout_filter = {STDOUT_FILENO, false, false, 0, {}};
line_end_filter_t stderr_filter = {STDERR_FILENO, false, true, 0, {}};
bool stdout_checked_tty = false;

void write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) {
            return;
        }
        p += w;
        n -= (size_t)w;
    }
}

void flush_buffer(line_end_filter_t *f) {
    write_all(f->fd, f->buf, f->len);
    f->len = 0;
}

void put(line_end_filter_t *f, char c) {
    if (f->len == sizeof(f->buf)) {
        flush_buffer(f);
    }
    f->buf[f->len++] = c;
}

void filter_write(line_end_filter_t *f, const char *str, size_t len) {
    bool newline = false;
    for (size_t i = 0; i < len; i++) {
        char c = str[i];
        if (f->pending_cr) {
            f->pending_cr = false;
            if (c != '\n') {
                put(f, '\r');
            }
        }
        if (c == '\r') {
            f->pending_cr = true;
        } else {
            put(f, c);
            newline |= c == '\n';
        }
    }
    if (f->line_buffered && newline) {
        flush_buffer(f);
    }
}

void flush_filter(line_end_filter_t *f) {
    if (f->pending_cr) {
        f->pending_cr = false;
        put(f, '\r');
    }
    flush_buffer(f);
}

void stderr_print_strn(void *data, const char *str, size_t len) {
    // Everything written to standard output so far comes first, a final '\r' included: a line end
    // split across writes is complete before anything else is printed.
    flush_filter(&stdout_filter);
    filter_write(&stderr_filter, str, len);
    flush_buffer(&stderr_filter);
}

} // namespace

const qk_print_t quokka_stderr_print = {nullptr, stderr_print_strn};

const qk_print_t *qk_sys_stderr_print(void) {
    return &quokka_stderr_print;
}

void qk_hal_stdout_tx_strn(const char *str, size_t len) {
    if (!stdout_checked_tty) {
        stdout_checked_tty = true;
        stdout_filter.line_buffered = isatty(STDOUT_FILENO) != 0;
    }
    filter_write(&stdout_filter, str, len);
}

void qk_hal_stdout_flush(void) {
    // A held-back '\r' stays held: the next write may complete its line end.
    flush_buffer(&stdout_filter);
}

void quokka_flush_output(void) {
    flush_filter(&stdout_filter);
    flush_filter(&stderr_filter);
}

qk_import_stat_t qk_import_stat(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        return QK_IMPORT_STAT_NO_EXIST;
    }
    if (S_ISDIR(st.st_mode)) {
        return QK_IMPORT_STAT_DIR;
    }
    return S_ISREG(st.st_mode) ? QK_IMPORT_STAT_FILE : QK_IMPORT_STAT_NO_EXIST;
}
