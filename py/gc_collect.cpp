// The collector: marking from the roots through the 64-entry mark stack, finalisers, sweeping,
// and returning empty areas to the port heap.
//
// Marking is iterative. A newly marked block is pushed (block number and area) while the stack has
// room; when it is full the block stays marked but unscanned and gc_stack_overflow is set, and
// gc_collect_end rescans every marked block until a pass overflows no more. So marking needs no
// memory of its own however deep or wide the object graph is.
#include "py/gc.h"

#include <assert.h>
#include <string.h>

#include "py/gc_internal.h"
#include "py/gc_stress.h"
#include "py/qkstate.h"
#include "py/runtime.h"

using namespace gc_internal;

namespace {

void run_finaliser(void *ptr) {
    qk_obj_base_t *obj = (qk_obj_base_t *)ptr;
    if (obj->type == nullptr) {
        // Not yet an object (allocation interrupted before its type was stored).
        return;
    }
    qk_obj_t dest[2];
    // The lookup itself may raise (a property, say): guard it like the call.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_load_method_maybe(QK_OBJ_FROM_PTR(obj), QK_QSTR___del__, dest);
        nlr_pop();
    } else {
        return;
    }
    if (dest[0] != QK_OBJ_NULL) {
        qk_call_function_1_protected(dest[0], dest[1] != QK_OBJ_NULL ? dest[1] : QK_OBJ_FROM_PTR(obj));
    }
}

// Marks the children of a freshly marked block, depth first through the mark stack. A child that
// does not fit on the stack stays marked but unscanned, and gc_collect_end rescans.
void mark_subtree(qk_state_mem_area_t *area, size_t block) {
    size_t sp = 0;
    for (;;) {
        if (ctb_get(area, block)) {
            size_t total = area_total_blocks(area);
            size_t n_blocks = 1;
            while (block + n_blocks < total && atb_get_kind(area, block + n_blocks) == AT_TAIL) {
                n_blocks++;
            }
            void **words = (void **)ptr_from_block(area, block);
            size_t n_words = n_blocks * (BYTES_PER_BLOCK / sizeof(void *));
            for (size_t i = 0; i < n_words; i++) {
                void *p = words[i];
                // fast path: range and alignment before any table lookup
                if ((uint8_t *)p < QK_STATE_MEM(area_pool_min) || (uint8_t *)p >= QK_STATE_MEM(area_pool_max)
                    || ((uintptr_t)p & (BYTES_PER_BLOCK - 1)) != 0) {
                    continue;
                }
                qk_state_mem_area_t *child_area = area_from_ptr(p);
                if (child_area == nullptr) {
                    continue;
                }
                size_t child = block_from_ptr(child_area, p);
                if (atb_get_kind(child_area, child) != AT_HEAD) {
                    continue;
                }
                atb_set_kind(child_area, child, AT_MARK);
                if (sp < GC_MARK_STACK_SIZE) {
                    QK_STATE_MEM(gc_block_stack)[sp] = child;
                    QK_STATE_MEM(gc_area_stack)[sp] = child_area;
                    sp++;
                } else {
                    QK_STATE_MEM(gc_stack_overflow) = 1;
                }
            }
        }
        if (sp == 0) {
            return;
        }
        sp--;
        block = QK_STATE_MEM(gc_block_stack)[sp];
        area = QK_STATE_MEM(gc_area_stack)[sp];
    }
}

inline void mark_candidate(void *p) {
    if ((uint8_t *)p < QK_STATE_MEM(area_pool_min) || (uint8_t *)p >= QK_STATE_MEM(area_pool_max)
        || ((uintptr_t)p & (BYTES_PER_BLOCK - 1)) != 0) {
        return;
    }
    qk_state_mem_area_t *area = area_from_ptr(p);
    if (area == nullptr) {
        return;
    }
    size_t block = block_from_ptr(area, p);
    if (atb_get_kind(area, block) == AT_HEAD) {
        atb_set_kind(area, block, AT_MARK);
        mark_subtree(area, block);
    }
}

