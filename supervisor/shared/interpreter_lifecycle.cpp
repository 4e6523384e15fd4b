// Starting and tearing down the interpreter around one run, over memory the supervisor provides.
//
// Nothing on the GC heap outlives a run, so every interpreter-state field that may point into the
// heap (the current directory, the program's mounts) is reset here, at both ends of the run.
#include "supervisor/shared/interpreter_lifecycle.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "shared-module/atexit/atexit.h"
#include "shared-module/displayio/displayio.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/board_modules.h"
#include "supervisor/shared/filesystem.h"

namespace {

constexpr size_t STACK_MARGIN = 8192;

gc_root_callback_t port_roots, background_roots, atexit_roots, display_roots;

void count_strn(void *data, const char *str, size_t len) {
    (void)str;
    *static_cast<size_t *>(data) += len;
}

struct fixed_text_t {
    char *buf;
    size_t len;
    size_t cap;
};

void fixed_strn(void *data, const char *str, size_t len) {
    auto *t = static_cast<fixed_text_t *>(data);
    size_t n = len < t->cap - t->len ? len : t->cap - t->len;
    memcpy(t->buf + t->len, str, n);
    t->len += n;
}

// The record of the mount at "/", or null.
bool has_root_mount(void) {
    for (qk_vfs_mount_t *vfs = QK_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            return true;
        }
    }
    return false;
}

} // namespace

void interpreter_set_stack_limits(void) {
    qk_stack_ctrl_init();
    char *top = reinterpret_cast<char *>(port_stack_get_top());
    char *limit = reinterpret_cast<char *>(port_stack_get_limit());
    qk_stack_set_top(top);
    qk_stack_set_limit((size_t)(top - limit) - STACK_MARGIN);
}

void interpreter_start(void *pystack, size_t pystack_size, void *heap, size_t heap_size) {
    qk_pystack_init(pystack, static_cast<char *>(pystack) + pystack_size);
    gc_init(heap, static_cast<char *>(heap) + heap_size);
    QK_STATE_VM(cwd_path) = QK_OBJ_NULL;
    qk_init();
    qk_obj_t path[3] = {QK_OBJ_NEW_QSTR(QK_QSTR_), QK_OBJ_NEW_QSTR(QK_QSTR__slash_), qk_obj_new_str("/lib", 4)};
    QK_STATE_VM(sys_mutable)[0] = qk_obj_new_list(3, path);
    supervisor_install_board_modules();
    // A program may have unmounted the drive: it is the root of the tree again.
    filesystem_mount_canopy();
    if (has_root_mount()) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            common_hal_os_chdir(QK_OBJ_NEW_QSTR(QK_QSTR__slash_));
            nlr_pop();
        }
    }
}

char *interpreter_traceback_text(qk_obj_t exception) {
    if (exception == QK_OBJ_NULL || exception == QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_reload_exception))) {
        return nullptr;
    }
    size_t n = 0;
    qk_print_t counter = {&n, count_strn};
    qk_obj_print_exception(&counter, exception);
    char *text = static_cast<char *>(port_malloc(n + 1, false));
    if (text == nullptr) {
        return nullptr;
    }
    fixed_text_t fixed = {text, 0, n};
    qk_print_t printer = {&fixed, fixed_strn};
    qk_obj_print_exception(&printer, exception);
    text[fixed.len] = '\0';
    return text;
}

// Unmounts one volume, ignoring what its umount() raises.
static void umount_ignoring_errors(qk_obj_t volume) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_vfs_umount(volume);
        nlr_pop();
    }
}

void interpreter_unmount_run_volumes(void) {
    qk_vfs_mount_t *vfs = QK_STATE_VM(vfs_mount_table);
    while (vfs != nullptr) {
        if (!gc_ptr_on_heap(vfs)) {
            vfs = vfs->next;
            continue;
        }
        // The record is unlinked before its volume's umount() runs, so a volume that fails to
        // unmount is gone from the table all the same.
        umount_ignoring_errors(vfs->obj);
        vfs = QK_STATE_VM(vfs_mount_table);
    }
    qk_vfs_mount_t *last = QK_STATE_VM(vfs_mount_table);
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    QK_STATE_VM(vfs_cur) = last != nullptr ? last : QK_VFS_ROOT;
    QK_STATE_VM(cwd_path) = QK_OBJ_NULL;
}

void interpreter_teardown(void) {
    qk_deinit();
    qstr_reset();
    gc_deinit();
}

void interpreter_register_gc_roots(void) {
    gc_register_root_callback(&port_roots, port_gc_collect);
    gc_register_root_callback(&background_roots, background_callback_gc_collect);
    gc_register_root_callback(&atexit_roots, atexit_gc_collect);
    gc_register_root_callback(&display_roots, displayio_gc_collect);
}
