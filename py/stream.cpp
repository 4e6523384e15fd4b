// The stream protocol's generic operations and the Python methods of stream types.
#include "py/stream.h"

#include <errno.h>
#include <string.h>

#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"

// Types without a protocol slot give null; otherwise the slot's contents are returned as a stream
// protocol.
const qk_stream_p_t *qk_get_stream_maybe(qk_obj_t o) {
    const qk_obj_type_t *type = qk_obj_get_type(o);
    if (!QK_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    return (const qk_stream_p_t *)QK_OBJ_TYPE_GET_SLOT(type, protocol);
}

// ops is a mask of QK_STREAM_OP_* bits, and each requested operation must have its function
// pointer. Callers that pass a bit may then call that pointer without a null check.
const qk_stream_p_t *qk_get_stream_raise(qk_obj_t o, int ops) {
    const qk_stream_p_t *s = qk_get_stream_maybe(o);
    if (s == nullptr || ((ops & QK_STREAM_OP_READ) && s->read == nullptr) ||
        ((ops & QK_STREAM_OP_WRITE) && s->write == nullptr) || ((ops & QK_STREAM_OP_IOCTL) && s->ioctl == nullptr)) {
        qk_raise_msg(&qk_type_OSError, QK_ERROR_TEXT("stream operation not supported"));
    }
    return s;
}

// Reads until size bytes are in, or until a zero read marks the end of data, which returns fewer
// bytes with *errcode 0. On QK_STREAM_ERROR it returns the count so far and leaves the read's
// error in *errcode.
qk_uint_t qk_stream_read_exactly(qk_obj_t stream, void *buf, qk_uint_t size, int *errcode) {
    const qk_stream_p_t *s = qk_get_stream_raise(stream, QK_STREAM_OP_READ);
    qk_uint_t done = 0;
    *errcode = 0;
    while (done < size) {
        qk_uint_t n = s->read(stream, (byte *)buf + done, size - done, errcode);
        if (n == QK_STREAM_ERROR) {
            return done;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

qk_uint_t qk_stream_write_exactly(qk_obj_t stream, const void *buf, qk_uint_t size, int *errcode) {
    const qk_stream_p_t *s = qk_get_stream_raise(stream, QK_STREAM_OP_WRITE);
    qk_uint_t done = 0;
    *errcode = 0;
    while (done < size) {
        qk_uint_t n = s->write(stream, (const byte *)buf + done, size - done, errcode);
        if (n == QK_STREAM_ERROR) {
            return done;
        }
        // A write that accepts nothing would repeat forever, so the call ends there with the
        // partial count.
        if (n == 0) {
            *errcode = ENOSPC; // nothing more will fit
            return done;
        }
        done += n;
    }
    return done;
}

// The count written is dropped. Any error raises OSError, including ENOSPC after a partial write.
void qk_stream_write_all(qk_obj_t stream, const void *buf, size_t len) {
    int err;
    qk_stream_write_exactly(stream, buf, len, &err);
    if (err != 0) {
        qk_raise_OSError(err);
    }
}

void qk_stream_close(qk_obj_t stream) {
    const qk_stream_p_t *s = qk_get_stream_raise(stream, QK_STREAM_OP_IOCTL);
    int err = 0;
    // Closing goes through ioctl, so a stream without ioctl raises in qk_get_stream_raise before
    // anything happens.
    if (s->ioctl(stream, QK_STREAM_CLOSE, 0, &err) == QK_STREAM_ERROR) {
        qk_raise_OSError(err);
    }
}

qk_uint_t qk_stream_seek(qk_obj_t stream, int32_t offset, int whence) {
    const qk_stream_p_t *s = qk_get_stream_raise(stream, QK_STREAM_OP_IOCTL);
    // The ioctl writes the resulting position back into seek.offset, which is returned as
    // unsigned.
    qk_stream_seek_t seek = {offset, whence};
    int err = 0;
    if (s->ioctl(stream, QK_STREAM_SEEK, (uintptr_t)&seek, &err) == QK_STREAM_ERROR) {
        qk_raise_OSError(err);
    }
    return (qk_uint_t)seek.offset;
}

namespace {

bool is_empty(qk_obj_t str_or_bytes) {
    size_t len;
    qk_str_data_len(str_or_bytes, &len);
    return len == 0;
}

// The text or bytes object for what a read collected. Text must be well-formed UTF-8.
qk_obj_t stream_result(const qk_stream_p_t *s, vstr_t *vstr) {
    // The whole collected buffer is checked at once. The vstr is freed first because the raise
    // does not return.
    if (s->is_text) {
        if (!utf8_check((const byte *)vstr->buf, vstr->len)) {
            vstr_clear(vstr);
            qk_raise_type(&qk_type_UnicodeError);
        }
        return qk_obj_new_str_from_vstr(vstr);
    }
    return qk_obj_new_bytes_from_vstr(vstr);
}

// One read into vstr's end of up to n bytes; the bytes read are kept. Raises OSError on failure;
// returns 0 at the end of the data, and also when a non-blocking stream has nothing now
// (*would_block is then set).
size_t read_more(qk_obj_t self, const qk_stream_p_t *s, vstr_t *vstr, size_t n, bool *would_block) {
    // Reserves n bytes at the end, reads into them, then drops the unused tail; with n 64 and got
    // 10, len shrinks by 54. EAGAIN counts as no data rather than an error, so the caller's loop
    // stops.
    char *p = vstr_add_len(vstr, n);
    int err = 0;
    qk_uint_t got = s->read(self, p, n, &err);
    if (got == QK_STREAM_ERROR && err == EAGAIN) {
        *would_block = true;
        got = 0;
    } else if (got == QK_STREAM_ERROR) {
        // Freed before raising, since control does not come back.
        vstr_clear(vstr);
        qk_raise_OSError(err);
    }
    vstr->len -= n - got;
    return got;
}

// What a read collected; None when a non-blocking stream had nothing at all.
qk_obj_t read_result(const qk_stream_p_t *s, vstr_t *vstr, bool would_block) {
    // A read that got some data and then blocked still returns that data; only an empty one gives
    // None.
    if (would_block && vstr->len == 0) {
        vstr_clear(vstr);
        return qk_const_none;
    }
    return stream_result(s, vstr);
}

// Everything up to the end of the data.
qk_obj_t stream_readall(qk_obj_t self, const qk_stream_p_t *s) {
    vstr_t vstr;
    vstr_init(&vstr, 64);
    size_t chunk = 64;
    bool would_block = false;
    // Reads until a read returns 0, at end of data or on would-block. Chunks double from 64 up to
    // 4096 and then stay there.
    while (read_more(self, s, &vstr, chunk, &would_block) != 0) {
        if (chunk < 4096) {
            chunk *= 2;
        }
    }
    return read_result(s, &vstr, would_block);
}

// Up to `size` bytes, or for a text stream `size` characters: each lead byte read is a character,
// and the last character's continuation bytes are read to complete it.
qk_obj_t stream_read_size(qk_obj_t self, const qk_stream_p_t *s, size_t size) {
    vstr_t vstr;
    vstr_init(&vstr, size + 1);
    size_t wanted = size;
    bool would_block = false;
    while (wanted > 0) {
        size_t start = vstr.len;
        // Each round asks for at most `wanted` bytes, and each byte is at most one lead byte, so
        // for text `wanted` never goes below zero.
        size_t got = read_more(self, s, &vstr, wanted, &would_block);
        if (got == 0) {
            break;
        }
        if (!s->is_text) {
            wanted -= got;
            continue;
        }
        // Only the bytes added this round are scanned, so no character is counted twice.
        for (size_t i = start; i < vstr.len; i++) {
            if (!utf8_is_cont((byte)vstr.buf[i])) {
                wanted--;
            }
        }
    }
    // Finds the last lead byte and reads the continuation bytes its length calls for. With size 2,
    // "a" followed by the first byte of a two-byte character leaves one byte missing, and one more
    // is read. This stops early if the stream runs dry.
    if (s->is_text && vstr.len > 0) {
        size_t lead = vstr.len - 1;
        // The search stops at index 0 even if that byte is a continuation byte.
        while (lead > 0 && utf8_is_cont((byte)vstr.buf[lead])) {
            lead--;
        }
        size_t have = vstr.len - lead;
        size_t need = utf8_lead_len((byte)vstr.buf[lead]);
        while (have < need && read_more(self, s, &vstr, need - have, &would_block) != 0) {
            have = vstr.len - lead;
        }
    }
    return read_result(s, &vstr, would_block);
}

// A line including its "\n", at most `max` bytes (characters for text) when max >= 0.
qk_obj_t stream_readline(qk_obj_t self, const qk_stream_p_t *s, qk_int_t max) {
    vstr_t vstr;
    vstr_init(&vstr, 16);
    qk_int_t count = 0;
    size_t continuation = 0; // continuation bytes the current character still needs
    bool would_block = false;
    for (;;) {
        // The limit is checked only between characters, so a text line never ends mid-character.
        // With max 0, it returns at once with nothing read.
        if (max >= 0 && count >= max && continuation == 0) {
            break;
        }
        // One byte is read at a time, so nothing past the newline is taken from the stream.
        if (read_more(self, s, &vstr, 1, &would_block) == 0) {
            break;
        }
        byte c = (byte)vstr.buf[vstr.len - 1];
        if (!s->is_text) {
            count++;
        } else if (utf8_is_cont(c)) {
            // A stray continuation byte with nothing pending is kept but not counted.
            if (continuation > 0) {
                continuation--;
            }
        } else {
            count++;
            continuation = utf8_lead_len(c) - 1;
        }
        if (c == '\n') {
            break;
        }
    }
    return read_result(s, &vstr, would_block);
}

qk_obj_t stream_read(size_t n_args, const qk_obj_t *args) {
    const qk_stream_p_t *s = qk_get_stream_raise(args[0], QK_STREAM_OP_READ);
    qk_int_t size = -1;
    if (n_args > 1 && args[1] != qk_const_none) {
        size = qk_obj_get_int(args[1]);
    }
    // None and any negative size both mean read everything.
    if (size < 0) {
        return stream_readall(args[0], s);
    }
    return stream_read_size(args[0], s, (size_t)size);
}

qk_obj_t stream_readinto(size_t n_args, const qk_obj_t *args) {
    qk_buffer_info_t info;
    qk_get_buffer_raise(args[1], &info, QK_BUFFER_WRITE);
    size_t len = info.len;
    if (n_args > 2) {
        qk_int_t n = qk_obj_get_int(args[2]);
        // A negative count, or one above the buffer's length, is ignored and the whole buffer is
        // used.
        if (n >= 0 && (size_t)n < len) {
            len = (size_t)n;
        }
    }
    int err;
    qk_uint_t got = qk_stream_read_exactly(args[0], info.buf, len, &err);
    // Would-block with nothing read gives None; with some bytes read it gives their count.
    if (err == EAGAIN) {
        return got == 0 ? qk_const_none : qk_obj_new_int_from_uint(got);
    }
    if (err != 0) {
        qk_raise_OSError(err);
    }
    return qk_obj_new_int_from_uint(got);
}

qk_obj_t stream_readline_fun(size_t n_args, const qk_obj_t *args) {
    const qk_stream_p_t *s = qk_get_stream_raise(args[0], QK_STREAM_OP_READ);
    qk_int_t max = -1;
    if (n_args > 1 && args[1] != qk_const_none) {
        max = qk_obj_get_int(args[1]);
    }
    return stream_readline(args[0], s, max);
}

qk_obj_t stream_readlines(qk_obj_t self) {
    const qk_stream_p_t *s = qk_get_stream_raise(self, QK_STREAM_OP_READ);
    qk_obj_t lines = qk_obj_new_list(0, nullptr);
    for (;;) {
        qk_obj_t line = stream_readline(self, s, -1);
        // Stops at the first empty line, meaning end of data, or at None when a non-blocking
        // stream has nothing. Lines read before that are kept.
        if (line == qk_const_none || is_empty(line)) {
            return lines;
        }
        qk_obj_list_append(lines, line);
    }
}

qk_obj_t stream_write(qk_obj_t self, qk_obj_t data) {
    const qk_stream_p_t *s = qk_get_stream_raise(self, QK_STREAM_OP_WRITE);
    const byte *buf;
    size_t len;
    // Text must go to a text stream and anything else to a binary one; a mismatch raises TypeError
    // before anything is written.
    bool is_text = qk_obj_is_str_type(data);
    if (is_text) {
        // A binary stream takes bytes only: text has no one byte form until it is encoded.
        if (!s->is_text) {
            qk_raise_TypeError(QK_ERROR_TEXT("a bytes-like object is required"));
        }
        buf = qk_str_data_len(data, &len);
    } else {
        if (s->is_text) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                    (qstr)qk_obj_get_type(data)->name, QK_QSTR_str);
        }
        qk_buffer_info_t info;
        qk_get_buffer_raise(data, &info, QK_BUFFER_READ);
        buf = (const byte *)info.buf;
        len = info.len;
    }
    qk_stream_write_all(self, buf, len);
    // A text write reports characters, counted over the UTF-8 data, not bytes.
    return qk_obj_new_int_from_uint((qk_uint_t)(is_text ? utf8_charlen(buf, len) : len));
}

qk_obj_t stream_flush(qk_obj_t self) {
    const qk_stream_p_t *s = qk_get_stream_raise(self, QK_STREAM_OP_IOCTL);
    int err = 0;
    if (s->ioctl(self, QK_STREAM_FLUSH, 0, &err) == QK_STREAM_ERROR) {
        qk_raise_OSError(err);
    }
    return qk_const_none;
}

qk_obj_t stream_seek_fun(size_t n_args, const qk_obj_t *args) {
    // The offset is cut to 32 bits before seeking, and whence defaults to QK_SEEK_SET.
    qk_int_t offset = qk_obj_get_int(args[1]);
    int whence = n_args > 2 ? (int)qk_obj_get_int(args[2]) : QK_SEEK_SET;
    return qk_obj_new_int_from_uint(qk_stream_seek(args[0], (int32_t)offset, whence));
}

qk_obj_t stream_tell(qk_obj_t self) {
    // The position comes from seeking 0 from the current position.
    return qk_obj_new_int_from_uint(qk_stream_seek(self, 0, QK_SEEK_CUR));
}

qk_obj_t stream_close_fun(qk_obj_t self) {
    qk_stream_close(self);
    return qk_const_none;
}

qk_obj_t stream_enter(qk_obj_t self) {
    return self;
}

qk_obj_t stream_exit(size_t n_args, const qk_obj_t *args) {
    (void)n_args;
    // The exception arguments are ignored and None is returned, so an exception raised inside a
    // with block is not suppressed.
    qk_stream_close(args[0]);
    return qk_const_none;
}

} // namespace

// The argument counts include self: read takes an optional size, readinto a buffer and an optional
// count, and exit up to three exception values.
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_stream_read_obj, 1, 2, stream_read);
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_stream_readinto_obj, 2, 3, stream_readinto);
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_stream_readline_obj, 1, 2, stream_readline_fun);
QK_DEFINE_CONST_FUN_OBJ_1(qk_stream_readlines_obj, stream_readlines);
QK_DEFINE_CONST_FUN_OBJ_2(qk_stream_write_obj, stream_write);
QK_DEFINE_CONST_FUN_OBJ_1(qk_stream_flush_obj, stream_flush);
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_stream_seek_obj, 2, 3, stream_seek_fun);
QK_DEFINE_CONST_FUN_OBJ_1(qk_stream_tell_obj, stream_tell);
QK_DEFINE_CONST_FUN_OBJ_1(qk_stream_close_obj, stream_close_fun);
QK_DEFINE_CONST_FUN_OBJ_1(qk_stream_enter_obj, stream_enter);
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(qk_stream_exit_obj, 1, 4, stream_exit);

// At end of data, or when a non-blocking stream has nothing, QK_OBJ_NULL is returned in place of a
// line.
qk_obj_t qk_stream_unbuffered_iter(qk_obj_t self) {
    const qk_stream_p_t *s = qk_get_stream_raise(self, QK_STREAM_OP_READ);
    qk_obj_t line = stream_readline(self, s, -1);
    if (line == qk_const_none || is_empty(line)) {
        return QK_OBJ_NULL;
    }
    return line;
}
