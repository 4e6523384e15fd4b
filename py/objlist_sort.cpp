// Stable sorting of lists, for list.sort() and sorted().
//
// A bottom-up merge sort: runs of up to SORT_RUN items are sorted by insertion, then merged in
// passes of doubling width; each merge copies the shorter of its two runs aside (so the scratch
// space is half the input) and nothing recurses, so the machine stack stays flat. The items (and
// their keys, computed once beforehand) are sorted in a work array and copied back only at the
// end: if a comparison raises, the list is untouched, and code run by the comparisons or the key
// function that changes the list's length only makes the sort void. Reverse order is obtained by
// swapping the operands of every comparison, never by reversing afterwards, which keeps equal items
// in their original order. Lists of small integers only take a faster unstable sort, as equal
// small integers are indistinguishable.
//
// When every key is of one common kind (all small integers, all strings, or all tuples that start
// with a small integer or a string), each element carries a 64-bit prefix of its key that orders as
// the keys do wherever two prefixes differ: the value of an integer, the first eight bytes of a
// string, the first item of a tuple with the start of its second. Most comparisons are then
// settled by the prefixes in the work array, without reading the key objects scattered over the
// heap; equal prefixes fall back to the full comparison (except for integers, whose prefix is the
// whole value).
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "py/malloc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

#define SORT_RUN (8)
// Work arrays for at most this many items live on the machine stack, which the collector scans.
#define SORT_STACK_ITEMS (24)

