// The interpreter state: one static record holding the per-thread, per-VM and heap state.
//
// The collector treats parts of this record as roots, by field offsets: the thread record from
// dict_locals to its end, and the VM record from its start up to (not including) qstr_last_chunk,
// then the four words from vfs_mount_table. Keep the field order; add new GC-visible fields inside
// those ranges and plain data after them.
#pragma once

#include "py/gc.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/qstr.h"

struct _qk_vfs_mount_t;

// Lines kept by the line editor's history.
#define QUOKKA_READLINE_HIST_SIZE (8)

typedef struct _qk_state_thread_t {
    char *stack_top;    // top of the machine stack, recorded at start-up
    size_t stack_limit; // bytes of machine stack the VM may use
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth; // bit 0: a collection runs; the rest counts heap locks

    // Scanned by the collector from here to the end of the record.
    qk_obj_dict_t *dict_locals;
    qk_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    qk_obj_t qk_pending_exception; // raised at the next check point
    qk_obj_t stop_iteration_arg;   // value carried by the last exhausted iterator
    qk_obj_t warnings_action;
} qk_state_thread_t;

typedef struct _qk_state_vm_t {
    // Scanned by the collector from here up to qstr_last_chunk.
    const qstr_pool_t *last_pool;
    m_tracked_node_t *m_tracked_head;
    qk_obj_traceback_t qk_emergency_traceback_obj;
    qk_obj_exception_t qk_emergency_exception_obj;
    qk_obj_exception_t qk_kbd_exception;
    qk_obj_exception_t qk_reload_exception;
    qk_obj_dict_t qk_loaded_modules_dict; // module name -> module
    qk_obj_dict_t dict_main;              // the __main__ namespace
    qk_obj_dict_t *qk_module_builtins_override_dict;
    qk_obj_t cwd_path;
    const char *readline_hist[QUOKKA_READLINE_HIST_SIZE];
    qk_obj_list_t qk_sys_argv_obj;
    qk_obj_t keypad_scanners_linked_list;
    qk_obj_t rtc_time_source;
    qk_obj_t sys_mutable[1]; // sys.path
    struct _qk_vfs_mount_t *vfs_cur;
    // The collector scans four words from here: the mount table and the current text chunk.
    struct _qk_vfs_mount_t *vfs_mount_table;
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;

    // Not scanned.
    uint8_t qk_optimise_value;
    uint8_t map_lookup_cache[QUOKKA_MAP_LOOKUP_CACHE_SIZE];
} qk_state_vm_t;

static_assert(offsetof(qk_state_vm_t, qstr_last_chunk) == offsetof(qk_state_vm_t, vfs_mount_table) + 4,
              "the four words from vfs_mount_table hold the mount table and the text chunk");
static_assert(offsetof(qk_state_vm_t, qstr_last_used) == offsetof(qk_state_vm_t, vfs_mount_table) + 12,
              "the four words from vfs_mount_table hold the mount table and the text chunk");

typedef struct _qk_state_ctx_t {
    qk_state_thread_t thread;
    qk_state_vm_t vm;
    qk_state_mem_t mem;
} qk_state_ctx_t;

extern qk_state_ctx_t qk_state_ctx;

#define QK_STATE_THREAD(x) (qk_state_ctx.thread.x)
#define QK_STATE_VM(x) (qk_state_ctx.vm.x)
#define QK_STATE_MEM(x) (qk_state_ctx.mem.x)
