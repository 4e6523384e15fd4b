// Micro-benchmark of interned strings: finding built-in names (bisection of the main pool),
// interning new names into heap pools, and finding heap names again.
#include <stdio.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "py/qstr.h"

namespace {

constexpr size_t HEAP_SIZE = 512 * 1024;
alignas(16) uint8_t heap[HEAP_SIZE];

} // namespace

int main() {
    bench::start_vm(heap, HEAP_SIZE);

    // Built-in names: every static name, looked up by text.
    std::vector<std::string> statics;
    for (qstr q = 2; q < QK_QSTRnumber_of_static; q++) {
        statics.push_back(qstr_str(q));
    }
    const size_t rounds = 200;
    uintptr_t acc = 0;
    auto t0 = bench::clock_type::now();
    for (size_t r = 0; r < rounds; r++) {
        for (auto &s : statics) {
            acc += qstr_find_strn(s.data(), s.size());
        }
    }
    double find_static = bench::ns_since(t0, rounds * statics.size());

    // New names: interned into heap pools (20, 40, 80, ... entries), after a reset each round.
    const size_t n_new = 1000;
    std::vector<std::string> fresh;
    for (size_t i = 0; i < n_new; i++) {
        fresh.push_back("user_name_" + std::to_string(i));
    }
    const size_t intern_rounds = 20;
    double intern_ns = 0;
    for (size_t r = 0; r < intern_rounds; r++) {
        gc_deinit();
        bench::start_vm(heap, HEAP_SIZE);
        t0 = bench::clock_type::now();
        for (auto &s : fresh) {
            acc += qstr_from_strn(s.data(), s.size());
        }
        intern_ns += bench::ns_since(t0, n_new);
    }
    intern_ns /= intern_rounds;

    // Finding heap names (unsorted heap pools are scanned with the one-byte hash filter).
    t0 = bench::clock_type::now();
    for (size_t r = 0; r < 20; r++) {
        for (auto &s : fresh) {
            acc += qstr_find_strn(s.data(), s.size());
        }
    }
    double find_heap = bench::ns_since(t0, 20 * n_new);

    // A missing name: visits every pool.
    t0 = bench::clock_type::now();
    for (size_t r = 0; r < 100000; r++) {
        acc += qstr_find_strn("not_interned_anywhere", 21);
    }
    double find_missing = bench::ns_since(t0, 100000);

    bench::sink = acc;
    qstr_pool_info_t info;
    qstr_pool_info(&info);
    printf("%-52s %10s\n", "interning", "ns/op");
    printf("%-52s %10.1f\n", "find a built-in name (1565 names, 2 pools)", find_static);
    printf("%-52s %10.1f\n", "intern a new name (1000 names into heap pools)", intern_ns);
    printf("%-52s %10.1f\n", "find a heap name (1000 names, 6 heap pools)", find_heap);
    printf("%-52s %10.1f\n", "find a missing name", find_missing);
    printf("heap pools: %u, names: %u, text bytes: %u, total bytes: %u\n", (unsigned)info.n_pools,
           (unsigned)info.n_qstr, (unsigned)info.n_str_data_bytes, (unsigned)info.n_total_bytes);
    return 0;
}
