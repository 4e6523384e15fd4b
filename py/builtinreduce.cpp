// The built-ins that consume an iterable: all, any, sum, min, max and sorted.
#include "py/builtinreduce.h"

#include <assert.h>

#include "py/argcheck.h"
#include "py/gckeep.h"
#include "py/modbuiltins.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// Stops at the first false item, leaving the rest of the iterable unread; an empty iterable gives
// True.
qk_obj_t builtin_all(qk_obj_t iterable) {
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t iter = qk_getiter(iterable, &iter_buf);
    qk_obj_t item;
    while ((item = qk_iternext(iter)) != QK_OBJ_NULL) {
        if (!qk_obj_is_true(item)) {
            return qk_const_false;
        }
    }
    return qk_const_true;
}

// Stops at the first true item, leaving the rest unread; an empty iterable gives False.
qk_obj_t builtin_any(qk_obj_t iterable) {
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t iter = qk_getiter(iterable, &iter_buf);
    qk_obj_t item;
    while ((item = qk_iternext(iter)) != QK_OBJ_NULL) {
        if (qk_obj_is_true(item)) {
            return qk_const_true;
        }
    }
    return qk_const_false;
}

// An int and nothing else: a subclass may add differently.
bool is_plain_int(qk_obj_t o) {
    return qk_obj_is_small_int(o) || qk_obj_get_type(o) == &qk_type_int;
}

// Adds a plain int to the running sum: in `small` while the sum fits a word (items that are int
// objects of a word's size, such as products of small integers, included), in `big` from then on.
void add_int(long long *small, mpz_t *big, bool *in_big, qk_obj_t item) {
    if (!*in_big) {
        long long v = 0;
        long long sum;
        // The word path is used only while the item fits a word and the addition does not
        // overflow; for example small = LLONG_MAX - 1 plus 5 overflows, so the sum so far is first
        // copied into big and item is added there below.
        if (qk_obj_int_as_word(item, &v) && !__builtin_add_overflow(*small, v, &sum)) {
            *small = sum;
            return;
        }
        // From here on in_big stays set and small is no longer read, so every later item is added
        // to big.
        mpz_set_from_ll(big, *small, true);
        *in_big = true;
    }
    // A small int is wrapped in a fixed mpz built over stack digits, so adding it to big needs no
    // heap object.
    if (qk_obj_is_small_int(item)) {
        mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
        mpz_t z;
        mpz_init_fixed_from_int(&z, dig, MPZ_NUM_DIG_FOR_INT, QK_OBJ_SMALL_INT_VALUE(item));
        mpz_add_inpl(big, big, &z);
    } else {
        mpz_add_inpl(big, big, &((qk_obj_int_t *)QK_OBJ_TO_PTR(item))->mpz);
        // Nothing else may refer to item (a product made for the sum), and growing the sum
        // allocates.
        qk_gc_keep(item);
    }
}

using sum_acc_t = qk_sum_acc_t;

// A plain-int start goes into the integer accumulator; any other start becomes total, and every
// item is then added with the + operator, as with a list start where each item is concatenated.
void sum_acc_init(sum_acc_t *acc, qk_obj_t start) {
    acc->small = 0;
    mpz_init_zero(&acc->big);
    acc->in_big = false;
    acc->total = QK_OBJ_NULL;
    if (is_plain_int(start)) {
        add_int(&acc->small, &acc->big, &acc->in_big, start);
    } else {
        acc->total = start;
    }
}

// The integer total as an object; the big one takes the digits over, so the running total must not
// be used afterwards.
qk_obj_t sum_acc_int(sum_acc_t *acc) {
    // The digits move into the new object and big is reset to zero, so the accumulator and the
    // object do not share them.
    if (acc->in_big) {
        qk_obj_int_t *o = qk_obj_int_new_mpz();
        o->mpz = acc->big; // the object takes over the digits
        mpz_init_zero(&acc->big);
        acc->in_big = false;
        acc->small = 0;
        qk_int_t v;
        // A total that went past a word and came back, such as LLONG_MAX followed by -LLONG_MAX,
        // yields 0 as a small int rather than an int object.
        return mpz_as_int_checked(&o->mpz, &v) && qk_small_int_fits(v) ? QK_OBJ_NEW_SMALL_INT(v) : QK_OBJ_FROM_PTR(o);
    }
    long long small = acc->small;
    // A word-sized sum becomes a small int only when it fits 32 bits and the small-int range;
    // otherwise it becomes an int object.
    return small >= INT32_MIN && small <= INT32_MAX && qk_small_int_fits((qk_int_t)small)
        ? QK_OBJ_NEW_SMALL_INT((qk_int_t)small)
        : qk_obj_new_int_from_ll(small);
}

