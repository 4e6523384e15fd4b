// The collector: marking from the roots through the 64-entry mark stack, finalisers, sweeping,
// and returning empty areas to the port heap.
//
// Marking is iterative. A newly marked block is pushed (block number and area) while the stack has
// room; when it is full the block is scanned at once, its own children too down to a fixed depth,
// and what lies deeper stays marked but unscanned: it waits in a short list that gc_collect_end
// scans once the roots are done. Only when that list is full too is gc_stack_overflow set, and
// gc_collect_end rescans every marked block until a pass overflows no more. So marking needs no
// memory beyond these fixed tables however deep or wide the object graph is.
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
    // Used again after the guarded lookup below, whose raise returns by a jump that restores
    // registers: kept in memory, not in a register the lookup may have reused.
    qk_obj_t volatile self = QK_OBJ_FROM_PTR(obj);
    qk_obj_t dest[2];
    // The lookup itself may raise (a property, say): guard it like the call.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_load_method_maybe(self, QK_QSTR___del__, dest);
        nlr_pop();
    } else {
        return;
    }
    if (dest[0] != QK_OBJ_NULL) {
        qk_call_function_1_protected(dest[0], dest[1] != QK_OBJ_NULL ? dest[1] : self);
    }
}

// The unmarked allocation head that candidate word p refers to, marked now, or false: p must pass
// the range and alignment filter and land on an AT_HEAD block of some area. The parent's area is
// tried before the list of areas: children mostly live near their parents.
inline bool mark_head(const uint8_t *p, qk_state_mem_area_t *near, qk_state_mem_area_t **area_out, size_t *block_out) {
    // fast path: range and alignment before any table lookup
    if (p < QK_STATE_MEM(area_pool_min) || p >= QK_STATE_MEM(area_pool_max) ||
        ((uintptr_t)p & (BYTES_PER_BLOCK - 1)) != 0) {
        return false;
    }
    qk_state_mem_area_t *area = near;
    if (area == nullptr || p < area->gc_pool_start || p >= area->gc_pool_end) {
        area = area_from_ptr(p);
        if (area == nullptr) {
            return false;
        }
    }
    size_t block = block_from_ptr(area, p);
    if (atb_get_kind(area, block) != AT_HEAD) {
        return false;
    }
    atb_set_kind(area, block, AT_MARK);
    *area_out = area;
    *block_out = block;
    return true;
}

// How many words ahead of the one being examined a scan fetches the block a word may point to,
// with its allocation-table byte: marking a large structure is otherwise a chain of cache misses,
// one for each child's table byte and one for its contents.
constexpr size_t GC_PREFETCH_AHEAD = 8;

inline void prefetch_candidate(const uint8_t *p, const qk_state_mem_area_t *near) {
    if (p < near->gc_pool_start || p >= near->gc_pool_end) {
        return;
    }
    __builtin_prefetch(p);
    __builtin_prefetch(&near->gc_alloc_table_start[block_from_ptr(near, p) / BLOCKS_PER_ATB]);
}

// How many levels below a full mark stack are still scanned at once, before a child is left for the
// rescan: enough for a list of strings or a dict of tuples of strings, whose children cannot all be
// pushed, to be marked in one pass.
constexpr int GC_SCAN_BELOW_FULL_STACK = 2;

// Calls visit(child_area, child) for each block that a word of the marked block points to, that was
// unmarked (and is marked now) and may itself hold heap pointers: blocks without any (text, digits)
// need no visit of their own.
template <typename Visit>
inline void for_each_child_to_scan(qk_state_mem_area_t *area, size_t block, Visit visit) {
    size_t n_words = (1 + atb_count_tails(area, block)) * (BYTES_PER_BLOCK / sizeof(void *));
    void **words = (void **)ptr_from_block(area, block);
    for (size_t i = 0; i < n_words; i++) {
        if (i + GC_PREFETCH_AHEAD < n_words) {
            prefetch_candidate((const uint8_t *)words[i + GC_PREFETCH_AHEAD], area);
        }
        qk_state_mem_area_t *child_area;
        size_t child;
        if (mark_head((const uint8_t *)words[i], area, &child_area, &child) && ctb_get(child_area, child)) {
            visit(child_area, child);
        }
    }
}

