// File objects of FAT volumes: FileIO (binary) and TextIOWrapper (text), both streams over one
// open FAT file.
//
// A file opened for writing on a volume with concurrent-write protection holds the volume's
// file-system lock until it is closed, so other writers (the web workflow) wait for it. Files are
// allocated with a finaliser: an open file that becomes unreachable is closed by the collector,
// which also releases the lock. A file whose open failed is left closed, so its finaliser does
// nothing.
#include <errno.h>
#include <string.h>

#include "extmod/vfs_fat.h"
#include "extmod/vfs_fat_port.h"
#include "py/gc.h"
#include "py/malloc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

typedef struct _vfs_fat_file_obj_t {
    qk_obj_base_t base;
    fs_user_mount_t *vfs; // keeps the volume alive while the file is open
    fat_file_t fp;
    bool holds_lock;
} vfs_fat_file_obj_t;

vfs_fat_file_obj_t *file_of(qk_obj_t self) {
    return (vfs_fat_file_obj_t *)QK_OBJ_TO_PTR(self);
}

bool is_open(const vfs_fat_file_obj_t *f) {
    return f->fp.obj.fs != nullptr;
}

void check_open(const vfs_fat_file_obj_t *f) {
    if (!is_open(f)) {
        qk_raise_ValueError(QK_ERROR_TEXT("I/O operation on closed file"));
    }
}

// Closes the FAT file and releases the lock; the errno of a failed close, else 0.
int file_close(vfs_fat_file_obj_t *f) {
    if (!is_open(f)) {
        return 0;
    }
    fat_result_t r = f_close(&f->fp);
    f->fp.obj.fs = nullptr;
    if (f->fp.cltbl != nullptr) {
        m_free(f->fp.cltbl);
        f->fp.cltbl = nullptr;
    }
    if (f->holds_lock) {
        f->holds_lock = false;
        filesystem_unlock(f->vfs);
    }
    return r == FR_OK ? 0 : qk_vfs_fat_errno(r);
}

qk_uint_t file_read(qk_obj_t self, void *buf, qk_uint_t size, int *errcode) {
    vfs_fat_file_obj_t *f = file_of(self);
    check_open(f);
    uint32_t n = 0;
    fat_result_t r = f_read(&f->fp, buf, size, &n);
    if (r != FR_OK) {
        *errcode = qk_vfs_fat_errno(r);
        return QK_STREAM_ERROR;
    }
    return n;
}

qk_uint_t file_write(qk_obj_t self, const void *buf, qk_uint_t size, int *errcode) {
    vfs_fat_file_obj_t *f = file_of(self);
    check_open(f);
    uint32_t n = 0;
    fat_result_t r = f_write(&f->fp, buf, size, &n);
    if (r != FR_OK) {
        *errcode = qk_vfs_fat_errno(r);
        return QK_STREAM_ERROR;
    }
    if (n != size) {
        *errcode = ENOSPC;
        return QK_STREAM_ERROR;
    }
    return n;
}

qk_uint_t file_ioctl(qk_obj_t self, qk_uint_t request, uintptr_t arg, int *errcode) {
    vfs_fat_file_obj_t *f = file_of(self);
    if (request == QK_STREAM_CLOSE) {
        int err = file_close(f);
        if (err != 0) {
            *errcode = err;
            return QK_STREAM_ERROR;
        }
        return 0;
    }
    check_open(f);
    fat_result_t r = FR_OK;
    switch (request) {
        case QK_STREAM_SEEK: {
            qk_stream_seek_t *s = (qk_stream_seek_t *)arg;
            int64_t base = s->whence == QK_SEEK_CUR ? f_tell(&f->fp) : s->whence == QK_SEEK_END ? f_size(&f->fp) : 0;
            int64_t pos = base + s->offset;
            if (s->whence < QK_SEEK_SET || s->whence > QK_SEEK_END || pos < 0 || pos > UINT32_MAX - 1) {
                *errcode = EINVAL;
                return QK_STREAM_ERROR;
            }
            r = f_lseek(&f->fp, (uint32_t)pos);
            if (r == FR_OK) {
                s->offset = (int32_t)f_tell(&f->fp);
                return 0;
            }
            break;
        }
        case QK_STREAM_FLUSH:
            r = f_sync(&f->fp);
            if (r == FR_OK) {
                return 0;
            }
            break;
        case QK_STREAM_GET_BUFFER_SIZE:
            return FAT_SECTOR_SIZE;
        default:
            *errcode = EINVAL;
            return QK_STREAM_ERROR;
    }
    *errcode = qk_vfs_fat_errno(r);
    return QK_STREAM_ERROR;
}