void sum_acc_add(sum_acc_t *acc, qk_obj_t item) {
    // A null total means every item so far was a plain int; the first other item turns the integer
    // sum into an object, so sum([1, 2, 0.5]) gets 3 here and then 3 + 0.5 = 3.5 below.
    if (acc->total == QK_OBJ_NULL) {
        if (likely(is_plain_int(item))) {
            add_int(&acc->small, &acc->big, &acc->in_big, item);
            return;
        }
        acc->total = sum_acc_int(acc);
    }
    // Once total is set, every later item, ints included, is added with the + operator.
    acc->total = qk_binary_op(QK_BINARY_OP_ADD, acc->total, item);
}

qk_obj_t sum_acc_result(sum_acc_t *acc) {
    return acc->total == QK_OBJ_NULL ? sum_acc_int(acc) : acc->total;
}

// sum(iterable, start=0): start + item + item ...
qk_obj_t builtin_sum(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    static const qk_arg_t allowed[] = {
        {QK_QSTR_iterable, QK_ARG_OBJ | QK_ARG_REQUIRED, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_start, QK_ARG_OBJ, {.u_rom_obj = QK_ROM_INT(0)}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all(n_args, args, kw_args, QK_ARRAY_SIZE(allowed), allowed, vals);
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t iter = qk_getiter(vals[0].u_obj, &iter_buf);
    sum_acc_t acc;
    // start is the second positional or keyword argument, the int 0 when absent.
    sum_acc_init(&acc, vals[1].u_obj);
    qk_obj_t item;
    while ((item = qk_iternext(iter)) != QK_OBJ_NULL) {
        sum_acc_add(&acc, item);
    }
    return sum_acc_result(&acc);
}

// a < b as min and max ask it: small ints compare as their tagged words, anything else through "<".
inline bool less_than(qk_obj_t a, qk_obj_t b) {
    if (qk_obj_is_small_int(a) && qk_obj_is_small_int(b)) {
        return (qk_int_t)QK_OBJ_WORD(a) < (qk_int_t)QK_OBJ_WORD(b);
    }
    return qk_obj_is_true(qk_binary_op(QK_BINARY_OP_LESS, a, b));
}

// min and max: a later item replaces the best only when it compares strictly better, so the first
// of equal items wins. Both ask only "<" (max as best < item), like the list sort, so that whatever
// can be sorted has a minimum and a maximum.
qk_obj_t min_max(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args, bool want_max) {
    qk_map_elem_t *key_elem = nullptr;
    qk_map_elem_t *default_elem = nullptr;
    // Unknown keywords are searched for only when more keywords were given than the recognised
    // ones found; for example key and foo give used 2 against known 1, and the scan raises for
    // foo.
    if (kw_args->used != 0) {
        key_elem = qk_map_lookup(kw_args, QK_OBJ_NEW_QSTR(QK_QSTR_key), QK_MAP_LOOKUP);
        default_elem = qk_map_lookup(kw_args, QK_OBJ_NEW_QSTR(QK_QSTR_default), QK_MAP_LOOKUP);
        size_t known = (key_elem != nullptr) + (default_elem != nullptr);
        if (kw_args->used > known) {
            for (size_t i = 0; i < kw_args->alloc; i++) {
                qk_obj_t k = kw_args->table[i].key;
                if (qk_map_slot_is_filled(kw_args, i) && k != QK_OBJ_NEW_QSTR(QK_QSTR_key) &&
                    k != QK_OBJ_NEW_QSTR(QK_QSTR_default)) {
                    qk_raise_TypeError_varg(QK_ERROR_TEXT("unexpected keyword argument '%q'"), QK_OBJ_QSTR_VALUE(k));
                }
            }
        }
    }
    qk_obj_t key_fn = key_elem != nullptr ? key_elem->value : qk_const_none;
    // A TypeError without message is raised when default comes with more than one positional
    // argument.
    if (n_args > 1 && default_elem != nullptr) {
        // a default only makes sense for one iterable
        qk_raise_TypeError(nullptr);
    }

    qk_obj_t best = QK_OBJ_NULL;
    qk_obj_t best_key = QK_OBJ_NULL;
    qk_obj_iter_buf_t iter_buf;
    qk_obj_t iter = QK_OBJ_NULL;
    // The items of one tuple or list are read in place (a list by index with its length read
    // again each step, as its iterator does, since a key or __lt__ may change it); anything else
    // is iterated. The arguments themselves are such an array.
    const qk_obj_t *items = args;
    size_t n_items = n_args;
    qk_obj_list_t *list = nullptr;
    // Only a single positional argument is taken as the iterable; with two or more, the arguments
    // themselves are the items.
    if (n_args == 1) {
        if (qk_obj_is_tuple_exact(args[0])) {
            qk_obj_tuple_t *tuple = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(args[0]);
            items = tuple->items;
            n_items = tuple->len;
        } else if (qk_obj_is_exact_type(args[0], &qk_type_list)) {
            list = (qk_obj_list_t *)QK_OBJ_TO_PTR(args[0]);
        } else {
            iter = qk_getiter(args[0], &iter_buf);
        }
    }
    for (size_t i = 0;; i++) {
        qk_obj_t item;
        if (iter != QK_OBJ_NULL) {
            item = qk_iternext(iter);
            if (item == QK_OBJ_NULL) {
                break;
            }
        } else if (list != nullptr) {
            if (i >= list->len) {
                break;
            }
            item = list->items[i];
        } else {
            if (i == n_items) {
                break;
            }
            item = items[i];
        }
        // The key function runs once per item, and best_key keeps the best item's key so it is
        // never computed again.
        qk_obj_t k = key_fn == qk_const_none ? item : qk_call_function_1(key_fn, item);
        // For max([1, 3, 3]) the second 3 does not replace the first, because 3 < 3 is false, so
        // the first equal item is returned.
        if (best == QK_OBJ_NULL || (want_max ? less_than(best_key, k) : less_than(k, best_key))) {
            best = item;
            best_key = k;
        }
    }
    // With no items the default is returned when given, even when a key was given too; otherwise
    // ValueError.
    if (best == QK_OBJ_NULL) {
        if (default_elem != nullptr) {
            return default_elem->value;
        }
        qk_raise_ValueError(QK_ERROR_TEXT("arg is an empty sequence"));
    }
    return best;
}

qk_obj_t builtin_min(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    return min_max(n_args, args, kw_args, false);
}

qk_obj_t builtin_max(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    return min_max(n_args, args, kw_args, true);
}

// sorted(iterable, *, key=None, reverse=False): a new list, sorted stably.
qk_obj_t builtin_sorted(size_t n_args, const qk_obj_t *args, qk_map_t *kw_args) {
    // The signature admits any number of positionals, so a second one, meant as key or reverse, is
    // rejected here.
    if (n_args > 1) {
        qk_raise_TypeError(QK_ERROR_TEXT("must use keyword argument for key function"));
    }
    static const qk_arg_t allowed[] = {
        {QK_QSTR_key, QK_ARG_OBJ | QK_ARG_KW_ONLY, {.u_rom_obj = QK_ROM_NONE}},
        {QK_QSTR_reverse, QK_ARG_BOOL | QK_ARG_KW_ONLY, {.u_bool = false}},
    };
    qk_arg_val_t vals[QK_ARRAY_SIZE(allowed)];
    qk_arg_parse_all(0, nullptr, kw_args, QK_ARRAY_SIZE(allowed), allowed, vals);
    qk_obj_t list = qk_obj_list_from_iterable(args[0]);
    // The list built from the iterable is sorted with the key and reverse given as keywords.
    qk_obj_list_sort_impl(list, vals[0].u_obj, vals[1].u_bool);
    return list;
}

} // namespace

QK_DEFINE_CONST_FUN_OBJ_1(qk_builtin_all_obj, builtin_all);
QK_DEFINE_CONST_FUN_OBJ_1(qk_builtin_any_obj, builtin_any);
// sum takes one or two positionals plus keywords; min, max and sorted take one or more with
// keywords.
const qk_obj_fun_builtin_var_t qk_builtin_sum_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(1, 2, true), {.kw = builtin_sum}};
const qk_obj_fun_builtin_var_t qk_builtin_min_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(1, QK_OBJ_FUN_ARGS_MAX, true), {.kw = builtin_min}};
const qk_obj_fun_builtin_var_t qk_builtin_max_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(1, QK_OBJ_FUN_ARGS_MAX, true), {.kw = builtin_max}};
const qk_obj_fun_builtin_var_t qk_builtin_sorted_obj = {
    {&qk_type_fun_builtin_var}, QK_OBJ_FUN_MAKE_SIG(1, QK_OBJ_FUN_ARGS_MAX, true), {.kw = builtin_sorted}};

