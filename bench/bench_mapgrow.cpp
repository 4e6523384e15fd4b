// Micro-benchmark of building hashed maps and sets from empty: the cost per inserted key at 10^4,
// 10^5 and 10^6 keys of three kinds (spaced small ints, short heap strings, pairs of small ints),
// measured in thread CPU time, best of several rounds. Growth (moving every key to a table far
// larger than the caches) and the random slot of each insertion are what change with the size.
#include <stdio.h>
#include <time.h>

#include <vector>

#include "bench/bench_support.h"
#include "py/map.h"
#include "py/objstr.h"
#include "py/objtuple.h"

namespace {

// Room for the largest size's keys and tables; the collector stays off (the keys live in a host
// vector it cannot see), and tables freed on growth go back to the heap directly.
constexpr size_t HEAP_SIZE = 400 * 1024 * 1024;
alignas(16) uint8_t heap[HEAP_SIZE];
constexpr size_t TOTAL = 1000000;

double thread_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

std::vector<qk_obj_t> make_keys(const char *kind, size_t n) {
    std::vector<qk_obj_t> keys;
    keys.reserve(n);
    for (size_t i = 0; i < n; i++) {
        if (kind[0] == 'i') {
            keys.push_back(QK_OBJ_NEW_SMALL_INT((qk_int_t)i * 7));
        } else if (kind[0] == 's') {
            char text[16];
            int len = snprintf(text, sizeof(text), "k%zu", i);
            keys.push_back(qk_obj_new_str(text, (size_t)len));
        } else {
            qk_obj_t items[2] = {QK_OBJ_NEW_SMALL_INT((qk_int_t)(i % 1000)),
                                 QK_OBJ_NEW_SMALL_INT((qk_int_t)(i / 1000))};
            keys.push_back(qk_obj_new_tuple(2, items));
        }
    }
    return keys;
}

// Nanoseconds per insertion: TOTAL insertions in all, as TOTAL / n containers built from empty.
double build(bool is_map, const std::vector<qk_obj_t> &keys) {
    size_t n = keys.size();
    double t0 = thread_ns();
    for (size_t rep = 0; rep < TOTAL / n; rep++) {
        if (is_map) {
            qk_map_t map;
            qk_map_init(&map, 0);
            for (qk_obj_t key : keys) {
                qk_map_lookup(&map, key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QK_OBJ_NEW_SMALL_INT(1);
            }
            bench::sink = bench::sink + map.used;
            qk_map_deinit(&map);
        } else {
            qk_set_t set;
            qk_set_init(&set, 0);
            for (qk_obj_t key : keys) {
                qk_set_lookup(&set, key, QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            }
            bench::sink = bench::sink + set.used;
            qk_set_clear(&set);
        }
    }
    return (thread_ns() - t0) / (double)TOTAL;
}

} // namespace

int main(int argc, char **argv) {
    bench::start_vm(heap, HEAP_SIZE);
    QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    // bench_mapgrow [ROUNDS [KINDS]]: KINDS a list of the kinds' initials (ist for all).
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    const char *kinds = argc > 2 ? argv[2] : "ist";
    const size_t sizes[] = {10000, 100000, 1000000};
    printf("%-6s %-8s %12s %12s %12s %10s\n", "kind", "table", "ns @1e4", "ns @1e5", "ns @1e6", "last/first");
    for (const char *kind : {"ints", "strings", "tuples"}) {
        if (strchr(kinds, kind[0]) == nullptr) {
            continue;
        }
        for (bool is_map : {true, false}) {
            double best[3];
            for (size_t s = 0; s < 3; s++) {
                std::vector<qk_obj_t> keys = make_keys(kind, sizes[s]);
                best[s] = 1e30;
                for (int r = 0; r < rounds; r++) {
                    double ns = build(is_map, keys);
                    best[s] = ns < best[s] ? ns : best[s];
                }
            }
            printf("%-6s %-8s %12.1f %12.1f %12.1f %10.2f\n", is_map ? "map" : "set", kind, best[0], best[1], best[2],
                   best[2] / best[0]);
        }
    }
    return 0;
}
