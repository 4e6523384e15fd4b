// Finding whether a text made at run time is already interned, quickly enough to ask for every new
// string.
//
// Most texts that operations produce (pieces of a split, concatenations, slices) are not interned,
// so the answer is mostly "no", and a full search of the interned pools costs a scan of the first
// (unsorted) read-only pool, a bisection of the main one and a scan of every pool on the heap. A
// filter over the hashes of every interned name (three bits per name in a table of 65536) rejects
// almost all such texts at once; only texts that pass it are searched for. The read-only names are
// entered once; names interned while a program runs are entered on the next query after they were
// added, since ids are handed out in order and never reused until the pools are reset. The hash
// computed for this is the one the new string keeps, so a text is read once. One-character
// strings, made on every indexing of a str, keep their interned word in a table, and so, by hash,
// do the texts found interned most recently.
#include <string.h>

#include "py/hashmix.h"
#include "py/objstr.h"
#include "py/qkstate.h"

#define INTERN_FILTER_BITS (65536)

static uint32_t filter[INTERN_FILTER_BITS / 32];
// Ids below this are in the filter; 0 until the read-only names are entered.
static size_t filter_top;

// The three bits of a hash: its low and high halves, which the mixing of the hash makes
// independent, and the high half of its product with an odd constant, which depends on all of it.
// A search that passes the filter by chance scans every pool, so a false match costs as much as
// thousands of rejections: with 1600 names (the read-only ones and a few hundred more) one text
// in about 3000 passes, where two bits in half the table let one in a hundred through.
static inline uint32_t slot_a(size_t hash) {
    return (uint32_t)hash % INTERN_FILTER_BITS;
}
static inline uint32_t slot_b(size_t hash) {
    return (uint32_t)(hash >> 16) % INTERN_FILTER_BITS;
}
static inline uint32_t slot_c(size_t hash) {
    return ((uint32_t)hash * 0x9E3779B1u) >> 16;
}

static inline bool filter_bit(uint32_t slot) {
    return (filter[slot / 32] & (1u << (slot % 32))) != 0;
}

static void filter_add(size_t hash) {
    uint32_t a = slot_a(hash), b = slot_b(hash), c = slot_c(hash);
    filter[a / 32] |= 1u << (a % 32);
    filter[b / 32] |= 1u << (b % 32);
    filter[c / 32] |= 1u << (c % 32);
}

static inline bool filter_has(size_t hash) {
    return filter_bit(slot_a(hash)) && filter_bit(slot_b(hash)) && filter_bit(slot_c(hash));
}

// The interned word of each ASCII character asked for so far (0: not yet), valid until the pools
// are reset.
static qstr ascii_chars[128];

// The id last found for a text of each hash value modulo the table's size (0: none). Texts that
// pass the filter are mostly interned names met again and again (the identifiers a tokeniser
// takes out of its input, the keys of records); searching the pools for one scans every heap pool,
// so the id found is remembered, to be checked against the text the next time.
#define FOUND_RECENT_SIZE (512)
static qstr found_recent[FOUND_RECENT_SIZE];

void qk_str_intern_filter_reset(void) {
    memset(filter, 0, sizeof(filter));
    filter_top = 0;
    memset(ascii_chars, 0, sizeof(ascii_chars));
    memset(found_recent, 0, sizeof(found_recent));
}

qk_obj_t qk_str_one_char(const byte *p, size_t n) {
    if (n == 1 && p[0] < 0x80) {
        qstr q = ascii_chars[p[0]];
        if (q == 0) {
            q = qstr_from_strn((const char *)p, 1);
            ascii_chars[p[0]] = q;
        }
        return QK_OBJ_NEW_QSTR(q);
    }
    return QK_OBJ_NEW_QSTR(qstr_from_strn((const char *)p, n));
}

// Enters the names added since the last query (all of them after a reset).
static void filter_update(void) {
    const qstr_pool_t *last = QK_STATE_VM(last_pool);
    size_t top = last->total_prev_len + last->len;
    if (top == filter_top) {
        return;
    }
    if (filter_top == 0) {
        for (qstr q = 1; q < QK_QSTRnumber_of_static; q++) {
            filter_add(qstr_hash(q));
        }
        filter_top = QK_QSTRnumber_of_static;
    }
    // The new ids lie in the newest heap pools, which hold the hashes of their names.
    for (const qstr_pool_t *pool = last; pool != nullptr && pool->lengths != nullptr; pool = pool->prev) {
        size_t first = pool->total_prev_len;
        for (size_t i = filter_top > first ? filter_top - first : 0; i < pool->len; i++) {
            filter_add(pool->hashes[i]);
        }
        if (first <= filter_top) {
            break;
        }
    }
    filter_top = top;
}

qstr qk_str_find_interned_hash(const char *data, size_t len, size_t *hash_out) {
    if (len > QSTR_MAX_LEN) {
        *hash_out = 0;
        return QK_QSTRnull;
    }
    size_t hash = qk_hash_text((const byte *)data, len);
    *hash_out = hash;
    filter_update();
    if (!filter_has(hash)) {
        return QK_QSTRnull;
    }
    qstr *recent = &found_recent[hash % FOUND_RECENT_SIZE];
    qstr q = *recent;
    if (q != QK_QSTRnull && qstr_hash_fast(q) == hash) {
        size_t q_len;
        const byte *q_data = qstr_data_fast(q, &q_len);
        if (q_len == len && memcmp(q_data, data, len) == 0) {
            return q;
        }
    }
    q = qstr_find_strn(data, len);
    if (q != QK_QSTRnull) {
        *recent = q;
    }
    return q;
}

qstr qk_str_find_interned(const char *data, size_t len) {
    size_t hash;
    return qk_str_find_interned_hash(data, len, &hash);
}
