// The lexer's byte reader over a file of the virtual file system: the file is opened "rb" and read
// in blocks sized by the stream's preferred read size.
#include "extmod/vfs_reader.h"

#include <string.h>

#include "extmod/vfs.h"
#include "py/malloc.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// The counts are single bytes: a block holds at most 255 bytes.
typedef struct _qk_reader_vfs_t {
    qk_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    byte buf[];
} qk_reader_vfs_t;

// A read of the next block; 0 on an error (the input then ends).
uint8_t read_block(qk_reader_vfs_t *r, int *errcode) {
    const qk_stream_p_t *s = qk_get_stream_raise(r->file, QK_STREAM_OP_READ);
    qk_uint_t n = s->read(r->file, r->buf, r->bufsize, errcode);
    return n == QK_STREAM_ERROR ? 0 : (uint8_t)n;
}

qk_uint_t vfs_readbyte(void *data) {
    qk_reader_vfs_t *r = (qk_reader_vfs_t *)data;
    if (r->bufpos >= r->buflen) {
        if (r->buflen < r->bufsize) {
            return QK_READER_EOF; // the last read was short: that was the end
        }
        qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_ONLY);
        int errcode = 0;
        r->buflen = read_block(r, &errcode);
        r->bufpos = 0;
        if (r->buflen == 0) {
            return QK_READER_EOF;
        }
    }
    return r->buf[r->bufpos++];
}

void vfs_close(void *data) {
    qk_reader_vfs_t *r = (qk_reader_vfs_t *)data;
    qk_stream_close(r->file);
    m_free(r);
}

} // namespace

void qk_reader_new_file(qk_reader_t *reader, const char *filename) {
    qk_obj_t args[2] = {qk_obj_new_str(filename, strlen(filename)), QK_OBJ_NEW_QSTR(QK_QSTR_rb)};
    qk_obj_t file = qk_vfs_open(2, args, nullptr);
    const qk_stream_p_t *s = qk_get_stream_raise(file, QK_STREAM_OP_READ | QK_STREAM_OP_IOCTL);
    int errcode = 0;
    qk_uint_t size = s->ioctl(file, QK_STREAM_GET_BUFFER_SIZE, 0, &errcode);
    if (size == 0 || size == QK_STREAM_ERROR) {
        size = 25;
    } else if (size < 9) {
        size = 9;
    } else if (size > 255) {
        size = 255;
    }
    qk_reader_vfs_t *r = (qk_reader_vfs_t *)m_malloc(sizeof(qk_reader_vfs_t) + size);
    r->file = file;
    r->bufsize = (uint8_t)size;
    r->bufpos = 0;
    errcode = 0;
    qk_uint_t n = s->read(file, r->buf, size, &errcode);
    if (n == QK_STREAM_ERROR) {
        qk_stream_close(file);
        m_free(r);
        qk_raise_OSError(errcode);
    }
    r->buflen = (uint8_t)n;
    reader->data = r;
    reader->readbyte = vfs_readbyte;
    reader->close = vfs_close;
}
