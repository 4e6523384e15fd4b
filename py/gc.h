// The garbage-collected heap: conservative mark-and-sweep over one or more areas of 16-byte blocks.
//
// Theory of operation. Each area carries three bitmaps in front of its block pool: the allocation
// table (ATB, 2 bits per block: free, head, tail, marked head), the finaliser table (FTB, 1 bit per
// block: call __del__ before freeing) and the scan table (CTB, 1 bit per block: the block may hold
// heap pointers and is traced). A pointer keeps a block alive only when it points at the block's
// first byte; interior pointers do not count. Marking is iterative with a 64-entry stack; when the
// stack is full the block stays marked but unscanned and a flag asks for a rescan of every marked
// block once the stack has drained, so marking never needs memory of its own. The first area is
// given to gc_init; further areas are borrowed from the port heap when an allocation fails even
// after a collection, and are returned when a sweep leaves them empty.
#pragma once

#include <stddef.h>
#include <stdint.h>

// One block is the unit of allocation.
inline constexpr size_t BYTES_PER_BLOCK = 16;
// The ATB holds 2 bits per block, 4 blocks per byte; FTB and CTB hold 1 bit per block.
inline constexpr size_t BLOCKS_PER_ATB = 4;
inline constexpr size_t BLOCKS_PER_FTB = 8;
inline constexpr size_t BLOCKS_PER_CTB = 8;
// Depth of the mark stack.
inline constexpr size_t GC_MARK_STACK_SIZE = 64;
// How many blocks that find the mark stack full too deep below it wait in a list of their own;
// only beyond that does marking fall back to rescanning the heap.
inline constexpr size_t GC_DEFERRED_SIZE = 128;

// Allocations of several blocks have free-search hints by size class: class c serves requests of
// 2 << c blocks and more (the last class all larger ones).
inline constexpr size_t GC_RUN_HINT_CLASSES = 8;
// An allocation that collected grows the heap at once when more than this share of it stayed in
// use, so that collections stay rare compared with the allocation between them.
inline constexpr size_t GC_GROW_LIVE_NUMERATOR = 1;
inline constexpr size_t GC_GROW_LIVE_DENOMINATOR = 2;
// The heap size that growth aims at, in multiples of what stayed in use.
inline constexpr size_t GC_HEAP_PER_LIVE_NUMERATOR = 5;
inline constexpr size_t GC_HEAP_PER_LIVE_DENOMINATOR = 2;
// An empty added area is returned only when the rest of the heap holds this many times what stayed
// in use.
inline constexpr size_t GC_KEEP_HEAP_PER_LIVE = 4;
// Bits of an area's summary of full ATB groups (see gc_full_groups).
inline constexpr size_t GC_FULL_GROUP_BITS = 4096;

// Bit 0 of the thread state's gc_lock_depth: a collection is running. Explicit locks count in
// steps of GC_LOCK_DEPTH_STEP above it.
inline constexpr uint16_t GC_COLLECT_FLAG = 1;
inline constexpr uint16_t GC_LOCK_DEPTH_STEP = 2;

// Flags of gc_alloc.
enum : unsigned {
    GC_ALLOC_FLAG_HAS_FINALISER = 1, // call the object's __del__ before the block is freed
    GC_ALLOC_FLAG_NO_SCAN = 2,       // the block holds no heap pointers: never scan its contents
};

// One heap area: bitmaps, then the block pool. Added areas keep this record at their own start.
typedef struct _qk_state_mem_area_t {
    struct _qk_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len; // the area has 4 times as many blocks
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index; // no free block lies before this ATB byte
    size_t gc_last_free_run_atb_index
        [GC_RUN_HINT_CLASSES];      // [c]: no free run of 2 << c blocks begins before this ATB byte
    size_t gc_next_large_atb_index; // where the last allocation of the largest class ended
    // [c]: no free run of gc_long_run_len[c] blocks or more begins before ATB byte
    // gc_long_run_atb_index[c] (length 0: nothing known). Set by requests of class c longer than
    // the class's shortest run, which would otherwise pass every shorter run of the class from
    // the class hint on, every time.
    size_t gc_long_run_len[GC_RUN_HINT_CLASSES];
    size_t gc_long_run_atb_index[GC_RUN_HINT_CLASSES];
    // Bit g set: ATB bytes g << gc_full_group_shift up to the next group hold no free block. Set by
    // searches that found a whole group used, cleared by frees and collections.
    size_t gc_full_group_shift;
    uint32_t gc_full_groups[GC_FULL_GROUP_BITS / 32];
    size_t gc_last_used_block; // no block above this one is in use
} qk_state_mem_area_t;

