// Interned strings: the read-only pools, the heap pools and their text chunks.
#include "py/qstr.h"

#include <assert.h>
#include <string.h>

#include "py/gc.h"
#include "py/hashmix.h"
#include "py/malloc.h"
#include "py/objstr.h"
#include "py/qkstate.h"
#include "py/runtime.h"

#include "qstr_pools.h"

// Maps byte strings to small integer ids and back. Pools form a chain from the newest (last_pool)
// back through prev; each pool holds the ids from total_prev_len to total_prev_len + len - 1. The
// two read-only pools keep their text in a blob indexed by offsets, while heap pools keep a
// pointer and a length per entry. New text is copied into a shared chunk (qstr_last_chunk,
// qstr_last_alloc, qstr_last_used), and its entry is appended to the newest heap pool. qstr_init
// must run first: it points the chain at the read-only pools and zeroes the recent cache.
const qstr_pool_t qk_qstr_first_pool = {
    nullptr,
    0,
    0,
    QUOKKA_QSTR_STATIC_POOL_ALLOC,
    QUOKKA_QSTR_FIRST_POOL_LEN,
    qstr_first_hashes,
    nullptr,
    qstr_first_blob,
    qstr_first_offsets,
};

// Chains onto the first pool, so its ids start at QUOKKA_QSTR_FIRST_POOL_LEN, just after the first
// pool's last id.
const qstr_pool_t qk_qstr_const_pool = {
    &qk_qstr_first_pool,       QUOKKA_QSTR_FIRST_POOL_LEN, 1,       QUOKKA_QSTR_STATIC_POOL_ALLOC,
    QUOKKA_QSTR_MAIN_POOL_LEN, qstr_main_hashes,           nullptr, qstr_main_blob,
    qstr_main_offsets,
};

static_assert(QK_ARRAY_SIZE(qstr_first_hashes) == QUOKKA_QSTR_FIRST_POOL_LEN, "first pool");
static_assert(QK_ARRAY_SIZE(qstr_main_hashes) == QUOKKA_QSTR_MAIN_POOL_LEN, "main pool");
// The two read-only pools must cover exactly the static ids, because find_pool chooses between
// them by one comparison instead of walking the chain.
static_assert(QUOKKA_QSTR_FIRST_POOL_LEN + QUOKKA_QSTR_MAIN_POOL_LEN == QK_QSTRnumber_of_static, "ids");

size_t qstr_compute_hash(const uint8_t *data, size_t len) {
    return qk_hash_text(data, len);
}

qstr_recent_t qstr_recent[QSTR_RECENT_SIZE];

void qstr_init(void) {
    memset(qstr_recent, 0, sizeof(qstr_recent));
    QK_STATE_VM(last_pool) = &qk_qstr_const_pool;
    QK_STATE_VM(qstr_last_chunk) = nullptr;
    QK_STATE_VM(qstr_last_alloc) = 0;
    QK_STATE_VM(qstr_last_used) = 0;
    qk_str_intern_filter_reset();
}

// Drops every heap pool and chunk from the chain by restarting it at the read-only pools; their
// memory is not released here.
void qstr_reset(void) {
    qstr_init();
}

// Heap ids are found by stepping back while the id lies below a pool's base. For example, with the
// newest pool based at 1587 and the one before at 1567, id 1570 steps back once.
static const qstr_pool_t *find_pool(qstr q) {
    if (q < QK_QSTRnumber_of_static) {
        // The names built into the firmware, the commonest ones, lie under every pool made since.
        return q < QUOKKA_QSTR_FIRST_POOL_LEN ? &qk_qstr_first_pool : &qk_qstr_const_pool;
    }
    const qstr_pool_t *pool = QK_STATE_VM(last_pool);
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    assert(q - pool->total_prev_len < pool->len && "qstr id was never handed out");
    return pool;
}

