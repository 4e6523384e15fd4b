// The `random` module's Python functions: argument checks and errors over the generator in
// shared-module/random.
#include "shared-bindings/random/__init__.h"

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/random/__init__.h"

namespace {

// Any integer is accepted (truncated, not range-checked), and the call returns None whatever the
// seed.
qk_obj_t random_seed(qk_obj_t seed_in) {
    // Any integer seeds; only its low 32 bits count.
    shared_modules_random_seed((qk_uint_t)qk_obj_get_int_truncated(seed_in));
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

// getrandbits(k) accepts only 0 to 32 bits, because the result is built from one unsigned 32-bit
// value from the generator.
qk_obj_t random_getrandbits(qk_obj_t k_in) {
    qk_int_t k = qk_obj_get_int(k_in);
    if (k < 0 || k > 32) {
        qk_raise_ValueError(nullptr);
    }
    // k == 0 returns 0 without calling the generator, so it does not advance the generator's
    // state.
    if (k == 0) {
        return QK_OBJ_NEW_SMALL_INT(0);
    }
    return qk_obj_new_int_from_uint(shared_modules_random_getrandbits((uint8_t)k));
}
QK_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

// randrange(stop), randrange(start, stop), randrange(start, stop, step)
qk_obj_t random_randrange(size_t n_args, const qk_obj_t *args) {
    qk_int_t start = 0;
    qk_int_t stop;
    if (n_args == 1) {
        stop = qk_obj_get_int(args[0]);
    } else {
        start = qk_obj_get_int(args[0]);
        stop = qk_obj_get_int(args[1]);
    }
    // With one or two arguments the step is 1, so only start < stop is valid; randrange(5) and
    // randrange(3, 3) show the two cases, the second raising.
    if (n_args < 3) {
        if (start >= stop) {
            qk_raise_ValueError(QK_ERROR_TEXT("stop not reachable from start"));
        }
        // The second argument is the width stop - start, worked out in unsigned 32-bit arithmetic
        // so it cannot overflow a signed int; for example start -5, stop 10 gives 15. choice
        // passes its width, len, the same way.
        return qk_obj_new_int(shared_modules_random_randrange(start, (qk_int_t)((uint32_t)stop - (uint32_t)start), 1));
    }
    qk_int_t step = qk_obj_get_int(args[2]);
    if (step == 0) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q step cannot be zero"), QK_QSTR_randrange);
    }
    // In 64 bits: the span of two machine integers does not fit in one.
    int64_t span = (int64_t)stop - (int64_t)start;
    // Rounds span / step up in the step's direction. For example, 0, 10, 3 gives (10+2)/3 = 4
    // values (0, 3, 6, 9), and 10, 0, -3 gives (-10-3+1)/-3 = 4 values (10, 7, 4, 1).
    int64_t count = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
    // A step pointing away from stop, or an empty range, gives no values: 0, 10, -1 gives
    // (10-1+1)/-1 = -10, and start == stop gives 0.
    if (count <= 0) {
        qk_raise_ValueError(QK_ERROR_TEXT("invalid step"));
    }
    uint32_t index = yasmarang_randbelow((uint32_t)count);
    // The product is taken in long long because step * index can exceed a machine integer even
    // when the result does not.
    return qk_obj_new_int_from_ll((long long)start + (long long)step * index);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

qk_obj_t random_randint(qk_obj_t a_in, qk_obj_t b_in) {
    qk_int_t a = qk_obj_get_int(a_in);
    qk_int_t b = qk_obj_get_int(b_in);
    // randint includes both ends, so a == b is allowed; only a reversed pair raises, and the
    // ValueError carries no message.
    if (b < a) {
        qk_raise_ValueError(nullptr);
    }
    return qk_obj_new_int(shared_modules_random_randint(a, b));
}
QK_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

qk_obj_t random_choice(qk_obj_t seq) {
    // Works on any object that has a length and supports integer subscripting, not only lists.
    qk_int_t len = qk_obj_get_int(qk_obj_len(seq));
    if (len == 0) {
        qk_raise_IndexError(QK_ERROR_TEXT("empty sequence"));
    }
    qk_int_t index = shared_modules_random_randrange(0, len, 1);
    // Passing QK_OBJ_SENTINEL as the value makes this a load of seq[index].
    return qk_obj_subscr(seq, QK_OBJ_NEW_SMALL_INT(index), QK_OBJ_SENTINEL);
}
QK_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

qk_obj_t random_random(void) {
    return qk_obj_new_float(shared_modules_random_random());
}
QK_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

qk_obj_t random_uniform(qk_obj_t a_in, qk_obj_t b_in) {
    // Both bounds become floats and are passed through as given, so no order is checked here.
    return qk_obj_new_float(shared_modules_random_uniform(qk_obj_get_float(a_in), qk_obj_get_float(b_in)));
}
QK_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

const qk_rom_map_elem_t random_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_random)},
    {QK_ROM_QSTR(QK_QSTR_seed), QK_ROM_PTR(&random_seed_obj)},
    {QK_ROM_QSTR(QK_QSTR_getrandbits), QK_ROM_PTR(&random_getrandbits_obj)},
    {QK_ROM_QSTR(QK_QSTR_randrange), QK_ROM_PTR(&random_randrange_obj)},
    {QK_ROM_QSTR(QK_QSTR_randint), QK_ROM_PTR(&random_randint_obj)},
    {QK_ROM_QSTR(QK_QSTR_choice), QK_ROM_PTR(&random_choice_obj)},
    {QK_ROM_QSTR(QK_QSTR_random), QK_ROM_PTR(&random_random_obj)},
    {QK_ROM_QSTR(QK_QSTR_uniform), QK_ROM_PTR(&random_uniform_obj)},
};
QK_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(random_module, random_module_globals);
