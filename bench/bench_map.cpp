// Micro-benchmark of map lookups: interned-name keys in hashed maps and read-only tables, with the
// lookup cache hitting and with it cleared before every lookup, and small-int keys in a dict.
#include <stdio.h>

#include <vector>

#include "bench/bench_support.h"
#include "py/map.h"

namespace {

constexpr size_t HEAP_SIZE = 256 * 1024;
alignas(16) uint8_t heap[HEAP_SIZE];
constexpr size_t OPS = 2000000;

void clear_cache() {
    memset(QK_STATE_VM(map_lookup_cache), 0, sizeof(QK_STATE_VM(map_lookup_cache)));
}

// Looks up the keys in turn OPS times; with `cold` the cache entry is spoilt before each lookup.
double run(qk_map_t *map, const std::vector<qk_obj_t> &keys, bool cold) {
    size_t n = keys.size();
    uintptr_t acc = 0;
    size_t j = 0;
    auto t0 = bench::clock_type::now();
    for (size_t i = 0; i < OPS; i++) {
        qk_obj_t key = keys[j];
        j = j + 1 == n ? 0 : j + 1;
        if (cold) {
            // A stale entry: the lookup pays the one failed comparison, then searches.
            QK_STATE_VM(map_lookup_cache)[qk_map_cache_index(key)] = 0xFF;
        }
        acc += (uintptr_t)qk_map_lookup(map, key, QK_MAP_LOOKUP)->value;
    }
    double ns = bench::ns_since(t0, OPS);
    bench::sink = acc;
    return ns;
}

} // namespace

int main() {
    bench::start_vm(heap, HEAP_SIZE);

    // 64 interned names, as in a module's globals.
    std::vector<qk_obj_t> names;
    for (qstr q = QK_QSTRnumber_of_first_pool; names.size() < 64; q += 7) {
        names.push_back(QK_OBJ_NEW_QSTR(q));
    }
    qk_map_t hashed;
    qk_map_init(&hashed, 0);
    for (size_t i = 0; i < names.size(); i++) {
        qk_map_lookup(&hashed, names[i], QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QK_OBJ_NEW_SMALL_INT(i);
    }

    // A read-only ordered table of 100 names, as a type's method table.
    std::vector<qk_map_elem_t> table;
    for (qstr q = QK_QSTRnumber_of_first_pool + 500; table.size() < 100; q += 3) {
        table.push_back({QK_OBJ_NEW_QSTR(q), QK_OBJ_NEW_SMALL_INT(table.size())});
    }
    qk_map_t fixed;
    qk_map_init_fixed_table(&fixed, table.size(), (const qk_obj_t *)table.data());
    std::vector<qk_obj_t> table_keys;
    for (auto &e : table) {
        table_keys.push_back(e.key);
    }
    std::vector<qk_obj_t> last_key = {table.back().key};

    // Small-int keys in a hashed map.
    qk_map_t ints;
    qk_map_init(&ints, 0);
    std::vector<qk_obj_t> int_keys;
    for (int i = 0; i < 500; i++) {
        int_keys.push_back(QK_OBJ_NEW_SMALL_INT(i * 37));
        qk_map_lookup(&ints, int_keys.back(), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = QK_OBJ_NEW_SMALL_INT(i);
    }

    struct {
        const char *name;
        qk_map_t *map;
        const std::vector<qk_obj_t> *keys;
    } cases[] = {
        {"hashed map, 64 qstr keys, same key", &hashed, nullptr},
        {"hashed map, 64 qstr keys, cycling", &hashed, &names},
        {"fixed table, 100 entries, last key", &fixed, &last_key},
        {"fixed table, 100 entries, cycling", &fixed, &table_keys},
        {"hashed map, 500 small-int keys, cycling", &ints, &int_keys},
    };
    std::vector<qk_obj_t> same_key = {names[17]};
    cases[0].keys = &same_key;

    printf("%-44s %12s %12s\n", "map lookup", "cache ns/op", "cold ns/op");
    for (auto &c : cases) {
        clear_cache();
        double warm = run(c.map, *c.keys, false);
        double cold = run(c.map, *c.keys, true);
        printf("%-44s %12.1f %12.1f\n", c.name, warm, cold);
    }
    return 0;
}
