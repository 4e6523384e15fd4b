// Interned strings: each distinct byte string is stored once and named by a small integer id.
//
// Theory of operation. Ids are handed out by a chain of pools, newest first. The two oldest pools
// are read-only and generated at build time (tools/gen_qstr.py): the first holds ids 0..216, the
// names that byte-wide tables refer to (operator method names and the like, in a fixed order); the
// main pool holds ids 217..1566, sorted so that lookups bisect. Names that appear at run time go into
// pools on the GC heap, each twice the capacity of the one before (20, 40, 80, ... entries); their
// text is packed into shared chunks. Pool entry i has id total_prev_len + i, so ids never change and
// continue without gaps from one pool to the next. Interning is permanent until qstr_reset, which
// forgets every heap pool (their memory goes with the heap). The heap pools are reachable from the
// VM state's last_pool, a GC root; each chunk is reachable through its first string's entry, and the
// current chunk also through qstr_last_chunk.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The generated enumeration of built-in names: QK_QSTRnull (0), QK_QSTR_ (1, the empty string),
// QK_QSTR_<name>... up to QK_QSTRnumber_of_static (1567). Names whose text is not an identifier
// are spelled with escapes, listed in py/qstrdefs.txt.
#include "qstr_ids.h"

typedef size_t qstr;
typedef uint32_t qstr_hash_t;
typedef uint8_t qstr_len_t;
typedef uint16_t qstr_offset_t;

#define QSTR_MAX_LEN (255)

static_assert(QK_QSTRnull == 0 && QK_QSTR_ == 1, "reserved ids");
static_assert(QK_QSTR___dir__ == 2 && QK_QSTR___getitem__ == 15, "fixed ids of the byte-table pool");
static_assert(QK_QSTR___init__ == 17 && QK_QSTR___next__ == 25, "fixed ids of the byte-table pool");
static_assert(QK_QSTRnumber_of_first_pool == 217 && QK_QSTRnumber_of_static == 1567, "pool sizes");

typedef struct _qstr_pool_t {
    const struct _qstr_pool_t *prev;
    size_t total_prev_len : 31; // ids in all older pools
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    const qstr_hash_t *hashes;
    const qstr_len_t *lengths;    // null in the read-only pools
    const char *blob;             // read-only pools: texts back to back, each NUL-terminated
    const qstr_offset_t *offsets; // read-only pools: len + 1 offsets into blob
    const char *qstrs[];          // heap pools: entry i points at its NUL-terminated text
} qstr_pool_t;
static_assert(sizeof(qstr_pool_t) == 32 && offsetof(qstr_pool_t, qstrs) == 32, "pool header");

// The read-only pools; the main one is the newest read-only pool.
extern const qstr_pool_t qk_qstr_first_pool;
extern const qstr_pool_t qk_qstr_const_pool;

// Both set last_pool to the main read-only pool and forget the current chunk.
void qstr_init(void);
void qstr_reset(void);

// A full word of well-mixed bits; never 0, which string objects use for "not computed yet".
size_t qstr_compute_hash(const uint8_t *data, size_t len);

// The id of an interned text, or 0 (QK_QSTRnull) when it is not interned.
qstr qstr_find_strn(const char *str, size_t str_len);
// Interns when needed. May allocate; RuntimeError "name too long" beyond 255 bytes; MemoryError.
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);

// Accessors; q must have been handed out since the last reset.
size_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const uint8_t *qstr_data(qstr q, size_t *len);

// The text, length and hash of recently used ids, so that the hottest ones (one-character strings
// while sorting or joining them, dictionary keys) are found without walking the pools. Entry
// q % QSTR_RECENT_SIZE remembers q + 1 (0: empty); texts never move once interned, and
// qstr_init/qstr_reset empty the table since ids are then handed out again.
#define QSTR_RECENT_SIZE (256)
typedef struct _qstr_recent_t {
    qstr id_plus_one;
    const uint8_t *data;
    size_t len;
    size_t hash;
} qstr_recent_t;
extern qstr_recent_t qstr_recent[QSTR_RECENT_SIZE];
// The entry of q, filled from the pools when it held another id.
const qstr_recent_t *qstr_recent_fill(qstr q);
static inline const qstr_recent_t *qstr_recent_entry(qstr q) {
    const qstr_recent_t *e = &qstr_recent[q % QSTR_RECENT_SIZE];
    return e->id_plus_one == q + 1 ? e : qstr_recent_fill(q);
}
// qstr_data and qstr_hash through that table.
static inline const uint8_t *qstr_data_fast(qstr q, size_t *len) {
    const qstr_recent_t *e = qstr_recent_entry(q);
    *len = e->len;
    return e->data;
}
static inline size_t qstr_hash_fast(qstr q) {
    return qstr_recent_entry(q)->hash;
}

// Figures over the heap pools, for diagnostics.
typedef struct _qstr_pool_info_t {
    size_t n_pools; // heap pools
    size_t n_qstr;  // names in heap pools
    size_t n_str_data_bytes;
    size_t n_total_bytes; // pools plus text
} qstr_pool_info_t;
void qstr_pool_info(qstr_pool_info_t *info);