QK_DEFINE_CONST_OBJ_TYPE(qk_type_sum_acc, QK_QSTR_sum, 0);
QK_DEFINE_CONST_OBJ_TYPE(qk_type_consumer, QK_QSTR_generator, 0);

namespace {

// A consumer pairs its kind with a value: the list being collected for tuple and sorted, or the
// best item so far for min and max, which starts null.
qk_obj_t new_consumer(qk_consumer_kind_t kind, qk_obj_t value) {
    qk_obj_consumer_t *o = qk_obj_malloc(qk_obj_consumer_t, &qk_type_consumer);
    o->kind = kind;
    o->value = value;
    return QK_OBJ_FROM_PTR(o);
}

} // namespace

// The start state is chosen by the identity of fun: sum gets an accumulator from 0, list a plain
// list, tuple and sorted a collecting consumer, min and max an empty consumer; any other fun, such
// as any and all, is returned as its own state.
qk_obj_t qk_consumer_start(qk_obj_t fun) {
    if (fun == QK_OBJ_FROM_PTR(&qk_builtin_sum_obj)) {
        qk_obj_sum_acc_t *o = qk_obj_malloc(qk_obj_sum_acc_t, &qk_type_sum_acc);
        sum_acc_init(&o->acc, QK_OBJ_NEW_SMALL_INT(0));
        return QK_OBJ_FROM_PTR(o);
    }
    if (fun == QK_OBJ_FROM_PTR(&qk_type_list)) {
        return qk_obj_new_list(0, nullptr);
    }
    if (fun == QK_OBJ_FROM_PTR(&qk_type_tuple)) {
        return new_consumer(QK_CONSUMER_TUPLE, qk_obj_new_list(0, nullptr));
    }
    if (fun == QK_OBJ_FROM_PTR(&qk_builtin_sorted_obj)) {
        return new_consumer(QK_CONSUMER_SORTED, qk_obj_new_list(0, nullptr));
    }
    if (fun == QK_OBJ_FROM_PTR(&qk_builtin_min_obj)) {
        return new_consumer(QK_CONSUMER_MIN, QK_OBJ_NULL);
    }
    if (fun == QK_OBJ_FROM_PTR(&qk_builtin_max_obj)) {
        return new_consumer(QK_CONSUMER_MAX, QK_OBJ_NULL);
    }
    return fun;
}

