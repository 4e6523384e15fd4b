// Micro-benchmark of the sequence types' hot paths: list append, index and iteration, sorting,
// string concatenation, join, split and formatting. Prints nanoseconds per operation.
#include <stdio.h>

#include "bench/bench_support.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// 8 MiB is enough for the 200k-item list and the strings built below.
constexpr size_t HEAP_SIZE = 8 * 1024 * 1024;
alignas(16) uint8_t heap[HEAP_SIZE];

void report(const char *what, double ns) {
    printf("%-34s %8.1f ns/op\n", what, ns);
}

void bench_list() {
    constexpr size_t N = 200000;
    auto t0 = bench::clock_type::now();
    // Creating the list falls inside the timed span, and the list grows as items are appended.
    qk_obj_t l = qk_obj_new_list(0, nullptr);
    for (size_t i = 0; i < N; i++) {
        qk_obj_list_append(l, QK_OBJ_NEW_SMALL_INT(i));
    }
    report("list append", bench::ns_since(t0, N));

    // Each operation goes through the type's slot table rather than through a direct helper.
    const qk_obj_type_t *t = &qk_type_list;
    uintptr_t acc = 0;
    t0 = bench::clock_type::now();
    for (size_t i = 0; i < N; i++) {
        // Results are summed into acc, and then into the sink, so the lookups cannot be dropped.
        acc += (uintptr_t)QK_OBJ_TYPE_GET_SLOT(t, subscr)(l, QK_OBJ_NEW_SMALL_INT(i), QK_OBJ_SENTINEL);
    }
    report("list index (subscr slot)", bench::ns_since(t0, N));

    qk_obj_iter_buf_t buf;
    // The iterator lives in the buffer on the stack. iternext is fetched once, so the loop times
    // only the per-item calls, which stop at QK_OBJ_NULL.
    qk_obj_t it = QK_OBJ_TYPE_GET_SLOT(t, iter)(l, &buf);
    qk_iternext_fun_t next = ((qk_obj_polymorph_iter_t *)QK_OBJ_TO_PTR(it))->iternext;
    t0 = bench::clock_type::now();
    qk_obj_t item;
    while ((item = next(it)) != QK_OBJ_NULL) {
        acc += (uintptr_t)item;
    }
    report("list iteration", bench::ns_since(t0, N));
    bench::sink = acc;

    // sort of pseudo-random small ints
    unsigned seed = 1;
    // Overwrites the items in place through the raw list, so the length stays N. seed wraps modulo
    // 2^32 as unsigned, and (seed >> 8) & 0xFFFFF gives values from 0 to 1,048,575.
    qk_obj_list_t *lp = (qk_obj_list_t *)QK_OBJ_TO_PTR(l);
    for (size_t i = 0; i < N; i++) {
        seed = seed * 1103515245 + 12345;
        lp->items[i] = QK_OBJ_NEW_SMALL_INT((seed >> 8) & 0xFFFFF);
    }
    t0 = bench::clock_type::now();
    // The time divided by N gives the cost per item.
    qk_obj_list_sort_impl(l, qk_const_none, false);
    report("sort 200k ints (per item)", bench::ns_since(t0, N));
}

void bench_str() {
    constexpr size_t N = 20000;
    qk_obj_t piece = qk_obj_new_str("abc", 3);
    qk_obj_t s = QK_OBJ_NEW_QSTR(QK_QSTR_);
    const qk_obj_type_t *t = &qk_type_str;
    auto t0 = bench::clock_type::now();
    for (size_t i = 0; i < 2000; i++) {
        // 2000 additions of 3 characters grow s to the 6000 characters in the label, so each step
        // works on a longer string.
        s = QK_OBJ_TYPE_GET_SLOT(t, binary_op)(QK_BINARY_OP_ADD, s, piece);
    }
    report("str += 'abc' (to 6000 chars)", bench::ns_since(t0, 2000));

    qk_obj_t short_a = qk_obj_new_str("hello ", 6), short_b = qk_obj_new_str("world", 5);
    t0 = bench::clock_type::now();
    for (size_t i = 0; i < N; i++) {
        bench::sink = (uintptr_t)QK_OBJ_TYPE_GET_SLOT(t, binary_op)(QK_BINARY_OP_ADD, short_a, short_b);
    }
    report("short str + str", bench::ns_since(t0, N));

    qk_obj_t parts = qk_obj_new_list(0, nullptr);
    for (size_t i = 0; i < 1000; i++) {
        qk_obj_list_append(parts, piece);
    }
    qk_obj_t sep = qk_obj_new_str(",", 1);
    qk_obj_t joined = QK_OBJ_NULL;
    t0 = bench::clock_type::now();
    for (size_t i = 0; i < 200; i++) {
        // join through the method table
        qk_obj_t args[2] = {sep, parts};
        qk_map_elem_t *e =
            qk_map_lookup((qk_map_t *)&qk_str_locals_dict.map, QK_OBJ_NEW_QSTR(QK_QSTR_join), QK_MAP_LOOKUP);
        joined = QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(e->value), call)(e->value, 2, 0, args);
    }
    // 200 joins of 1000 pieces each, reported per piece.
    report("join 1000 pieces (per piece)", bench::ns_since(t0, 200 * 1000));

    t0 = bench::clock_type::now();
    for (size_t i = 0; i < 200; i++) {
        // Splitting the joined text on "," gives the 1000 pieces back.
        qk_obj_t args[2] = {joined, sep};
        qk_map_elem_t *e =
            qk_map_lookup((qk_map_t *)&qk_str_locals_dict.map, QK_OBJ_NEW_QSTR(QK_QSTR_split), QK_MAP_LOOKUP);
        bench::sink = (uintptr_t)QK_OBJ_TYPE_GET_SLOT(qk_obj_get_type(e->value), call)(e->value, 2, 0, args);
    }
    report("split into 1000 pieces (per piece)", bench::ns_since(t0, 200 * 1000));

    qk_obj_t fmt = qk_obj_new_str("%d: %s (%5.2f)", 14);
    qk_obj_t items[3] = {QK_OBJ_NEW_SMALL_INT(42), piece, qk_obj_new_float(3.25f)};
    // The tuple is packed once, outside the timed loop.
    qk_obj_t args = qk_obj_new_tuple(3, items);
    t0 = bench::clock_type::now();
    for (size_t i = 0; i < N; i++) {
        bench::sink = (uintptr_t)qk_str_modulo_format(fmt, args);
    }
    report("'%d: %s (%5.2f)' % args", bench::ns_since(t0, N));

    // The text holds multi-byte sequences, so 37 counts bytes, and character index 30 lies past
    // them.
    qk_obj_t text = qk_obj_new_str("h\xC3\xA9llo w\xC3\xB6rld, this is a longer text", 37);
    t0 = bench::clock_type::now();
    for (size_t i = 0; i < N; i++) {
        bench::sink = (uintptr_t)QK_OBJ_TYPE_GET_SLOT(t, subscr)(text, QK_OBJ_NEW_SMALL_INT(30), QK_OBJ_SENTINEL);
    }
    report("str[30] over UTF-8", bench::ns_since(t0, N));
}

} // namespace

int main() {
    // One heap serves both benches, and gc_deinit releases it at the end.
    bench::start_vm(heap, HEAP_SIZE);
    bench_list();
    bench_str();
    gc_deinit();
    return 0;
}