void file_print(const qk_print_t *print, qk_obj_t self, qk_print_kind_t kind) {
    (void)kind;
    qk_printf(print, "<io.%q %p>", (qstr)qk_obj_get_type(self)->name, QK_OBJ_TO_PTR(self));
}

// The finaliser: closes an open file, never raises.
qk_obj_t file___del__(qk_obj_t self) {
    file_close(file_of(self));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(file___del___obj, file___del__);

const qk_rom_map_elem_t fileio_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_read), QK_ROM_PTR(&qk_stream_read_obj)},
    {QK_ROM_QSTR(QK_QSTR_readinto), QK_ROM_PTR(&qk_stream_readinto_obj)},
    {QK_ROM_QSTR(QK_QSTR_readline), QK_ROM_PTR(&qk_stream_readline_obj)},
    {QK_ROM_QSTR(QK_QSTR_readlines), QK_ROM_PTR(&qk_stream_readlines_obj)},
    {QK_ROM_QSTR(QK_QSTR_write), QK_ROM_PTR(&qk_stream_write_obj)},
    {QK_ROM_QSTR(QK_QSTR_flush), QK_ROM_PTR(&qk_stream_flush_obj)},
    {QK_ROM_QSTR(QK_QSTR_close), QK_ROM_PTR(&qk_stream_close_obj)},
    {QK_ROM_QSTR(QK_QSTR_seek), QK_ROM_PTR(&qk_stream_seek_obj)},
    {QK_ROM_QSTR(QK_QSTR_tell), QK_ROM_PTR(&qk_stream_tell_obj)},
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&file___del___obj)},
    {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&qk_stream_enter_obj)},
    {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&qk_stream_exit_obj)},
};
QK_DEFINE_CONST_DICT(fileio_locals_dict, fileio_locals_dict_table);

// Text files have no readinto: their reads are characters.
const qk_rom_map_elem_t textio_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_read), QK_ROM_PTR(&qk_stream_read_obj)},
    {QK_ROM_QSTR(QK_QSTR_readline), QK_ROM_PTR(&qk_stream_readline_obj)},
    {QK_ROM_QSTR(QK_QSTR_readlines), QK_ROM_PTR(&qk_stream_readlines_obj)},
    {QK_ROM_QSTR(QK_QSTR_write), QK_ROM_PTR(&qk_stream_write_obj)},
    {QK_ROM_QSTR(QK_QSTR_flush), QK_ROM_PTR(&qk_stream_flush_obj)},
    {QK_ROM_QSTR(QK_QSTR_close), QK_ROM_PTR(&qk_stream_close_obj)},
    {QK_ROM_QSTR(QK_QSTR_seek), QK_ROM_PTR(&qk_stream_seek_obj)},
    {QK_ROM_QSTR(QK_QSTR_tell), QK_ROM_PTR(&qk_stream_tell_obj)},
    {QK_ROM_QSTR(QK_QSTR___del__), QK_ROM_PTR(&file___del___obj)},
    {QK_ROM_QSTR(QK_QSTR___enter__), QK_ROM_PTR(&qk_stream_enter_obj)},
    {QK_ROM_QSTR(QK_QSTR___exit__), QK_ROM_PTR(&qk_stream_exit_obj)},
};
QK_DEFINE_CONST_DICT(textio_locals_dict, textio_locals_dict_table);

const qk_stream_p_t fileio_stream_p = {file_read, file_write, file_ioctl, false};
const qk_stream_p_t textio_stream_p = {file_read, file_write, file_ioctl, true};

// The FAT open mode of a mode string; ValueError "Invalid mode" for anything but exactly one of
// r, w, x, a, at most one +, and at most one of b and t.
__attribute__((noinline)) uint8_t parse_mode(qk_obj_t mode_in, bool *binary) {
    size_t len;
    const char *mode = qk_obj_str_get_data(mode_in, &len);
    uint8_t fat_mode = 0;
    int primary = 0, plus = 0, kind = 0;
    *binary = false;
    for (size_t i = 0; i < len; i++) {
        switch (mode[i]) {
            case 'r':
                fat_mode |= FAT_READ;
                primary++;
                break;
            case 'w':
                fat_mode |= FAT_WRITE | FAT_CREATE_ALWAYS;
                primary++;
                break;
            case 'x':
                fat_mode |= FAT_WRITE | FAT_CREATE_NEW;
                primary++;
                break;
            case 'a':
                fat_mode |= FAT_WRITE | FAT_OPEN_APPEND;
                primary++;
                break;
            case '+':
                fat_mode |= FAT_READ | FAT_WRITE;
                plus++;
                break;
            case 'b':
                *binary = true;
                kind++;
                break;
            case 't':
                kind++;
                break;
            default:
                primary = 2; // an unknown letter
                break;
        }
    }
    if (primary != 1 || plus > 1 || kind > 1) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("Invalid %q"), QK_QSTR_mode);
    }
    return fat_mode;
}

