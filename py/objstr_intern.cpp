// Finding whether a text made at run time is already interned, quickly enough to ask for every new
// string.
//
// Most texts that operations produce (pieces of a split, concatenations, slices) are not interned,
// so the answer is mostly "no", and a full search of the interned pools costs a scan of the first
// (unsorted) read-only pool and a bisection of the main one. The read-only pools never change, so a
// bitmap over the hashes of their names, built once, rejects most texts at once; only the pools
// on the heap, which hold the names a program interns while it runs, are then scanned, by hash and
// length before any bytes are compared. The hash computed for this is the one the new string keeps.
#include <string.h>

#include "py/objstr.h"
#include "py/qkstate.h"

// One bit per slot of a 16384-bit table, set for every read-only name; the slot is taken from the
// text's interned-string hash, which the caller keeps for the new string, so a text is read once.
#define INTERN_FILTER_BITS (16384)

static uint32_t static_filter[INTERN_FILTER_BITS / 32];
static bool static_filter_ready;

static uint32_t filter_slot(size_t hash) {
    return (uint32_t)(hash % INTERN_FILTER_BITS);
}

static void build_static_filter(void) {
    for (qstr q = 1; q < QK_QSTRnumber_of_static; q++) {
        size_t len;
        const byte *data = qstr_data(q, &len);
        uint32_t slot = filter_slot(qstr_compute_hash(data, len));
        static_filter[slot / 32] |= 1u << (slot % 32);
    }
    static_filter_ready = true;
}

qstr qk_str_find_interned_hash(const char *data, size_t len, size_t *hash_out) {
    if (len > QSTR_MAX_LEN) {
        *hash_out = 0;
        return QK_QSTRnull;
    }
    if (!static_filter_ready) {
        build_static_filter();
    }
    size_t hash = qstr_compute_hash((const byte *)data, len);
    *hash_out = hash;
    uint32_t slot = filter_slot(hash);
    if (static_filter[slot / 32] & (1u << (slot % 32))) {
        // possibly a built-in name: the full search
        return qstr_find_strn(data, len);
    }
    // Only the pools on the heap (those with a lengths table) can hold it.
    for (const qstr_pool_t *pool = QK_STATE_VM(last_pool); pool != nullptr && pool->lengths != nullptr;
         pool = pool->prev) {
        for (size_t i = 0; i < pool->len; i++) {
            if (pool->hashes[i] == hash && pool->lengths[i] == len && memcmp(pool->qstrs[i], data, len) == 0) {
                return pool->total_prev_len + i;
            }
        }
    }
    return QK_QSTRnull;
}

qstr qk_str_find_interned(const char *data, size_t len) {
    size_t hash;
    return qk_str_find_interned_hash(data, len, &hash);
}
