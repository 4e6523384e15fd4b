// The stream protocol: byte-level read, write and control entries that a type offers through its
// protocol slot, and the Python methods (read, readline, write, seek, ...) built on them.
//
// A stream entry never raises for an I/O failure: it returns QK_STREAM_ERROR and stores an errno
// value in *errcode; the generic methods turn that into OSError. (An entry may still raise for
// misuse, such as an operation on a closed file.) A read of 0 bytes means the end of the data.
// Text streams (is_text) take and give str; their reads count characters, not bytes, and never
// split a UTF-8 sequence.
#pragma once

#include "py/map.h"
#include "py/obj.h"
#include "py/objfun.h"

#define QK_STREAM_ERROR ((qk_uint_t)-1)

// Control requests of the ioctl entry.
enum : qk_uint_t {
    QK_STREAM_FLUSH = 1,
    QK_STREAM_SEEK = 2, // arg: a qk_stream_seek_t, whose offset becomes the new position
    QK_STREAM_POLL = 3,
    QK_STREAM_CLOSE = 4,
    QK_STREAM_TIMEOUT = 5,
    QK_STREAM_GET_OPTS = 6,
    QK_STREAM_SET_OPTS = 7,
    QK_STREAM_GET_DATA_OPTS = 8,
    QK_STREAM_SET_DATA_OPTS = 9,
    QK_STREAM_GET_FILENO = 10,
    QK_STREAM_GET_BUFFER_SIZE = 11, // the preferred size of a read, 0 when the stream has none
};

// Seek origins.
enum : int {
    QK_SEEK_SET = 0,
    QK_SEEK_CUR = 1,
    QK_SEEK_END = 2,
};

typedef struct _qk_stream_seek_t {
    int32_t offset;
    int whence;
} qk_stream_seek_t;

typedef struct _qk_stream_p_t {
    qk_uint_t (*read)(qk_obj_t obj, void *buf, qk_uint_t size, int *errcode);
    qk_uint_t (*write)(qk_obj_t obj, const void *buf, qk_uint_t size, int *errcode);
    qk_uint_t (*ioctl)(qk_obj_t obj, qk_uint_t request, uintptr_t arg, int *errcode);
    bool is_text;
} qk_stream_p_t;

// Which entries a caller needs, for qk_get_stream_raise.
enum : int {
    QK_STREAM_OP_READ = 1,
    QK_STREAM_OP_WRITE = 2,
    QK_STREAM_OP_IOCTL = 4,
};

// The stream protocol of o's type, or null when it has none.
const qk_stream_p_t *qk_get_stream_maybe(qk_obj_t o);
// The same, raising OSError "stream operation not supported" when o is no stream or an entry in
// `ops` is missing.
const qk_stream_p_t *qk_get_stream_raise(qk_obj_t o, int ops);

// Reads or writes `size` bytes, repeating short transfers; stops early only at the end of the
// data (read) or on an error. Returns the bytes transferred; *errcode is 0 unless an error ended
// the transfer.
qk_uint_t qk_stream_read_exactly(qk_obj_t stream, void *buf, qk_uint_t size, int *errcode);
qk_uint_t qk_stream_write_exactly(qk_obj_t stream, const void *buf, qk_uint_t size, int *errcode);
// Writes all of buf or raises OSError. May raise.
void qk_stream_write_all(qk_obj_t stream, const void *buf, size_t len);
// Closes the stream through its CLOSE request; OSError on failure.
void qk_stream_close(qk_obj_t stream);
// A seek: the new position, or raises OSError. May raise.
qk_uint_t qk_stream_seek(qk_obj_t stream, int32_t offset, int whence);

// The Python methods, for the method tables of stream types.
extern const qk_obj_fun_builtin_var_t qk_stream_read_obj;     // read([size])
extern const qk_obj_fun_builtin_var_t qk_stream_readinto_obj; // readinto(buf[, size])
extern const qk_obj_fun_builtin_var_t qk_stream_readline_obj; // readline([size])
extern const qk_obj_fun_builtin_fixed_t qk_stream_readlines_obj;
extern const qk_obj_fun_builtin_fixed_t qk_stream_write_obj; // write(data): count written
extern const qk_obj_fun_builtin_fixed_t qk_stream_flush_obj;
extern const qk_obj_fun_builtin_var_t qk_stream_seek_obj; // seek(offset, whence=0)
extern const qk_obj_fun_builtin_fixed_t qk_stream_tell_obj;
extern const qk_obj_fun_builtin_fixed_t qk_stream_close_obj;
extern const qk_obj_fun_builtin_fixed_t qk_stream_enter_obj; // __enter__: the stream itself
extern const qk_obj_fun_builtin_var_t qk_stream_exit_obj;    // __exit__(*exc): close

// The iternext of a stream type (TYPE_FLAG_ITER_IS_STREAM): the next line, null at the end.
qk_obj_t qk_stream_unbuffered_iter(qk_obj_t self);
