// Byte readers over text in memory and over host files.
#include "py/reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "py/malloc.h"
#include "py/runtime.h"

// ---- Memory ----

typedef struct _qk_reader_mem_t {
    size_t free_len; // 0 or QK_READER_NO_FREE: the text is not the reader's to free
    const byte *beg;
    const byte *cur;
    const byte *end;
} qk_reader_mem_t;

static qk_uint_t mem_readbyte(void *data) {
    qk_reader_mem_t *reader = (qk_reader_mem_t *)data;
    if (reader->cur < reader->end) {
        return *reader->cur++;
    }
    return QK_READER_EOF;
}

static void mem_close(void *data) {
    qk_reader_mem_t *reader = (qk_reader_mem_t *)data;
    if (reader->free_len != 0 && reader->free_len != QK_READER_NO_FREE) {
        m_del(char, (char *)reader->beg, reader->free_len);
    }
    m_del_obj(qk_reader_mem_t, reader);
}

void qk_reader_new_mem(qk_reader_t *reader, const byte *buf, size_t len, size_t free_len) {
    qk_reader_mem_t *rm = m_new_obj(qk_reader_mem_t);
    rm->free_len = free_len;
    rm->beg = buf;
    rm->cur = buf;
    rm->end = buf + len;
    reader->data = rm;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}

// ---- Host file descriptors ----

// The counters are single bytes: the buffer holds at most 255 bytes.
typedef struct _qk_reader_host_t {
    int fd;
    bool close_fd;
    uint8_t bufpos;  // next byte to hand out
    uint8_t buflen;  // bytes in buf
    uint8_t bufsize; // capacity of buf
    byte buf[];
} qk_reader_host_t;

// Fills the buffer as far as the descriptor gives bytes; short reads from pipes and terminals are
// not taken for the end. Returns the byte count, or -1 on an error before any byte was read.
static int host_fill(qk_reader_host_t *reader) {
    size_t got = 0;
    while (got < reader->bufsize) {
        ssize_t n = read(reader->fd, reader->buf + got, reader->bufsize - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return got > 0 ? (int)got : -1;
        }
        if (n == 0) {
            break;
        }
        got += (size_t)n;
    }
    return (int)got;
}

static qk_uint_t host_readbyte(void *data) {
    qk_reader_host_t *reader = (qk_reader_host_t *)data;
    if (reader->bufpos >= reader->buflen) {
        if (reader->buflen < reader->bufsize) {
            // The last fill came up short: the file has ended.
            return QK_READER_EOF;
        }
        int n = host_fill(reader);
        if (n <= 0) {
            reader->buflen = 0;
            return QK_READER_EOF;
        }
        reader->buflen = (uint8_t)n;
        reader->bufpos = 0;
    }
    return reader->buf[reader->bufpos++];
}

static void host_close(void *data) {
    qk_reader_host_t *reader = (qk_reader_host_t *)data;
    if (reader->close_fd) {
        close(reader->fd);
    }
    m_free(reader);
}

void qk_reader_new_host_fd(qk_reader_t *reader, int fd, bool close_fd) {
    // The file system's preferred block size, clamped to what the byte counters can hold.
    size_t bufsize = 255;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_blksize > 0 && (size_t)st.st_blksize < bufsize) {
        bufsize = st.st_blksize < 9 ? 9 : (size_t)st.st_blksize;
    }
    size_t size = offsetof(qk_reader_host_t, buf) + bufsize;
    qk_reader_host_t *rh = (qk_reader_host_t *)m_malloc_maybe(size);
    if (rh == nullptr) {
        // The descriptor is ours to close even when the reader cannot be made.
        if (close_fd) {
            close(fd);
        }
        m_malloc_fail(size);
    }
    rh->fd = fd;
    rh->close_fd = close_fd;
    rh->bufsize = (uint8_t)bufsize;
    rh->bufpos = 0;
    int n = host_fill(rh);
    if (n < 0) {
        int err = errno;
        if (close_fd) {
            close(fd);
        }
        m_free(rh);
        qk_raise_OSError(err);
    }
    rh->buflen = (uint8_t)n;
    reader->data = rh;
    reader->readbyte = host_readbyte;
    reader->close = host_close;
}

void qk_reader_new_host_file(qk_reader_t *reader, const char *filename) {
    int fd = open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qk_raise_OSError(errno);
    }
    qk_reader_new_host_fd(reader, fd, true);
}
