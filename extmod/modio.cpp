// The `io` module: StringIO and BytesIO, in-memory streams over the stream protocol that file objects
// share (py/stream.h).
//
// Both keep their contents in one growable buffer and a position in bytes. The stream entries let the
// generic stream methods (write, seek, tell, readlines, readinto, close, with-blocks) and every other
// user of the protocol (json.dump, print to a file) work on them as on files; reading a line, reading
// and iterating are done here directly on the buffer, without the generic byte-at-a-time loop. A
// StringIO's contents are UTF-8 text; its sizes for read and readline count characters, and its
// positions (seek, tell) are byte offsets into that text.
#include <errno.h>
#include <string.h>

#include "extmod/modules.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vstr.h"

extern const qk_obj_type_t io_stringio_type;
extern const qk_obj_type_t io_bytesio_type;

namespace {

typedef struct _io_memory_t {
    qk_obj_base_t base;
    vstr_t vstr; // the contents; the buffer is freed on close
    size_t pos;  // may lie past the end: a write there fills the gap with zero bytes
    bool closed;
} io_memory_t;

io_memory_t *io_get(qk_obj_t self_in) {
    return (io_memory_t *)QK_OBJ_TO_PTR(self_in);
}

bool io_is_text(const io_memory_t *self) {
    return self->base.type == &io_stringio_type;
}

// The object, checked to be open. ValueError on a closed one.
io_memory_t *io_get_open(qk_obj_t self_in) {
    io_memory_t *self = io_get(self_in);
    if (self->closed) {
        qk_raise_ValueError(QK_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

// ---- Stream entries ----

qk_uint_t io_read(qk_obj_t self_in, void *buf, qk_uint_t size, int *errcode) {
    (void)errcode;
    io_memory_t *self = io_get_open(self_in);
    if (self->pos >= self->vstr.len) {
        return 0;
    }
    size_t n = self->vstr.len - self->pos;
    if (n > size) {
        n = size;
    }
    memcpy(buf, self->vstr.buf + self->pos, n);
    self->pos += n;
    return n;
}

qk_uint_t io_write(qk_obj_t self_in, const void *buf, qk_uint_t size, int *errcode) {
    (void)errcode;
    io_memory_t *self = io_get_open(self_in);
    size_t end = self->pos + size;
    if (end > self->vstr.len) {
        size_t old_len = self->vstr.len;
        vstr_add_len(&self->vstr, end - old_len); // may raise MemoryError, leaving the contents
        if (self->pos > old_len) {
            memset(self->vstr.buf + old_len, 0, self->pos - old_len);
        }
    }
    memcpy(self->vstr.buf + self->pos, buf, size);
    self->pos = end;
    return size;
}

qk_uint_t io_ioctl(qk_obj_t self_in, qk_uint_t request, uintptr_t arg, int *errcode) {
    io_memory_t *self = io_get(self_in);
    if (request == QK_STREAM_CLOSE) {
        if (!self->closed) {
            self->closed = true;
            vstr_clear(&self->vstr);
        }
        return 0;
    }
    io_get_open(self_in);
    switch (request) {
        case QK_STREAM_SEEK: {
            qk_stream_seek_t *seek = (qk_stream_seek_t *)arg;
            int64_t base = seek->whence == QK_SEEK_SET ? 0
                : seek->whence == QK_SEEK_CUR          ? (int64_t)self->pos
                                                       : (int64_t)self->vstr.len;
            int64_t target = base + seek->offset;
            if (seek->whence < QK_SEEK_SET || seek->whence > QK_SEEK_END || target < 0 || target > INT32_MAX) {
                *errcode = EINVAL;
                return QK_STREAM_ERROR;
            }
            self->pos = (size_t)target;
            seek->offset = (int32_t)target;
            return 0;
        }
        case QK_STREAM_FLUSH:
            return 0;
        case QK_STREAM_GET_BUFFER_SIZE:
            return 0;
        default:
            *errcode = EINVAL;
            return QK_STREAM_ERROR;
    }
}

const qk_stream_p_t io_text_stream_p = {io_read, io_write, io_ioctl, true};
const qk_stream_p_t io_bytes_stream_p = {io_read, io_write, io_ioctl, false};

// ---- Reading directly from the buffer ----

// Bytes from pos covering at most max_units units (bytes, or characters for text; negative: no
// limit), stopping after a '\n' when line is set.
size_t io_span(const io_memory_t *self, qk_int_t max_units, bool line) {
    if (self->pos >= self->vstr.len) {
        return 0;
    }
    const byte *start = (const byte *)self->vstr.buf + self->pos;
    size_t avail = self->vstr.len - self->pos;
    size_t n = avail;
    if (line) {
        const byte *nl = (const byte *)memchr(start, '\n', avail);
        if (nl != nullptr) {
            n = (size_t)(nl - start) + 1;
        }
    }
    if (max_units < 0) {
        return n;
    }
    if (!io_is_text(self)) {
        return (size_t)max_units < n ? (size_t)max_units : n;
    }
    // Count characters by their lead bytes; the last one taken is taken whole.
    size_t k = 0;
    for (qk_int_t chars = 0; k < n && chars < max_units; ++chars) {
        k += utf8_lead_len(start[k]);
    }
    return k < n ? k : n;
}

qk_obj_t io_take(io_memory_t *self, size_t n) {
    const char *p = self->vstr.buf + self->pos;
    self->pos += n;
    if (io_is_text(self)) {
        return qk_obj_new_str(p, n);
    }
    return qk_obj_new_bytes((const byte *)p, n);
}

qk_int_t io_size_arg(size_t n_args, const qk_obj_t *args) {
    return n_args > 1 && args[1] != qk_const_none ? qk_obj_get_int(args[1]) : -1;
}

// read(size=-1): up to size bytes (characters for text), everything left for a negative size.
qk_obj_t io_read_fun(size_t n_args, const qk_obj_t *args) {
    io_memory_t *self = io_get_open(args[0]);
    return io_take(self, io_span(self, io_size_arg(n_args, args), false));
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(io_read_obj, 1, 2, io_read_fun);

// readline(size=-1): up to and including the next "\n", at most size bytes (characters for text).
qk_obj_t io_readline_fun(size_t n_args, const qk_obj_t *args) {
    io_memory_t *self = io_get_open(args[0]);
    return io_take(self, io_span(self, io_size_arg(n_args, args), true));
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(io_readline_obj, 1, 2, io_readline_fun);

// Iteration gives the lines.
qk_obj_t io_iternext(qk_obj_t self_in) {
    io_memory_t *self = io_get_open(self_in);
    size_t n = io_span(self, -1, true);
    return n == 0 ? QK_OBJ_NULL : io_take(self, n);
}

// getvalue(): the whole contents, whatever the position.
qk_obj_t io_getvalue(qk_obj_t self_in) {
    io_memory_t *self = io_get_open(self_in);
    if (io_is_text(self)) {
        return qk_obj_new_str(self->vstr.buf, self->vstr.len);
    }
    return qk_obj_new_bytes((const byte *)self->vstr.buf, self->vstr.len);
}
QK_DEFINE_CONST_FUN_OBJ_1(io_getvalue_obj, io_getvalue);

// ---- Construction and attributes ----

// StringIO(initial_value="") and BytesIO(initial_bytes=b""): the contents, positioned at the start.
qk_obj_t io_make_new(const qk_obj_type_t *type, size_t n_args, size_t n_kw, const qk_obj_t *args) {
    qk_arg_check_num_sig(n_args, n_kw, QK_OBJ_FUN_MAKE_SIG(0, 1, false));
    bool is_text = type == &io_stringio_type;
    const char *data = nullptr;
    size_t len = 0;
    if (n_args > 0 && args[0] != qk_const_none) {
        if (is_text) {
            if (!qk_obj_is_str(args[0])) {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)QK_QSTR_initial_value,
                                        (qstr)QK_QSTR_str, (qstr)qk_obj_get_type(args[0])->name);
            }
            data = qk_obj_str_get_data(args[0], &len);
        } else {
            qk_buffer_info_t info;
            extmod_get_read_buffer(args[0], &info);
            data = (const char *)info.buf;
            len = info.len;
        }
    }
    io_memory_t *self = qk_obj_malloc(io_memory_t, type);
    self->pos = 0;
    self->closed = false;
    vstr_init(&self->vstr, len > 16 ? len : 16);
    vstr_add_strn(&self->vstr, data, len);
    return QK_OBJ_FROM_PTR(self);
}

void io_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] == QK_OBJ_NULL && attr == QK_QSTR_closed) {
        dest[0] = qk_obj_new_bool(io_get(self_in)->closed);
        return;
    }
    dest[1] = QK_OBJ_SENTINEL; // methods: look in the type's dictionary
}

const qk_rom_map_elem_t io_memory_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_read), QK_ROM_PTR(&io_read_obj)},
    {QK_ROM_QSTR(QK_QSTR_readline), QK_ROM_PTR(&io_readline_obj)},
    {QK_ROM_QSTR(QK_QSTR_readlines), QK_ROM_PTR(&qk_stream_readlines_obj)},
    {QK_ROM_QSTR(QK_QSTR_readinto), QK_ROM_PTR(&qk_stream_readinto_obj)},
    {QK_ROM_QSTR(QK_QSTR_write), QK_ROM_PTR(&qk_stream_write_obj)},
    {QK_ROM_QSTR(QK_QSTR_seek), QK_ROM_PTR(&qk_stream_seek_obj)},
    {QK_ROM_QSTR(QK_QSTR_tell), QK_ROM_PTR(&qk_stream_tell_obj)},
    {QK_ROM_QSTR(QK_QSTR_flush), QK_ROM_PTR(&qk_stream_flush_obj)},
    {QK_ROM_QSTR(QK_QSTR_close), QK_ROM_PTR(&qk_stream_close_obj)},
    {QK_ROM_QSTR(QK_QSTR_getvalue), QK_ROM_PTR(&io_getvalue_obj)},
    {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&qk_stream_enter_obj)},
    {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&qk_stream_exit_obj)},
};
QK_DEFINE_CONST_DICT(io_memory_locals_dict, io_memory_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(io_stringio_type, QK_QSTR_StringIO, TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, io_make_new,
    attr, io_attr,
    iternext, io_iternext,
    protocol, &io_text_stream_p,
    locals_dict, (qk_obj_dict_t *)&io_memory_locals_dict);

QK_DEFINE_CONST_OBJ_TYPE(io_bytesio_type, QK_QSTR_BytesIO, TYPE_FLAG_ITER_IS_ITERNEXT,
    make_new, io_make_new,
    attr, io_attr,
    iternext, io_iternext,
    protocol, &io_bytes_stream_p,
    locals_dict, (qk_obj_dict_t *)&io_memory_locals_dict);

namespace {

const qk_rom_map_elem_t io_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_io)},
    {QK_ROM_QSTR(QK_QSTR_StringIO), QK_ROM_PTR(&io_stringio_type)},
    {QK_ROM_QSTR(QK_QSTR_BytesIO), QK_ROM_PTR(&io_bytesio_type)},
};
QK_DEFINE_CONST_DICT(io_module_globals, io_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_io, io_module_globals);