// Text and length of entry i of a pool.
static inline const char *pool_entry(const qstr_pool_t *pool, size_t i, size_t *len) {
    if (pool->blob != nullptr) {
        *len = pool->offsets[i + 1] - pool->offsets[i] - 1;
        return pool->blob + pool->offsets[i];
    }
    *len = pool->lengths[i];
    return pool->qstrs[i];
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    // The empty string is answered without hashing or scanning any pool.
    if (str_len == 0) {
        return QK_QSTR_;
    }
    size_t hash = qstr_compute_hash((const uint8_t *)str, str_len);
    for (const qstr_pool_t *pool = QK_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        size_t lo = 0, hi = pool->len - 1;
        if (pool->len == 0) {
            continue;
        }
        if (pool->is_sorted) {
            // Narrow to at most two candidates; entries are in ascending byte order.
            while (hi - lo > 1) {
                size_t mid = (lo + hi) / 2;
                size_t mid_len;
                const char *mid_str = pool_entry(pool, mid, &mid_len);
                if (strncmp(str, mid_str, str_len) <= 0) {
                    hi = mid;
                } else {
                    lo = mid;
                }
            }
        }
        for (size_t i = lo; i <= hi; i++) {
            // Comparing the stored hash first skips the text compare for nearly every non-matching
            // entry.
            if (pool->hashes[i] != hash) {
                continue;
            }
            size_t len;
            const char *text = pool_entry(pool, i, &len);
            if (len == str_len && memcmp(text, str, str_len) == 0) {
                return pool->total_prev_len + i;
            }
        }
    }
    return QK_QSTRnull;
}

// Room for n bytes of text: in the current chunk, by growing it in place, or in a new chunk.
// Raises MemoryError with the pools unchanged.
static char *alloc_text(size_t n) {
    char *chunk = QK_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr) {
        // Growth order: reuse the room left in the current chunk, then grow the chunk in place,
        // then start a new chunk. For example, with 128 bytes allocated, 120 used and n = 11, the
        // chunk is grown to 139 bytes.
        if (QK_STATE_VM(qstr_last_used) + n <= QK_STATE_VM(qstr_last_alloc)) {
            return chunk;
        }
        size_t grown = QK_STATE_VM(qstr_last_alloc) + n;
        if (gc_realloc(chunk, grown, false) != nullptr) {
            QK_STATE_VM(qstr_last_alloc) = grown;
            return chunk;
        }
        // Give back the unused tail and start a fresh chunk.
        gc_realloc(chunk, QK_STATE_VM(qstr_last_used), false);
        QK_STATE_VM(qstr_last_chunk) = nullptr;
    }
    // A new chunk gets at least QUOKKA_ALLOC_QSTR_CHUNK_INIT bytes so that later short names share
    // it; if that fails, exactly n bytes are tried before raising.
    size_t size = n < QUOKKA_ALLOC_QSTR_CHUNK_INIT ? QUOKKA_ALLOC_QSTR_CHUNK_INIT : n;
    chunk = (char *)m_malloc_maybe_without_collect(size);
    if (chunk == nullptr) {
        size = n;
        chunk = (char *)m_malloc_maybe_without_collect(size);
        if (chunk == nullptr) {
            m_malloc_fail(n);
        }
    }
    QK_STATE_VM(qstr_last_chunk) = chunk;
    QK_STATE_VM(qstr_last_alloc) = size;
    QK_STATE_VM(qstr_last_used) = 0;
    return chunk;
}