// The heap's part of the interpreter state (qk_state_ctx.mem).
typedef struct _qk_state_mem_t {
    qk_state_mem_area_t area; // the first area, never returned
    uint8_t *area_pool_min;   // lowest pool start of all areas
    uint8_t *area_pool_max;   // highest pool end of all areas
    int gc_stack_overflow;
    size_t gc_block_stack[GC_MARK_STACK_SIZE];
    qk_state_mem_area_t *gc_area_stack[GC_MARK_STACK_SIZE];
    // Blocks marked but left unscanned below a full mark stack, scanned once the roots are done.
    size_t gc_deferred_len;
    size_t gc_deferred_block[GC_DEFERRED_SIZE];
    qk_state_mem_area_t *gc_deferred_area[GC_DEFERRED_SIZE];
    uint16_t gc_auto_collect_enabled;
    qk_state_mem_area_t *gc_last_free_area;
    size_t gc_live_blocks; // blocks in use after the last collection
} qk_state_mem_t;

typedef struct _gc_info_t {
    size_t total;         // pool bytes over all areas
    size_t used;          // bytes in allocated blocks
    size_t free;          // bytes in free blocks
    size_t max_free;      // longest run of free blocks, in blocks
    size_t num_1block;    // allocations of one block
    size_t num_2block;    // allocations of two blocks
    size_t max_block;     // largest allocation, in blocks
    size_t max_new_split; // bytes the port heap could still give for a new area
} gc_info_t;

// Sets up the first area over start..end (end rounded down to 16 bytes). The tables are cleared,
// the pool is not.
void gc_init(void *start, void *end);
// Sweeps everything, running every pending finaliser, and forgets the heap: afterwards
// gc_alloc_possible() is false. Added areas go back to the port heap; the first area's memory
// belongs to the caller.
void gc_deinit(void);

// Explicit heap locks nest. While locked, allocation yields null (raising wrappers raise
// MemoryError "memory allocation failed, heap is locked") and frees are ignored.
void gc_lock(void);
void gc_unlock(void);
bool gc_is_locked(void);
bool gc_alloc_possible(void);

// Returns n_bytes of zeroed memory, or null (n_bytes 0, heap locked, or no memory even after a
// collection and after trying to add an area). May collect: every live pointer must be
// reachable from a root. Allocating with no heap at all is fatal (gc_alloc_outside_vm_fail).
void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
// Frees an allocation; null is ignored. Ignored while the heap is locked, allowed during a
// collection (finalisers may free).
void gc_free(void *ptr);
// Resizes in place when it can; moves only with allow_move (keeping the finaliser and scan bits).
// Returns null on failure, leaving the old allocation intact. Size 0 frees and returns null.
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
// Number of usable bytes of the allocation starting at ptr (a multiple of BYTES_PER_BLOCK), 0 if
// ptr is not the start of an allocation.
size_t gc_nbytes(const void *ptr);
// True when ptr lies in the pool of some area.
bool gc_ptr_on_heap(const void *ptr);

// A full collection: the interpreter state, the Python stack, the registers and machine stack,
// registered roots, then sweep. Runs finalisers; allocation fails meanwhile.
void gc_collect(void);
// The pieces a collection is assembled from.
void gc_collect_start(void);
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end(void);
// Scans the callee-saved registers and the machine stack from the current position up to the
// thread state's stack_top.
void gc_collect_regs_and_stack(void);
// Frees every allocation, running finalisers, without marking anything.
void gc_sweep_all(void);

void gc_info(gc_info_t *info);
// Prints gc_info's figures to the interpreter's standard output.
void gc_dump_info(void);

// Subsystems outside the core (port, background callbacks, exit callbacks, display) keep GC
// pointers in static records; they register a function that calls gc_collect_root/gc_collect_ptr
// for them. The node lives in the caller's static storage and stays registered until removed.
typedef struct _gc_root_callback_t {
    void (*fun)(void);
    struct _gc_root_callback_t *next;
} gc_root_callback_t;
void gc_register_root_callback(gc_root_callback_t *node, void (*fun)(void));
void gc_unregister_root_callback(gc_root_callback_t *node);

// The `gc` module object (py/modgc.cpp).
extern const struct _qk_obj_module_t qk_module_gc;

// Largest area the port heap could give now (the port heap's largest free block).
size_t gc_get_max_new_split(void);

// Called when something allocates while no heap exists. The firmware resets into safe mode
// (SAFE_MODE_GC_ALLOC_OUTSIDE_VM); the core's default prints a diagnostic and aborts.
[[noreturn]] void gc_alloc_outside_vm_fail(void);