// Gives a read-only file its cluster link map, for seeking without walking the chain: a first
// pass with a two-entry table learns the size, then the map is allocated when memory allows.
// Without one the file works as well, only its seeks are slower.
void add_link_map(vfs_fat_file_obj_t *f) {
    uint32_t probe[2] = {2, 0};
    f->fp.cltbl = probe;
    fat_result_t r = f_lseek(&f->fp, FAT_CREATE_LINKMAP);
    f->fp.cltbl = nullptr; // never leave the stack table behind (a chain short enough to fit it)
    if (r != FR_NOT_ENOUGH_CORE) {
        return;
    }
    uint32_t words = probe[0];
    uint32_t *table = (uint32_t *)m_malloc_maybe_without_collect(words * sizeof(uint32_t));
    if (table == nullptr) {
        return;
    }
    table[0] = words;
    f->fp.cltbl = table;
    if (f_lseek(&f->fp, FAT_CREATE_LINKMAP) != FR_OK) {
        f->fp.cltbl = nullptr;
        m_free(table);
    }
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(qk_type_vfs_fat_fileio, QK_QSTR_FileIO, TYPE_FLAG_ITER_IS_ITERNEXT,
    print, file_print,
    iternext, qk_stream_unbuffered_iter,
    protocol, &fileio_stream_p,
    locals_dict, (qk_obj_dict_t *)&fileio_locals_dict);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_vfs_fat_textio, QK_QSTR_TextIOWrapper, TYPE_FLAG_ITER_IS_ITERNEXT,
    print, file_print,
    iternext, qk_stream_unbuffered_iter,
    protocol, &textio_stream_p,
    locals_dict, (qk_obj_dict_t *)&textio_locals_dict);

qk_obj_t qk_vfs_fat_file_open(fs_user_mount_t *vfs, qk_obj_t path_in, qk_obj_t mode_in) {
    bool binary;
    uint8_t mode = parse_mode(mode_in, &binary);
    const char *path = qk_obj_str_get_str(path_in);
    // Allocated before the lock is taken and the file opened, so a MemoryError leaves neither.
    vfs_fat_file_obj_t *f =
        qk_obj_malloc_with_finaliser(vfs_fat_file_obj_t, binary ? &qk_type_vfs_fat_fileio : &qk_type_vfs_fat_textio);
    f->vfs = vfs;
    f->fp.obj.fs = nullptr;
    f->holds_lock = false;
    if (mode & FAT_WRITE) {
        if (!filesystem_is_writable_by_python(vfs)) {
            qk_raise_OSError(EROFS);
        }
        if (vfs->blockdev.flags & DEV_FLAG_CONCURRENT_WRITE_PROTECTED) {
            if (!filesystem_lock(vfs)) {
                qk_raise_OSError(EROFS);
            }
            f->holds_lock = true;
        }
    }
    fat_result_t r = FR_OK;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        r = f_open(&vfs->fatfs, &f->fp, path, mode);
        if (qk_vfs_fat_collect_and_retry(r)) {
            r = f_open(&vfs->fatfs, &f->fp, path, mode);
        }
        nlr_pop();
    } else {
        // The device raised: the file is not open, and the lock goes.
        f->fp.obj.fs = nullptr;
        if (f->holds_lock) {
            f->holds_lock = false;
            filesystem_unlock(vfs);
        }
        nlr_jump(nlr.ret_val);
    }
    if (r != FR_OK) {
        f->fp.obj.fs = nullptr;
        if (f->holds_lock) {
            f->holds_lock = false;
            filesystem_unlock(vfs);
        }
        qk_raise_OSError_errno_str(qk_vfs_fat_errno(r), path_in);
    }
    if (!(mode & FAT_WRITE)) {
        add_link_map(f);
    }
    return QK_OBJ_FROM_PTR(f);
}