namespace {

bool sort_less(qk_obj_t a, qk_obj_t b);

// Tuples compare at their first pair of unequal items (by ==), else by length; the items are
// compared with the same fast paths as whole elements (a key function returning tuples).
bool tuple_less(qk_obj_t a, qk_obj_t b) {
    const qk_obj_tuple_t *ta = (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(a);
    const qk_obj_tuple_t *tb = (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(b);
    size_t n = ta->len < tb->len ? ta->len : tb->len;
    for (size_t i = 0; i < n; i++) {
        qk_obj_t x = ta->items[i];
        qk_obj_t y = tb->items[i];
        if (x == y) {
            continue;
        }
        if (qk_obj_is_str(x) && qk_obj_is_str(y)) {
            if (qk_str_equal_inline(x, y)) {
                continue;
            }
        } else if (!(qk_obj_is_small_int(x) && qk_obj_is_small_int(y)) && qk_obj_equal(x, y)) {
            continue;
        }
        return sort_less(x, y);
    }
    return ta->len < tb->len;
}

inline bool str_less(qk_obj_t a, qk_obj_t b) {
    size_t la, lb;
    const byte *da = qk_str_data_len(a, &la);
    const byte *db = qk_str_data_len(b, &lb);
    return qk_str_cmp(da, la, db, lb) < 0;
}

// a < b, with fast paths for small integers, strings and tuples.
bool sort_less(qk_obj_t a, qk_obj_t b) {
    if (qk_obj_is_small_int(a) && qk_obj_is_small_int(b)) {
        return QK_OBJ_SMALL_INT_VALUE(a) < QK_OBJ_SMALL_INT_VALUE(b);
    }
    if (qk_obj_is_str(a) && qk_obj_is_str(b)) {
        return str_less(a, b);
    }
    if (qk_obj_is_tuple_exact(a) && qk_obj_is_tuple_exact(b)) {
        return tuple_less(a, b);
    }
    return qk_obj_is_true(qk_binary_op(QK_BINARY_OP_LESS, a, b));
}

// ---- Key prefixes ----

enum key_kind {
    KIND_ANY,       // no common kind: every comparison is a full one
    KIND_INT,       // small integers: the prefix is the value
    KIND_STR,       // strings
    KIND_TUPLE_INT, // tuples whose first item is a small integer
    KIND_TUPLE_STR, // tuples whose first item is a string
};

// What the second items of KIND_TUPLE_INT keys contribute to their prefixes.
enum second_kind {
    SECOND_NONE, // none of the tuples has one (yet)
    SECOND_INT,
    SECOND_STR,
    SECOND_MIXED, // not all of one kind: left out
};

// The keys' common kind and what their prefixes are made of.
struct classified {
    key_kind kind;
    second_kind second;
    size_t skip;        // bytes that all the strings (first items for tuples) begin with alike
    size_t second_skip; // the same for the second items that are strings
    qk_int_t first_min; // KIND_TUPLE_INT: the least first item
    unsigned first_bits; // ... and the bits that first items above it need
};

// A small integer's word, flipped so that unsigned comparison orders as the values do; never 0.
inline uint32_t int_prefix(qk_obj_t o) {
    return (uint32_t)QK_OBJ_WORD(o) ^ 0x80000000u;
}

// Four bytes of a string from byte `skip` on, big-endian, padded with zero bytes: a shorter text
// orders first, as does a text that is a prefix of the other.
inline uint32_t str_prefix(qk_obj_t o, size_t skip) {
    size_t len;
    const byte *d = qk_str_data_len(o, &len);
    uint32_t p = 0;
    for (size_t i = skip; i < skip + 4; i++) {
        p = (p << 8) | (i < len ? d[i] : 0);
    }
    return p;
}

// Narrows *common, the bytes that the strings seen so far share with the text ref, by string o.
inline void common_start(const byte *ref, size_t *common, qk_obj_t o) {
    size_t len;
    const byte *d = qk_str_data_len(o, &len);
    size_t n = len < *common ? len : *common;
    size_t i = 0;
    while (i < n && d[i] == ref[i]) {
        i++;
    }
    *common = i;
}

inline const qk_obj_tuple_t *as_tuple(qk_obj_t o) {
    return (const qk_obj_tuple_t *)QK_OBJ_TO_PTR(o);
}

constexpr classified ANY = {KIND_ANY, SECOND_NONE, 0, 0, 0, 0};

// The common kind of n keys, and the parameters of their prefixes.
classified classify(const qk_obj_t *keys, size_t n) {
    classified c = ANY;
    qk_obj_t k0 = keys[0];
    if (qk_obj_is_small_int(k0)) {
        for (size_t i = 0; i < n; i++) {
            if (!qk_obj_is_small_int(keys[i])) {
                return ANY;
            }
        }
        c.kind = KIND_INT;
        return c;
    }
    if (qk_obj_is_str(k0)) {
        const byte *ref = qk_str_data_len(k0, &c.skip);
        for (size_t i = 0; i < n; i++) {
            if (!qk_obj_is_str(keys[i])) {
                return ANY;
            }
            if (c.skip > 0) {
                common_start(ref, &c.skip, keys[i]);
            }
        }
        c.kind = KIND_STR;
        return c;
    }
    if (!qk_obj_is_tuple_exact(k0)) {
        return ANY;
    }
    // All tuples; the first with items decides between integer and string starts.
    qk_obj_t first = QK_OBJ_NULL;
    for (size_t i = 0; i < n; i++) {
        if (!qk_obj_is_tuple_exact(keys[i])) {
            return ANY;
        }
        if (first == QK_OBJ_NULL && as_tuple(keys[i])->len > 0) {
            first = as_tuple(keys[i])->items[0];
        }
    }
    if (first == QK_OBJ_NULL || !(qk_obj_is_small_int(first) || qk_obj_is_str(first))) {
        return ANY;
    }
    const byte *ref = nullptr, *second_ref = nullptr;
    qk_int_t first_max = 0;
    if (qk_obj_is_small_int(first)) {
        c.kind = KIND_TUPLE_INT;
        c.first_min = first_max = QK_OBJ_SMALL_INT_VALUE(first);
    } else {
        c.kind = KIND_TUPLE_STR;
        ref = qk_str_data_len(first, &c.skip);
    }
    for (size_t i = 0; i < n; i++) {
        const qk_obj_tuple_t *t = as_tuple(keys[i]);
        if (t->len == 0) {
            continue;
        }
        qk_obj_t x = t->items[0];
        if (c.kind == KIND_TUPLE_STR) {
            if (!qk_obj_is_str(x)) {
                return ANY;
            }
            if (c.skip > 0) {
                common_start(ref, &c.skip, x);
            }
            continue;
        }
        if (!qk_obj_is_small_int(x)) {
            return ANY;
        }
        qk_int_t v = QK_OBJ_SMALL_INT_VALUE(x);
        c.first_min = v < c.first_min ? v : c.first_min;
        first_max = v > first_max ? v : first_max;
        if (t->len < 2 || c.second == SECOND_MIXED) {
            continue;
        }
        qk_obj_t y = t->items[1];
        second_kind s = qk_obj_is_small_int(y) ? SECOND_INT : qk_obj_is_str(y) ? SECOND_STR : SECOND_MIXED;
        if (s == SECOND_STR && c.second == SECOND_NONE) {
            second_ref = qk_str_data_len(y, &c.second_skip);
        }
        c.second = c.second == SECOND_NONE || c.second == s ? s : SECOND_MIXED;
        if (s == SECOND_STR && c.second_skip > 0) {
            common_start(second_ref, &c.second_skip, y);
        }
    }
    if (c.kind == KIND_TUPLE_INT) {
        uint32_t range = (uint32_t)(first_max - c.first_min);
        while (c.first_bits < 32 && (range >> c.first_bits) != 0) {
            c.first_bits++;
        }
    }
    return c;
}

// The prefix of a key of the classified kind. Wherever two prefixes differ, they order as the keys
// do. A tuple that starts with a small integer has that integer (less the least one) in the high
// bits, as few as the range of first items needs, and the start of its second item below: only
// when two first items are equal do those bits, made from second items of one kind across all keys
// (0 for a tuple without one), come into play.
inline uint32_t key_prefix(qk_obj_t k, const classified &c) {
    switch (c.kind) {
        case KIND_INT:
            return int_prefix(k);
        case KIND_STR:
            return str_prefix(k, c.skip);
        case KIND_TUPLE_STR: {
            const qk_obj_tuple_t *t = as_tuple(k);
            return t->len == 0 ? 0 : str_prefix(t->items[0], c.skip);
        }
        default: {
            const qk_obj_tuple_t *t = as_tuple(k);
            if (t->len == 0) {
                return 0;
            }
            uint32_t first = (uint32_t)(QK_OBJ_SMALL_INT_VALUE(t->items[0]) - c.first_min);
            uint32_t p = c.first_bits == 0 ? 0 : first << (32 - c.first_bits);
            if (t->len > 1 && c.first_bits < 32) {
                uint32_t second = 0;
                if (c.second == SECOND_INT) {
                    second = int_prefix(t->items[1]);
                } else if (c.second == SECOND_STR) {
                    second = str_prefix(t->items[1], c.second_skip);
                }
                p |= second >> c.first_bits;
            }
            return p;
        }
    }
}

// ---- Elements and their order ----

// Work-array elements: the key, the item when a key function made the key, and the key's prefix.
struct elem_key {
    static constexpr bool has_item = false;
    qk_obj_t key;
};
// For small integers made by a key function the prefix is the whole key.
struct elem_pre_item {
    static constexpr bool has_item = true;
    uint32_t prefix;
    qk_obj_t item;
};
struct elem_key_item {
    static constexpr bool has_item = true;
    qk_obj_t key;
    qk_obj_t item;
};
struct elem_pre_key {
    static constexpr bool has_item = false;
    uint32_t prefix;
    qk_obj_t key;
};
struct elem_pre_key_item {
    static constexpr bool has_item = true;
    uint32_t prefix;
    qk_obj_t key;
    qk_obj_t item;
};
// The largest element, in words.
#define SORT_ELEM_WORDS (3)
static_assert(sizeof(elem_pre_key_item) == SORT_ELEM_WORDS * sizeof(qk_obj_t), "element size");

inline qk_obj_t item_of(const elem_key &e) {
    return e.key;
}
inline qk_obj_t item_of(const elem_pre_item &e) {
    return e.item;
}
inline qk_obj_t item_of(const elem_key_item &e) {
    return e.item;
}
inline qk_obj_t item_of(const elem_pre_key &e) {
    return e.key;
}
inline qk_obj_t item_of(const elem_pre_key_item &e) {
    return e.item;
}

// The comparisons, one per kind: full ones for elements without prefix, then prefixes first.
struct less_any {
    template <typename E>
    static bool less(const E &x, const E &y) {
        return sort_less(x.key, y.key);
    }
};
struct less_int {
    template <typename E>
    static bool less(const E &x, const E &y) {
        return x.prefix < y.prefix;
    }
};
struct less_str {
    template <typename E>
    static bool less(const E &x, const E &y) {
        if (x.prefix != y.prefix) {
            return x.prefix < y.prefix;
        }
        return x.key != y.key && str_less(x.key, y.key);
    }
};
struct less_tuple {
    template <typename E>
    static bool less(const E &x, const E &y) {
        if (x.prefix != y.prefix) {
            return x.prefix < y.prefix;
        }
        return x.key != y.key && tuple_less(x.key, y.key);
    }
};

template <typename E, typename L>
struct sorter {
    bool reverse;

    // Whether element x must come before element y that precedes it in the input.
    bool before(const E &x, const E &y) const {
        return reverse ? L::less(y, x) : L::less(x, y);
    }

    void insertion_sort(E *a, size_t n) const {
        for (size_t i = 1; i < n; i++) {
            E tmp = a[i];
            size_t j = i;
            while (j > 0 && before(tmp, a[j - 1])) {
                a[j] = a[j - 1];
                j--;
            }
            a[j] = tmp;
        }
    }

    // Merges a[lo..mid) and a[mid..hi) in place, with the shorter run copied to buf; on ties the
    // left run goes first.
    void merge(E *a, E *buf, size_t lo, size_t mid, size_t hi) const {
        if (!before(a[mid], a[mid - 1])) {
            return; // already in order
        }
        if (mid - lo <= hi - mid) {
            size_t nb = mid - lo;
            memcpy(buf, a + lo, nb * sizeof(E));
            size_t i = 0, j = mid, k = lo;
            while (i < nb && j < hi) {
                if (before(a[j], buf[i])) {
                    a[k++] = a[j++];
                } else {
                    a[k++] = buf[i++];
                }
            }
            memcpy(a + k, buf + i, (nb - i) * sizeof(E));
        } else {
            // From the top down: the right run goes aside and the larger of the two tails is placed
            // last, the right one on ties.
            size_t nb = hi - mid;
            memcpy(buf, a + mid, nb * sizeof(E));
            size_t i = mid, j = nb, k = hi;
            while (i > lo && j > 0) {
                if (before(buf[j - 1], a[i - 1])) {
                    a[--k] = a[--i];
                } else {
                    a[--k] = buf[--j];
                }
            }
            memcpy(a + lo, buf, j * sizeof(E));
        }
    }

    // Sorts n elements of a, using buf (room for n / 2 + 1) as scratch.
    void sort(E *a, E *buf, size_t n) const {
        for (size_t lo = 0; lo < n; lo += SORT_RUN) {
            insertion_sort(a + lo, n - lo < SORT_RUN ? n - lo : SORT_RUN);
        }
        for (size_t width = SORT_RUN; width < n; width *= 2) {
            for (size_t lo = 0; lo + width < n; lo += 2 * width) {
                size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
                merge(a, buf, lo, lo + width, hi);
            }
        }
    }
};

// Fills the work array with the list's items and their keys, sorts it and stores the items back if
// the list still has its length. The keys may lie in the work array's last n words, beyond what
// the elements fill.
template <typename E, typename L>
void sort_elements(qk_obj_list_t *self, qk_obj_t *work_words, const qk_obj_t *keys, const classified &c,
                   bool reverse) {
    E *work = (E *)work_words;
    size_t n = self->len;
    for (size_t i = 0; i < n; i++) {
        E &e = work[i];
        if constexpr (E::has_item) {
            e.item = self->items[i];
        }
        if constexpr (std::is_same_v<E, elem_pre_item>) {
            e.prefix = key_prefix(keys[i], c);
        } else {
            e.key = keys[i];
            if constexpr (!std::is_same_v<L, less_any>) {
                e.prefix = key_prefix(e.key, c);
            }
        }
    }
    sorter<E, L>{reverse}.sort(work, work + n, n);
    if (self->len == n) {
        for (size_t i = 0; i < n; i++) {
            self->items[i] = item_of(work[i]);
        }
    }
}

// Sorts with elements of type E (without prefix), I (integer keys) or P (other prefixes), as the
// keys' kind allows.
template <typename E, typename I, typename P>
void sort_kind(qk_obj_list_t *self, qk_obj_t *work, const qk_obj_t *keys, const classified &c, bool reverse) {
    switch (c.kind) {
        case KIND_ANY:
            sort_elements<E, less_any>(self, work, keys, c, reverse);
            break;
        case KIND_INT:
            sort_elements<I, less_int>(self, work, keys, c, reverse);
            break;
        case KIND_STR:
            sort_elements<P, less_str>(self, work, keys, c, reverse);
            break;
        default:
            sort_elements<P, less_tuple>(self, work, keys, c, reverse);
            break;
    }
}

// Words of a work array of n elements of `words_per_elem` words, with room for the merges.
inline size_t work_words(size_t n, size_t words_per_elem) {
    return (n + n / 2 + 1) * words_per_elem;
}

} // namespace

void qk_obj_list_sort_impl(qk_obj_t self_in, qk_obj_t key, bool reverse) {
    qk_obj_list_t *self = (qk_obj_list_t *)QK_OBJ_TO_PTR(self_in);
    size_t n = self->len;
    if (n < 2) {
        return;
    }
    bool has_key = key != QK_OBJ_NULL && key != qk_const_none;
    qk_obj_t stack_keys[SORT_STACK_ITEMS];
    qk_obj_t stack_work[work_words(SORT_STACK_ITEMS, SORT_ELEM_WORDS)];
    const qk_obj_t *keys = self->items;
    qk_obj_t *key_block = stack_keys;
    if (has_key) {
        // A block of its own for the keys, which the collector scans (it holds their only copies).
        if (n > SORT_STACK_ITEMS) {
            key_block = m_new(qk_obj_t, n);
        }
        for (size_t i = 0; i < n && i < self->len; i++) {
            key_block[i] = qk_call_function_1(key, self->items[i]);
        }
        // The key function may run code that changes the list; the result is stored only if the
        // list still has its length.
        if (self->len != n) {
            if (key_block != stack_keys) {
                m_free(key_block);
            }
            return;
        }
        keys = key_block;
    }
    classified c = classify(keys, n);
    if (c.kind == KIND_INT && !has_key) {
        // Equal small integers can't be told apart, so stability doesn't matter, and their words
        // order as their values do.
        qk_int_t *words = (qk_int_t *)self->items;
        if (reverse) {
            std::sort(words, words + n, [](qk_int_t a, qk_int_t b) { return b < a; });
        } else {
            std::sort(words, words + n);
        }
        return;
    }
    size_t elem_words = c.kind == KIND_ANY || c.kind == KIND_INT ? 1 + has_key : 2 + has_key;
    qk_obj_t *work = n <= SORT_STACK_ITEMS ? stack_work : m_new(qk_obj_t, work_words(n, elem_words));
    if (has_key) {
        sort_kind<elem_key_item, elem_pre_item, elem_pre_key_item>(self, work, keys, c, reverse);
    } else {
        sort_kind<elem_key, elem_pre_key, elem_pre_key>(self, work, keys, c, reverse);
    }
    if (work != stack_work) {
        m_free(work);
    }
    if (key_block != stack_keys) {
        m_free(key_block);
    }
}