// Appends an entry to the newest pool, adding a pool of twice the capacity when it is full.
static qstr add_entry(size_t hash, size_t len, const char *text) {
    qstr_pool_t *pool = (qstr_pool_t *)QK_STATE_VM(last_pool);
    if (pool->len >= pool->alloc) {
        // The capacity doubles with each new pool, so the first heap pool after the read-only
        // pools holds 20 entries.
        size_t new_alloc = pool->alloc * 2;
        size_t bytes =
            sizeof(qstr_pool_t) + new_alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
        qstr_pool_t *new_pool = (qstr_pool_t *)m_malloc_maybe(bytes);
        if (new_pool == nullptr) {
            // The text already copied into the chunk is abandoned with the chunk.
            QK_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(bytes);
        }
        new_pool->prev = pool;
        new_pool->total_prev_len = pool->total_prev_len + pool->len;
        new_pool->is_sorted = 0;
        new_pool->alloc = new_alloc;
        new_pool->len = 0;
        // A single allocation holds the qstrs pointers, then the hashes, then the lengths, each
        // new_alloc long.
        new_pool->hashes = (const qstr_hash_t *)(new_pool->qstrs + new_alloc);
        new_pool->lengths = (const qstr_len_t *)(new_pool->hashes + new_alloc);
        new_pool->blob = nullptr;
        new_pool->offsets = nullptr;
        QK_STATE_VM(last_pool) = new_pool;
        pool = new_pool;
    }
    size_t i = pool->len;
    ((qstr_hash_t *)pool->hashes)[i] = (qstr_hash_t)hash;
    ((qstr_len_t *)pool->lengths)[i] = (qstr_len_t)len;
    pool->qstrs[i] = text;
    pool->len = i + 1;
    return pool->total_prev_len + i;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != QK_QSTRnull) {
        return q;
    }
    // The length check runs before any allocation, so an over-long name raises without touching
    // the chunk or the pools.
    if (len > QSTR_MAX_LEN) {
        qk_raise_msg(&qk_type_RuntimeError, QK_ERROR_TEXT("name too long"));
    }
    size_t n = len + 1;
    char *chunk = alloc_text(n);
    char *text = chunk + QK_STATE_VM(qstr_last_used);
    memcpy(text, str, len);
    text[len] = '\0';
    // The used count advances by len + 1 to cover the terminating zero written above.
    QK_STATE_VM(qstr_last_used) += n;
    size_t hash = qstr_compute_hash((const uint8_t *)text, len);
    return add_entry(hash, len, text);
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

size_t qstr_hash(qstr q) {
    return qstr_hash_fast(q);
}

size_t qstr_len(qstr q) {
    size_t len;
    const qstr_pool_t *pool = find_pool(q);
    pool_entry(pool, q - pool->total_prev_len, &len);
    return len;
}

const char *qstr_str(qstr q) {
    size_t len;
    const qstr_pool_t *pool = find_pool(q);
    return pool_entry(pool, q - pool->total_prev_len, &len);
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    return qstr_data_fast(q, len);
}

const qstr_recent_t *qstr_recent_fill(qstr q) {
    // The cache is direct-mapped by q % QSTR_RECENT_SIZE, so a fill replaces whatever id shared
    // that slot. Storing q + 1 means a slot zeroed by qstr_init never matches id 0.
    qstr_recent_t *e = &qstr_recent[q % QSTR_RECENT_SIZE];
    const qstr_pool_t *pool = find_pool(q);
    size_t i = q - pool->total_prev_len;
    e->data = (const uint8_t *)pool_entry(pool, i, &e->len);
    e->hash = pool->hashes[i];
    e->id_plus_one = q + 1;
    return e;
}

void qstr_pool_info(qstr_pool_info_t *info) {
    memset(info, 0, sizeof(*info));
    // Counts only heap pools: the walk stops at the first pool that has a blob, which is a
    // read-only one.
    for (const qstr_pool_t *pool = QK_STATE_VM(last_pool); pool != nullptr && pool->blob == nullptr;
         pool = pool->prev) {
        info->n_pools += 1;
        info->n_qstr += pool->len;
        for (size_t i = 0; i < pool->len; i++) {
            // Each entry's text is counted with its terminating zero; unused space at the end of
            // the chunk is not counted.
            info->n_str_data_bytes += pool->lengths[i] + 1;
        }
        info->n_total_bytes +=
            sizeof(qstr_pool_t) + pool->alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
    }
    info->n_total_bytes += info->n_str_data_bytes;
}