void run_finalisers() {
    for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr; area = area->next) {
        size_t last = area->gc_last_used_block;
        if (area->gc_alloc_table_byte_len == 0) {
            continue;
        }
        for (size_t block = 0; block <= last; block++) {
            if (!ftb_get(area, block)) {
                if ((block & 7) == 0 && area->gc_finaliser_table_start[block / BLOCKS_PER_FTB] == 0) {
                    block += BLOCKS_PER_FTB - 1; // fast path: eight blocks without finalisers
                }
                continue;
            }
            if (atb_get_kind(area, block) != AT_HEAD) {
                continue;
            }
            // Cleared first: a finaliser may free this very object.
            ftb_clear(area, block);
            run_finaliser(ptr_from_block(area, block));
        }
    }
}

void sweep() {
    qk_state_mem_area_t *prev = nullptr;
    bool removed = false;
    for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr;) {
        qk_state_mem_area_t *next = area->next;
        bool in_use = false;
        size_t last_used = 0;
        bool freeing = false;
        size_t end = area->gc_alloc_table_byte_len == 0 ? 0 : area->gc_last_used_block + 1;
        uint8_t *atb = area->gc_alloc_table_start;
        for (size_t block = 0; block < end; block++) {
            if ((block & 3) == 0 && block + BLOCKS_PER_ATB <= end) {
                // fast paths: four blocks of one kind are swept as one ATB byte
                uint8_t *a = &atb[block / BLOCKS_PER_ATB];
                if (*a == 0x00) { // four free blocks
                    freeing = false;
                    block += BLOCKS_PER_ATB - 1;
                    continue;
                }
                if (*a == 0xff) { // four marked one-block allocations
                    *a = 0x55;
                    freeing = false;
                    in_use = true;
                    last_used = block + BLOCKS_PER_ATB - 1;
                    block += BLOCKS_PER_ATB - 1;
                    continue;
                }
                if (*a == 0xaa) { // four tail blocks
                    if (freeing) {
                        *a = 0x00;
                        gc_stress::poison(ptr_from_block(area, block), BLOCKS_PER_ATB * BYTES_PER_BLOCK);
                    } else {
                        last_used = block + BLOCKS_PER_ATB - 1;
                    }
                    block += BLOCKS_PER_ATB - 1;
                    continue;
                }
            }
            switch (atb_get_kind(area, block)) {
                case AT_HEAD:
                    atb_set_kind(area, block, AT_FREE);
                    ftb_clear(area, block);
                    gc_stress::poison(ptr_from_block(area, block), BYTES_PER_BLOCK);
                    freeing = true;
                    break;
                case AT_TAIL:
                    if (freeing) {
                        atb_set_kind(area, block, AT_FREE);
                        gc_stress::poison(ptr_from_block(area, block), BYTES_PER_BLOCK);
                    } else {
                        last_used = block;
                    }
                    break;
                case AT_MARK:
                    atb_set_kind(area, block, AT_HEAD);
                    freeing = false;
                    in_use = true;
                    last_used = block;
                    break;
                default:
                    freeing = false;
                    break;
            }
        }
        area->gc_last_used_block = last_used;
        if (!in_use && prev != nullptr) {
            // An added area that holds nothing goes back to the port heap.
            prev->next = next;
            port_free(area);
            removed = true;
        } else {
            prev = area;
        }
        area = next;
    }
    if (removed) {
        update_pool_bounds();
    }
}

void collect_start_common() {
    assert(!collecting());
    QK_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    QK_STATE_MEM(gc_stack_overflow) = 0;
}

// Reads the words of a region that the sanitizer may consider out of bounds (the machine stack
// holds redzones between locals).
__attribute__((no_sanitize("address"), noinline)) void scan_words_unchecked(void **start, size_t n) {
    for (size_t i = 0; i < n; i++) {
        void *p = start[i];
        mark_candidate(p);
    }
}

} // namespace