// Returns false once the result is decided, after storing it in *state: True for any at its first
// true item, False for all at its first false one.
bool qk_consumer_step(qk_obj_t *state, qk_obj_t item) {
    qk_obj_t st = *state;
    if (st == QK_OBJ_FROM_PTR(&qk_builtin_any_obj)) {
        if (qk_obj_is_true(item)) {
            *state = qk_const_true;
            return false;
        }
        return true;
    }
    if (st == QK_OBJ_FROM_PTR(&qk_builtin_all_obj)) {
        if (!qk_obj_is_true(item)) {
            *state = qk_const_false;
            return false;
        }
        return true;
    }
    // Every state other than any and all is a heap object, dispatched on its type.
    const qk_obj_type_t *type = ((qk_obj_base_t *)QK_OBJ_TO_PTR(st))->type;
    if (type == &qk_type_list) {
        qk_obj_list_append(st, item);
    } else if (type == &qk_type_consumer) {
        qk_obj_consumer_t *c = (qk_obj_consumer_t *)QK_OBJ_TO_PTR(st);
        if (c->kind == QK_CONSUMER_MIN || c->kind == QK_CONSUMER_MAX) {
            // the first of equal items stays, as min_max keeps it
            if (c->value == QK_OBJ_NULL ||
                (c->kind == QK_CONSUMER_MAX ? less_than(c->value, item) : less_than(item, c->value))) {
                c->value = item;
            }
        } else {
            // Tuple and sorted consumers collect every item into their list.
            qk_obj_list_append(c->value, item);
        }
    } else {
        // Whatever state is left must be the sum accumulator.
        assert(type == &qk_type_sum_acc);
        sum_acc_add(&((qk_obj_sum_acc_t *)QK_OBJ_TO_PTR(st))->acc, item);
    }
    return true;
}