// Scans the words of a marked block while the mark stack is full: children are marked and scanned in
// turn down to `depth` more levels; below that a child that needs scanning stays marked but unscanned,
// listed as deferred or, when that list is full, left for the rescan. The depth bounds the machine
// stack this takes.
void scan_with_full_stack(qk_state_mem_area_t *area, size_t block, int depth) {
    for_each_child_to_scan(area, block, [depth](qk_state_mem_area_t *child_area, size_t child) {
        if (depth > 0) {
            scan_with_full_stack(child_area, child, depth - 1);
        } else if (QK_STATE_MEM(gc_deferred_len) < GC_DEFERRED_SIZE) {
            size_t k = QK_STATE_MEM(gc_deferred_len)++;
            QK_STATE_MEM(gc_deferred_block)[k] = child;
            QK_STATE_MEM(gc_deferred_area)[k] = child_area;
        } else {
            QK_STATE_MEM(gc_stack_overflow) = 1;
        }
    });
}

// Marks the children of a freshly marked block that may hold heap pointers, depth first through the
// mark stack. A child that does not fit on the stack is scanned at once a few levels deep, and what
// lies deeper still stays marked but unscanned: deferred, or left for gc_collect_end to rescan.
void mark_subtree(qk_state_mem_area_t *area, size_t block) {
    size_t sp = 0;
    for (;;) {
        for_each_child_to_scan(area, block, [&sp](qk_state_mem_area_t *child_area, size_t child) {
            if (sp < GC_MARK_STACK_SIZE) {
                QK_STATE_MEM(gc_block_stack)[sp] = child;
                QK_STATE_MEM(gc_area_stack)[sp] = child_area;
                sp++;
            } else {
                scan_with_full_stack(child_area, child, GC_SCAN_BELOW_FULL_STACK);
            }
        });
        if (sp == 0) {
            return;
        }
        sp--;
        block = QK_STATE_MEM(gc_block_stack)[sp];
        area = QK_STATE_MEM(gc_area_stack)[sp];
    }
}

inline void mark_candidate(void *p) {
    qk_state_mem_area_t *area;
    size_t block;
    if (mark_head((const uint8_t *)p, &QK_STATE_MEM(area), &area, &block) && ctb_get(area, block)) {
        mark_subtree(area, block);
    }
}

void run_finalisers() {
    for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr; area = area->next) {
        size_t last = area->gc_last_used_block;
        if (area->gc_alloc_table_byte_len == 0) {
            continue;
        }
        const uint8_t *ftb = area->gc_finaliser_table_start;
        size_t n_bytes = last / BLOCKS_PER_FTB + 1;
        for (size_t i = 0; i < n_bytes; i++) {
            if ((i & 3) == 0 && i + 4 <= n_bytes) {
                uint32_t word;
                memcpy(&word, ftb + i, sizeof(word));
                if (word == 0) {
                    i += 3; // fast path: 32 blocks without finalisers
                    continue;
                }
            }
            for (unsigned bits = ftb[i]; bits != 0; bits &= bits - 1) {
                size_t block = i * BLOCKS_PER_FTB + (size_t)__builtin_ctz(bits);
                // A finaliser that ran meanwhile may have freed this block.
                if (block > last || !ftb_get(area, block) || atb_get_kind(area, block) != AT_HEAD) {
                    continue;
                }
                // Cleared first: a finaliser may free this very object.
                ftb_clear(area, block);
                run_finaliser(ptr_from_block(area, block));
            }
        }
    }
}

// What sweeping one ATB byte does, for each byte value and whether the allocation before it is
// being freed: the byte afterwards, whether the next byte's leading tails are freed, the blocks kept,
// the last block kept (-1: none) and the heads freed (a mask of the four blocks).
struct sweep_step_t {
    uint8_t atb;
    uint8_t freeing;
    uint8_t kept;
    int8_t last_kept;
    uint8_t freed_heads;
};