void gc_collect_start(void) {
    collect_start_common();
    // The thread state from dict_locals to its end, the VM state up to the text chunk.
    void **t = (void **)&QK_STATE_THREAD(dict_locals);
    size_t t_words = (sizeof(qk_state_thread_t) - offsetof(qk_state_thread_t, dict_locals)) / sizeof(void *);
    gc_collect_root(t, t_words);
    gc_collect_root((void **)&qk_state_ctx.vm, offsetof(qk_state_vm_t, qstr_last_chunk) / sizeof(void *));
    // The Python stack up to its current top.
    uint8_t *ps = QK_STATE_THREAD(pystack_start);
    uint8_t *pc = QK_STATE_THREAD(pystack_cur);
    if (ps != nullptr && pc > ps) {
        gc_collect_root((void **)ps, (size_t)(pc - ps) / sizeof(void *));
    }
}

void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; i++) {
        mark_candidate(ptrs[i]);
    }
}

void gc_collect_ptr(void *ptr) {
    mark_candidate(ptr);
}

void gc_collect_end(void) {
    while (QK_STATE_MEM(gc_stack_overflow)) {
        QK_STATE_MEM(gc_stack_overflow) = 0;
        for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr; area = area->next) {
            if (area->gc_alloc_table_byte_len == 0) {
                continue;
            }
            for (size_t block = 0; block <= area->gc_last_used_block; block++) {
                if (atb_get_kind(area, block) == AT_MARK) {
                    mark_subtree(area, block);
                }
            }
        }
    }
    // Allocation fails while finalisers run (the collect flag counts as a lock).
    run_finalisers();
    sweep();
    QK_STATE_MEM(gc_last_free_area) = &QK_STATE_MEM(area);
    for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr; area = area->next) {
        area->gc_last_free_atb_index = 0;
        memset(area->gc_last_free_run_atb_index, 0, sizeof(area->gc_last_free_run_atb_index));
        area->gc_next_large_atb_index = 0;
    }
    QK_STATE_THREAD(gc_lock_depth) &= (uint16_t)~GC_COLLECT_FLAG;
}

// Saves the callee-saved registers and scans them, then scans the machine stack from this frame
// up to the recorded stack top. noinline: this frame must lie below every caller's frame.
__attribute__((noinline)) void gc_collect_regs_and_stack(void) {
    void *regs[4];
#if defined(__i386__)
    __asm__ volatile(
        "movl %%ebx, 0(%0)\n\t"
        "movl %%esi, 4(%0)\n\t"
        "movl %%edi, 8(%0)\n\t"
        "movl %%ebp, 12(%0)\n\t"
        :
        : "r"(regs)
        : "memory");
#else
    __builtin_unwind_init();
    memset(regs, 0, sizeof(regs));
#endif
    gc_collect_root(regs, 4);
    // The frame address rather than a local's: under the sanitizer locals may live off the stack.
    char *here = (char *)__builtin_frame_address(0);
    char *top = QK_STATE_THREAD(stack_top);
    if (top != nullptr && here < top) {
        scan_words_unchecked((void **)here, (size_t)(top - here) / sizeof(void *));
    }
}

namespace {
gc_root_callback_t *root_callbacks;
}

void gc_register_root_callback(gc_root_callback_t *node, void (*fun)(void)) {
    for (gc_root_callback_t *n = root_callbacks; n != nullptr; n = n->next) {
        if (n == node) {
            node->fun = fun;
            return;
        }
    }
    node->fun = fun;
    node->next = root_callbacks;
    root_callbacks = node;
}

void gc_unregister_root_callback(gc_root_callback_t *node) {
    for (gc_root_callback_t **p = &root_callbacks; *p != nullptr; p = &(*p)->next) {
        if (*p == node) {
            *p = node->next;
            node->next = nullptr;
            return;
        }
    }
}

void gc_collect(void) {
    gc_collect_start();
    gc_collect_regs_and_stack();
    // The mount table and the current text chunk.
    gc_collect_root((void **)&QK_STATE_VM(vfs_mount_table), 4);
    for (gc_root_callback_t *n = root_callbacks; n != nullptr; n = n->next) {
        n->fun();
    }
    gc_collect_end();
}

void gc_sweep_all(void) {
    collect_start_common();
    gc_collect_end();
}