// A state that is still the any or all function met no deciding item, so any gives False and all
// gives True.
qk_obj_t qk_consumer_result(qk_obj_t state) {
    if (state == QK_OBJ_FROM_PTR(&qk_builtin_any_obj)) {
        return qk_const_false;
    }
    if (state == QK_OBJ_FROM_PTR(&qk_builtin_all_obj)) {
        return qk_const_true;
    }
    const qk_obj_type_t *type = ((qk_obj_base_t *)QK_OBJ_TO_PTR(state))->type;
    if (type == &qk_type_list) {
        return state;
    }
    if (type == &qk_type_consumer) {
        qk_obj_consumer_t *c = (qk_obj_consumer_t *)QK_OBJ_TO_PTR(state);
        switch (c->kind) {
            case QK_CONSUMER_TUPLE: {
                qk_obj_list_t *list = (qk_obj_list_t *)QK_OBJ_TO_PTR(c->value);
                // The collected items become the tuple.
                return qk_obj_new_tuple(list->len, list->items);
            }
            case QK_CONSUMER_SORTED:
                // The collected list is sorted in place with no key and not reversed, and is
                // itself the result.
                qk_obj_list_sort_impl(c->value, qk_const_none, false);
                return c->value;
            default:
                // Min or max with no items raises as min_max does without a default.
                if (c->value == QK_OBJ_NULL) {
                    qk_raise_ValueError(QK_ERROR_TEXT("arg is an empty sequence"));
                }
                return c->value;
        }
    }
    assert(type == &qk_type_sum_acc);
    return sum_acc_result(&((qk_obj_sum_acc_t *)QK_OBJ_TO_PTR(state))->acc);
}

// When a step decides the result, that state (True or False) is returned at once and the rest of
// iter is left unread; otherwise the full result is computed once iter is exhausted.
qk_obj_t qk_consumer_finish(qk_obj_t state, qk_obj_t iter) {
    qk_obj_t item;
    while ((item = qk_iternext(iter)) != QK_OBJ_NULL) {
        if (!qk_consumer_step(&state, item)) {
            return state;
        }
    }
    return qk_consumer_result(state);
}

// True means the item was fully taken in here; false leaves the state untouched, so the item still
// needs the full step.
bool qk_consumer_take_quick(qk_obj_t state, qk_obj_t item) {
    const qk_obj_type_t *type = ((const qk_obj_base_t *)QK_OBJ_TO_PTR(state))->type;
    if (type == &qk_type_sum_acc) {
        qk_sum_acc_t *acc = &((qk_obj_sum_acc_t *)QK_OBJ_TO_PTR(state))->acc;
        if (acc->total == QK_OBJ_NULL) {
            long long v;
            long long sum;
            // Only a plain int that fits a word, added to a sum not yet in big without overflow,
            // is taken; any other case falls back to the full step, which may move the sum into
            // big.
            if (acc->in_big || !(qk_obj_is_small_int(item) || qk_obj_get_type(item) == &qk_type_int) ||
                !qk_obj_int_as_word(item, &v) || __builtin_add_overflow(acc->small, v, &sum)) {
                return false;
            }
            acc->small = sum;
            return true;
        }
        // Two floats are added directly, for example total 1.5 and item 2.0 give 3.5; any mix of
        // types goes through the full step.
        if (qk_obj_is_float(acc->total) && qk_obj_is_float(item)) {
            acc->total = qk_obj_new_float(qk_obj_float_get(acc->total) + qk_obj_float_get(item));
            return true;
        }
        return false;
    }
    if (type == &qk_type_consumer) {
        qk_obj_consumer_t *c = (qk_obj_consumer_t *)QK_OBJ_TO_PTR(state);
        if (c->kind == QK_CONSUMER_MIN || c->kind == QK_CONSUMER_MAX) {
            // small ints compare as their tagged words
            if (!qk_obj_is_small_int(item) || !(c->value == QK_OBJ_NULL || qk_obj_is_small_int(c->value))) {
                return false;
            }
            if (c->value == QK_OBJ_NULL || (c->kind == QK_CONSUMER_MAX ? (qk_int_t)QK_OBJ_WORD(c->value) < (qk_int_t)QK_OBJ_WORD(item)
                                                                      : (qk_int_t)QK_OBJ_WORD(item) < (qk_int_t)QK_OBJ_WORD(c->value))) {
                c->value = item;
            }
            return true;
        }
        // Tuple and sorted consumers fall through to append to the list they collect.
        state = c->value; // the list being collected
        type = &qk_type_list;
    }
    if (type == &qk_type_list) {
        qk_obj_list_t *list = (qk_obj_list_t *)QK_OBJ_TO_PTR(state);
        // An item is stored only into spare capacity; a full list returns false so that the full
        // step's append can grow it.
        if (list->len < list->alloc) {
            list->items[list->len++] = item;
            return true;
        }
        return false;
    }
    if (state == QK_OBJ_FROM_PTR(&qk_builtin_any_obj)) {
        // For any, an item that is False, None or small 0 cannot decide the result, so it is
        // taken; anything else goes to the full step to be tested for truth. For all, True or a
        // nonzero small int likewise cannot decide it.
        return item == qk_const_false || item == qk_const_none || item == QK_OBJ_NEW_SMALL_INT(0);
    }
    // all()
    return item == qk_const_true || (qk_obj_is_small_int(item) && item != QK_OBJ_NEW_SMALL_INT(0));
}