struct sweep_table_t {
    sweep_step_t step[2][256];
};

constexpr sweep_table_t make_sweep_table() {
    sweep_table_t t{};
    for (unsigned freeing_in = 0; freeing_in < 2; freeing_in++) {
        for (unsigned byte = 0; byte < 256; byte++) {
            sweep_step_t e{};
            bool freeing = freeing_in != 0;
            unsigned out = 0;
            e.last_kept = -1;
            for (unsigned j = 0; j < BLOCKS_PER_ATB; j++) {
                unsigned kind = (byte >> (2 * j)) & 3;
                unsigned new_kind = kind;
                switch (kind) {
                    case AT_HEAD: // unreached
                        new_kind = AT_FREE;
                        e.freed_heads |= (uint8_t)(1u << j);
                        freeing = true;
                        break;
                    case AT_TAIL:
                        if (freeing) {
                            new_kind = AT_FREE;
                        } else {
                            e.kept++;
                            e.last_kept = (int8_t)j;
                        }
                        break;
                    case AT_MARK:
                        new_kind = AT_HEAD;
                        freeing = false;
                        e.kept++;
                        e.last_kept = (int8_t)j;
                        break;
                    default:
                        freeing = false;
                        break;
                }
                out |= new_kind << (2 * j);
            }
            e.atb = (uint8_t)out;
            e.freeing = freeing;
            t.step[freeing_in][byte] = e;
        }
    }
    return t;
}

constexpr sweep_table_t sweep_table = make_sweep_table();
static_assert(sweep_table.step[0][0xff].atb == 0x55 && sweep_table.step[0][0xff].kept == 4, "four marked heads stay");
static_assert(sweep_table.step[1][0xaa].atb == 0x00 && sweep_table.step[1][0xaa].freeing, "tails of a freed head go");

