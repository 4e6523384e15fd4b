// The consumers that the bytecode loop runs itself over a generator it steps in place: sum(g),
// any(g), all(g), list(g), tuple(g), sorted(g), min(g) and max(g).
#pragma once

#include "py/modbuiltins.h"
#include "py/mpz.h"
#include "py/objint.h"
#include "py/objlist.h"

// The running total of sum(). Integers add up in a machine word, then in one big integer grown in
// place, rather than in a new object per item; from the first item of another kind on, the total
// is an object (`total` not null) and items are added with "+".
typedef struct _qk_sum_acc_t {
    long long small;
    mpz_t big;
    bool in_big;
    qk_obj_t total;
} qk_sum_acc_t;

// sum()'s running total as an object, kept in the call's slot of the frame that called sum() while
// the generator runs. Never seen by Python code.
typedef struct _qk_obj_sum_acc_t {
    qk_obj_base_t base;
    qk_sum_acc_t acc;
} qk_obj_sum_acc_t;

extern const qk_obj_type_t qk_type_sum_acc;

// The state of tuple(g) and sorted(g), which collect the items in a list and convert or sort it at
// the end (as they do for any iterable), and of min(g) and max(g), which keep the best item so far.
typedef enum {
    QK_CONSUMER_TUPLE,
    QK_CONSUMER_SORTED,
    QK_CONSUMER_MIN,
    QK_CONSUMER_MAX,
} qk_consumer_kind_t;

typedef struct _qk_obj_consumer_t {
    qk_obj_base_t base;
    qk_consumer_kind_t kind;
    qk_obj_t value; // the list being collected, or the best item (null before the first)
} qk_obj_consumer_t;

extern const qk_obj_type_t qk_type_consumer;

// Whether the loop runs fun itself over a generator it can step in place.
static inline bool qk_consumer_is_fusable(qk_obj_t fun) {
    return fun == QK_OBJ_FROM_PTR(&qk_builtin_sum_obj) || fun == QK_OBJ_FROM_PTR(&qk_type_list) ||
        fun == QK_OBJ_FROM_PTR(&qk_builtin_any_obj) || fun == QK_OBJ_FROM_PTR(&qk_builtin_all_obj) ||
        fun == QK_OBJ_FROM_PTR(&qk_type_tuple) || fun == QK_OBJ_FROM_PTR(&qk_builtin_sorted_obj) ||
        fun == QK_OBJ_FROM_PTR(&qk_builtin_min_obj) || fun == QK_OBJ_FROM_PTR(&qk_builtin_max_obj);
}

// The consumer's state lives in the call's slot of the calling frame while the generator runs.
// qk_consumer_start makes it from the called function (sum's running total, a new list, the state
// above, or any and all themselves); qk_consumer_step takes one item and returns false once the result is known early
// (any, all), the result then being in *state; qk_consumer_result is the result when the generator
// has ended; qk_consumer_finish steps iter natively to the end instead (for a generator the loop
// cannot resume in place) and returns the result. All may raise, allocate or run Python code.
qk_obj_t qk_consumer_start(qk_obj_t fun);
bool qk_consumer_step(qk_obj_t *state, qk_obj_t item);
qk_obj_t qk_consumer_result(qk_obj_t state);
qk_obj_t qk_consumer_finish(qk_obj_t state, qk_obj_t iter);

// The commonest steps, which can neither raise, allocate nor run Python code, so that the loop takes
// them while the generator's frame stays the running one: a word-sized int added to sum()'s
// word-sized total, a float to a float total, an item appended to list()'s list with room left, a
// plainly false item for any() or a plainly true one for all() (the search goes on). False for
// anything else, which qk_consumer_step takes in the calling frame.
bool qk_consumer_take_quick(qk_obj_t state, qk_obj_t item);
