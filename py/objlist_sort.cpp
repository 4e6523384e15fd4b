// Stable sorting of lists, for list.sort() and sorted().
//
// A bottom-up merge sort: runs of up to SORT_RUN items are sorted by insertion, then merged in
// passes that alternate between two work arrays, so nothing recurses and the machine stack stays
// flat. The items (and their keys, computed once beforehand) are sorted in the work arrays and
// copied back only at the end: if a comparison raises, the list is untouched, and code run by
// the comparisons or the key function that changes the list's length only makes the sort void. Reverse
// order is obtained by swapping the operands of every comparison, never by reversing afterwards,
// which keeps equal items in their original order. Lists of small integers only take a faster
// unstable sort, as equal small integers are indistinguishable.
#include <string.h>

#include <algorithm>

#include "py/malloc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

#define SORT_RUN (8)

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

// a < b, with fast paths for small integers, strings and tuples.
bool sort_less(qk_obj_t a, qk_obj_t b) {
    if (qk_obj_is_small_int(a) && qk_obj_is_small_int(b)) {
        return QK_OBJ_SMALL_INT_VALUE(a) < QK_OBJ_SMALL_INT_VALUE(b);
    }
    if (qk_obj_is_str(a) && qk_obj_is_str(b)) {
        size_t la, lb;
        const byte *da = qk_str_data_len(a, &la);
        const byte *db = qk_str_data_len(b, &lb);
        return qk_str_cmp(da, la, db, lb) < 0;
    }
    if (qk_obj_is_tuple_exact(a) && qk_obj_is_tuple_exact(b)) {
        return tuple_less(a, b);
    }
    return qk_obj_is_true(qk_binary_op(QK_BINARY_OP_LESS, a, b));
}

// An element is W words: the key first, then (for W = 2) the item it belongs to.
template <size_t W>
struct sorter {
    bool reverse;

    // Whether element x must come before element y that precedes it in the input.
    bool before(const qk_obj_t *x, const qk_obj_t *y) const {
        return reverse ? sort_less(y[0], x[0]) : sort_less(x[0], y[0]);
    }

    void insertion_sort(qk_obj_t *a, size_t n) const {
        for (size_t i = 1; i < n; i++) {
            qk_obj_t tmp[W];
            memcpy(tmp, a + i * W, sizeof(tmp));
            size_t j = i;
            while (j > 0 && before(tmp, a + (j - 1) * W)) {
                memcpy(a + j * W, a + (j - 1) * W, sizeof(tmp));
                j--;
            }
            memcpy(a + j * W, tmp, sizeof(tmp));
        }
    }

    // Merges src[lo..mid) and src[mid..hi) into dst[lo..hi); on ties the left run goes first.
    void merge(const qk_obj_t *src, qk_obj_t *dst, size_t lo, size_t mid, size_t hi) const {
        size_t i = lo, j = mid, k = lo;
        while (i < mid && j < hi) {
            if (before(src + j * W, src + i * W)) {
                memcpy(dst + k++ * W, src + j++ * W, W * sizeof(qk_obj_t));
            } else {
                memcpy(dst + k++ * W, src + i++ * W, W * sizeof(qk_obj_t));
            }
        }
        memcpy(dst + k * W, src + i * W, (mid - i) * W * sizeof(qk_obj_t));
        k += mid - i;
        memcpy(dst + k * W, src + j * W, (hi - j) * W * sizeof(qk_obj_t));
    }

    // Sorts n elements of a, using b (same size) as scratch; returns the array holding the result.
    qk_obj_t *sort(qk_obj_t *a, qk_obj_t *b, size_t n) const {
        for (size_t lo = 0; lo < n; lo += SORT_RUN) {
            insertion_sort(a + lo * W, n - lo < SORT_RUN ? n - lo : SORT_RUN);
        }
        for (size_t width = SORT_RUN; width < n; width *= 2) {
            for (size_t lo = 0; lo < n; lo += 2 * width) {
                size_t mid = lo + width < n ? lo + width : n;
                size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
                merge(a, b, lo, mid, hi);
            }
            qk_obj_t *t = a;
            a = b;
            b = t;
        }
        return a;
    }
};

} // namespace

void qk_obj_list_sort_impl(qk_obj_t self_in, qk_obj_t key, bool reverse) {
    qk_obj_list_t *self = (qk_obj_list_t *)QK_OBJ_TO_PTR(self_in);
    size_t n = self->len;
    if (n < 2) {
        return;
    }
    bool has_key = key != QK_OBJ_NULL && key != qk_const_none;
    if (!has_key) {
        // fast path: small integers only. Equal ones can't be told apart, so stability doesn't
        // matter, and their words order as their values do.
        size_t i = 0;
        while (i < n && qk_obj_is_small_int(self->items[i])) {
            i++;
        }
        if (i == n) {
            qk_int_t *words = (qk_int_t *)self->items;
            if (reverse) {
                std::sort(words, words + n, [](qk_int_t a, qk_int_t b) { return b < a; });
            } else {
                std::sort(words, words + n);
            }
            return;
        }
    }
    size_t w = has_key ? 2 : 1;
    // Both work arrays in one block, which the collector scans (it holds the only copies of keys).
    qk_obj_t *work = m_new(qk_obj_t, 2 * w * n);
    qk_obj_t *a = work, *b = work + w * n;
    qk_obj_t *sorted;
    if (has_key) {
        for (size_t i = 0; i < n && i < self->len; i++) {
            a[2 * i + 1] = self->items[i];
            a[2 * i] = qk_call_function_1(key, self->items[i]);
        }
    } else {
        memcpy(a, self->items, n * sizeof(qk_obj_t));
    }
    // The key function and the comparisons may run code that changes the list; the result is
    // stored only if the list still has its length.
    if (self->len != n) {
        m_free(work);
        return;
    }
    if (has_key) {
        sorted = sorter<2>{reverse}.sort(a, b, n);
    } else {
        sorted = sorter<1>{reverse}.sort(a, b, n);
    }
    if (self->len == n) {
        for (size_t i = 0; i < n; i++) {
            self->items[i] = sorted[i * w + (w - 1)];
        }
    }
    m_free(work);
}