// Frees every unmarked allocation, a table byte at a time; counts the blocks that stay in use into
// gc_live_blocks. Blocks above gc_last_used_block are free, so whole bytes can be swept.
void sweep() {
    qk_state_mem_area_t *prev = nullptr;
    bool removed = false;
    size_t live = 0;
    for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr;) {
        qk_state_mem_area_t *next = area->next;
        size_t kept = 0;
        size_t last_used = 0;
        unsigned freeing = 0;
        size_t n_bytes = area->gc_alloc_table_byte_len == 0 ? 0 : area->gc_last_used_block / BLOCKS_PER_ATB + 1;
        uint8_t *atb = area->gc_alloc_table_start;
        uint8_t *ftb = area->gc_finaliser_table_start;
        for (size_t i = 0; i < n_bytes; i++) {
            if ((i & 3) == 0 && i + 4 <= n_bytes) {
                // Sixteen blocks at a time where they are all free, all unreached or all reached
                // one-block allocations: most of a heap full of garbage, and of old small objects.
                uint32_t word;
                memcpy(&word, atb + i, sizeof(word));
                if (word == 0 && !freeing) {
                    i += 3;
                    continue;
                }
                if (word == 0xffffffffu) {
                    word = 0x55555555u;
                    memcpy(atb + i, &word, sizeof(word));
                    kept += 4 * BLOCKS_PER_ATB;
                    last_used = i * BLOCKS_PER_ATB + 4 * BLOCKS_PER_ATB - 1;
                    freeing = 0;
                    i += 3;
                    continue;
                }
                // No marked head among them, and no leading tails of a reached allocation: every
                // block ends up free. Only heads carry finaliser bits, so their two FTB bytes clear.
                if ((word & (word >> 1) & 0x55555555u) == 0 && (freeing || (word & 3) != AT_TAIL)) {
#if QUOKKA_GC_STRESS_COLLECT
                    for (unsigned j = 0; j < 4 * BLOCKS_PER_ATB; j++) {
                        if (((word >> (2 * j)) & 3) != AT_FREE) {
                            gc_stress::poison(ptr_from_block(area, i * BLOCKS_PER_ATB + j), BYTES_PER_BLOCK);
                        }
                    }
#endif
                    memset(atb + i, 0, sizeof(word));
                    ftb[i / 2] = 0;
                    ftb[i / 2 + 1] = 0;
                    // Tails that follow belong to a freed allocation unless the last block is free.
                    freeing = (word >> 30) != AT_FREE;
                    i += 3;
                    continue;
                }
            }
            uint8_t a = atb[i];
            if (a == 0 && !freeing) {
                continue; // four free blocks
            }
            const sweep_step_t &e = sweep_table.step[freeing][a];
            atb[i] = e.atb;
#if QUOKKA_GC_STRESS_COLLECT
            // The stress build fills every block it frees, so that a pointer the marking missed
            // shows up at once.
            for (unsigned j = 0; j < BLOCKS_PER_ATB; j++) {
                if (((a >> (2 * j)) & 3) != AT_FREE && ((e.atb >> (2 * j)) & 3) == AT_FREE) {
                    gc_stress::poison(ptr_from_block(area, i * BLOCKS_PER_ATB + j), BYTES_PER_BLOCK);
                }
            }
#endif
            freeing = e.freeing;
            if (e.kept != 0) {
                kept += e.kept;
                last_used = i * BLOCKS_PER_ATB + (size_t)e.last_kept;
            }
            if (e.freed_heads != 0) {
                // FTB byte i / 2 holds this ATB byte's blocks in its low or high half
                ftb[i / 2] &= (uint8_t) ~(e.freed_heads << (4 * (i & 1)));
            }
        }
        live += kept;
        area->gc_last_used_block = last_used;
        area = next;
    }
    QK_STATE_MEM(gc_live_blocks) = live;

    // An added area that holds nothing goes back to the port heap, unless the heap would then be
    // small for what stays in use: what is in use varies, and a heap that shrinks at every low
    // would only grow again at the next high.
    size_t total = 0;
    for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr; area = area->next) {
        total += area_total_blocks(area);
    }
    for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr;) {
        qk_state_mem_area_t *next = area->next;
        bool empty =
            area->gc_alloc_table_byte_len == 0 || (area->gc_last_used_block == 0 && atb_get_kind(area, 0) == AT_FREE);
        size_t rest = total - area_total_blocks(area);
        if (prev != nullptr && empty && rest >= live * GC_KEEP_HEAP_PER_LIVE) {
            prev->next = next;
            port_free(area);
            total = rest;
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
    QK_STATE_MEM(gc_deferred_len) = 0;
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
    for (;;) {
        // The deferred blocks, each with the whole mark stack to itself; they may defer more.
        while (QK_STATE_MEM(gc_deferred_len) != 0) {
            size_t k = --QK_STATE_MEM(gc_deferred_len);
            mark_subtree(QK_STATE_MEM(gc_deferred_area)[k], QK_STATE_MEM(gc_deferred_block)[k]);
        }
        if (!QK_STATE_MEM(gc_stack_overflow)) {
            break;
        }
        QK_STATE_MEM(gc_stack_overflow) = 0;
        for (qk_state_mem_area_t *area = &QK_STATE_MEM(area); area != nullptr; area = area->next) {
            if (area->gc_alloc_table_byte_len == 0) {
                continue;
            }
            for (size_t block = 0; block <= area->gc_last_used_block; block++) {
                if (atb_get_kind(area, block) == AT_MARK && ctb_get(area, block)) {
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
        memset(area->gc_long_run_len, 0, sizeof(area->gc_long_run_len));
        memset(area->gc_full_groups, 0, sizeof(area->gc_full_groups)); // the sweep freed blocks anywhere
    }
    QK_STATE_THREAD(gc_lock_depth) &= (uint16_t)~GC_COLLECT_FLAG;
}

// Saves the callee-saved registers and scans them, then scans the machine stack from this frame
// up to the recorded stack top. noinline: this frame must lie below every caller's frame.
__attribute__((noinline)) void gc_collect_regs_and_stack(void) {
    void *regs[4];
#if defined(__i386__)
    __asm__ volatile("movl %%ebx, 0(%0)\n\t"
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
