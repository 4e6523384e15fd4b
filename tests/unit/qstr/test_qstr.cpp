// Interned strings: the read-only pools, the hash, interning into heap pools, pool growth, chunks,
// collections and reset.
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/qkstate.h"
#include "py/qstr.h"
#include "tests/unit/obj/obj_test_util.h"

using namespace heap_test;
using namespace obj_test;

namespace {

using Qstr = HeapTest<32 * 1024>;

// The hash as the interned-string pools define it, restated for the tests a byte at a time: each
// group of four bytes forms a little-endian word that is mixed into the running value, the last one
// to three bytes a final partial word; then the length and the avalanche of a well-known 32-bit
// finaliser; 0 becomes 1.
uint32_t reference_hash(const std::string &s) {
    auto rotl = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    auto mix = [&](uint32_t k) { return rotl(k * 0xCC9E2D51u, 15) * 0x1B873593u; };
    uint32_t h = 0x9747B28Cu, word = 0;
    size_t i = 0;
    for (unsigned char c : s) {
        word |= (uint32_t)c << (8 * (i % 4));
        if (++i % 4 == 0) {
            h = rotl(h ^ mix(word), 13) * 5 + 0xE6546B64u;
            word = 0;
        }
    }
    if (i % 4 != 0) {
        h ^= mix(word);
    }
    h ^= (uint32_t)s.size();
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h == 0 ? 1 : h;
}

std::string text(qstr q) {
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    return std::string((const char *)data, len);
}

// Names that no pool holds: "zz" + a number.
std::string fresh(int i) {
    return "zz_fresh_" + std::to_string(i);
}

TEST_F(Qstr, FixedIdsAndReservedEntries) {
    struct {
        qstr q;
        const char *text;
        size_t id;
    } cases[] = {
        {QK_QSTR_, "", 1},
        {QK_QSTR___dir__, "__dir__", 2},
        {QK_QSTR___getitem__, "__getitem__", 15},
        {QK_QSTR___init__, "__init__", 17},
        {QK_QSTR___next__, "__next__", 25},
        {QK_QSTR__lt_module_gt_, "<module>", QK_QSTR__lt_module_gt_},
        {QK_QSTR_utf_dash_8, "utf-8", QK_QSTR_utf_dash_8},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.q, c.id);
        EXPECT_EQ(text(c.q), c.text);
        EXPECT_STREQ(qstr_str(c.q), c.text);
        EXPECT_EQ(qstr_len(c.q), strlen(c.text));
        EXPECT_EQ(qstr_find_strn(c.text, strlen(c.text)), c.q) << c.text;
    }
}

TEST_F(Qstr, OperatorMethodNamesFitOneByte) {
    const qstr names[] = {QK_QSTR___add__,    QK_QSTR___radd__,  QK_QSTR___rpow__,    QK_QSTR___iadd__,
                          QK_QSTR___isub__,   QK_QSTR___lt__,    QK_QSTR___ne__,      QK_QSTR___contains__,
                          QK_QSTR___divmod__, QK_QSTR___pos__,   QK_QSTR___neg__,     QK_QSTR___invert__,
                          QK_QSTR___bool__,   QK_QSTR___len__,   QK_QSTR___hash__,    QK_QSTR___abs__,
                          QK_QSTR___int__,    QK_QSTR___float__, QK_QSTR___complex__, QK_QSTR___matmul__,
                          QK_QSTR___rmatmul__};
    for (qstr q : names) {
        EXPECT_LT(q, 217u) << qstr_str(q);
    }
}

TEST_F(Qstr, ReadOnlyPoolsAreConsistent) {
    EXPECT_EQ(qk_qstr_first_pool.len, 217u);
    EXPECT_EQ(qk_qstr_first_pool.is_sorted, 0u);
    EXPECT_EQ(qk_qstr_const_pool.prev, &qk_qstr_first_pool);
    EXPECT_EQ(qk_qstr_const_pool.total_prev_len, 217u);
    EXPECT_EQ(qk_qstr_const_pool.len, 1350u);
    EXPECT_EQ(qk_qstr_const_pool.is_sorted, 1u);
    EXPECT_EQ(qk_qstr_const_pool.alloc, 10u);
    std::set<std::string> seen;
    for (qstr q = 1; q < QK_QSTRnumber_of_static; q++) {
        std::string t = text(q);
        EXPECT_TRUE(seen.insert(t).second) << "duplicate " << t;
        EXPECT_EQ(qstr_hash(q), reference_hash(t)) << t;
        EXPECT_EQ(qstr_find_strn(t.data(), t.size()), q) << t;
        if (q > 217) {
            EXPECT_LT(text(q - 1), t) << "main pool is sorted";
        }
    }
}

TEST_F(Qstr, HashFunction) {
    struct {
        const char *text;
        size_t hash;
    } cases[] = {
        {"", 3954623016u},
        {"a", 2141232806u},
        // Published test values of the word-at-a-time function with this seed (tails of 0, 1, 3).
        {"test", 0x704B81DCu},
        {"Hello, world!", 0x24884CBAu},
        {"The quick brown fox jumps over the lazy dog", 0x2FA826CDu},
        // Its value before the last step is 0, which the avalanche keeps: given hash 1, as 0 means
        // "not computed".
        {"g8gq64r2", 1u},
    };
    for (auto &c : cases) {
        EXPECT_EQ(qstr_compute_hash((const uint8_t *)c.text, strlen(c.text)), c.hash) << c.text;
    }
    // Every length and tail, bytes above 0x7F (read unsigned), texts at any alignment.
    std::string buf;
    for (int i = 0; i < 80; i++) {
        buf += (char)(0x80 + i * 37 % 128);
    }
    for (size_t start = 0; start < 4; start++) {
        for (size_t len = 0; len + start <= 40; len++) {
            std::string t = buf.substr(start, len);
            ASSERT_EQ(qstr_compute_hash((const uint8_t *)buf.data() + start, len), reference_hash(t))
                << start << " " << len;
        }
    }
    // The full word is used: texts differing in one character differ in many bits, high and low.
    std::set<uint32_t> low_bytes, high_bytes;
    for (int i = 0; i < 1000; i++) {
        std::string s = "k" + std::to_string(i);
        size_t h = qstr_compute_hash((const uint8_t *)s.data(), s.size());
        low_bytes.insert(h & 0xFF);
        high_bytes.insert(h >> 24);
    }
    EXPECT_GT(low_bytes.size(), 240u);
    EXPECT_GT(high_bytes.size(), 240u);
}

TEST_F(Qstr, EmptyAndStaticNamesUseNoHeap) {
    gc_info_t before, after;
    gc_info(&before);
    EXPECT_EQ(qstr_from_strn("", 0), QK_QSTR_);
    EXPECT_EQ(qstr_from_str("__init__"), QK_QSTR___init__);
    EXPECT_EQ(qstr_from_str("zip"), QK_QSTR_zip);
    gc_info(&after);
    EXPECT_EQ(after.used, before.used);
    EXPECT_EQ(QK_STATE_VM(last_pool), &qk_qstr_const_pool);
    EXPECT_EQ(QK_STATE_VM(qstr_last_chunk), nullptr);
}

TEST_F(Qstr, HeapIdsContinueThroughGrowingPools) {
    std::vector<qstr> ids;
    for (int i = 0; i < 20; i++) {
        ids.push_back(qstr_from_str(fresh(i).c_str()));
        EXPECT_EQ(ids.back(), 1567u + i);
    }
    const qstr_pool_t *first_heap = QK_STATE_VM(last_pool);
    EXPECT_EQ(first_heap->alloc, 20u);
    EXPECT_EQ(first_heap->len, 20u);
    EXPECT_EQ(first_heap->total_prev_len, 1567u);
    EXPECT_EQ(first_heap->prev, &qk_qstr_const_pool);

    // The 21st name opens a pool of 40, with no gap in the ids.
    ids.push_back(qstr_from_str(fresh(20).c_str()));
    EXPECT_EQ(ids.back(), 1587u);
    const qstr_pool_t *second_heap = QK_STATE_VM(last_pool);
    EXPECT_EQ(second_heap->alloc, 40u);
    EXPECT_EQ(second_heap->len, 1u);
    EXPECT_EQ(second_heap->total_prev_len, 1587u);
    EXPECT_EQ(second_heap->prev, first_heap);
    EXPECT_EQ(second_heap->is_sorted, 0u);
    // The pool is one block: header plus 9 bytes per entry (text pointer, hash word, length).
    EXPECT_EQ(gc_nbytes(second_heap), QK_ALIGN_UP(sizeof(qstr_pool_t) + 40 * 9, BYTES_PER_BLOCK));

    for (int i = 0; i < 21; i++) {
        std::string t = fresh(i);
        EXPECT_EQ(qstr_find_strn(t.data(), t.size()), ids[i]);
        EXPECT_EQ(qstr_from_str(t.c_str()), ids[i]) << "interning again returns the same id";
        EXPECT_EQ(text(ids[i]), t);
        EXPECT_EQ(qstr_hash(ids[i]), reference_hash(t));
    }
}

TEST_F(Qstr, ResetForgetsHeapNames) {
    qstr a = qstr_from_str("zz_before_reset");
    EXPECT_EQ(a, 1567u);
    qstr_reset();
    EXPECT_EQ(qstr_find_strn("zz_before_reset", 15), QK_QSTRnull);
    EXPECT_EQ(QK_STATE_VM(last_pool), &qk_qstr_const_pool);
    EXPECT_EQ(QK_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(qstr_from_str("zz_other"), 1567u);
    EXPECT_EQ(qstr_find_strn("zz_before_reset", 15), QK_QSTRnull);
}

// The table of recently used ids answers for the id it holds only: ids that share an entry (equal
// modulo its size) each get their own text, and after a reset an id handed out again for another
// text reads that text and its hash, not the one remembered from before.
TEST_F(Qstr, RecentIdsTableFollowsPoolsAndResets) {
    std::vector<qstr> ids;
    for (int i = 0; i < QSTR_RECENT_SIZE + 3; i++) {
        ids.push_back(qstr_from_str(fresh(i).c_str()));
    }
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < QSTR_RECENT_SIZE + 3; i++) {
            EXPECT_EQ(text(ids[i]), fresh(i)) << round;
            EXPECT_EQ(qstr_hash(ids[i]), reference_hash(fresh(i))) << round;
            EXPECT_EQ(qstr_len(ids[i]), fresh(i).size());
        }
    }
    // Ids a whole table apart, read in turn: each evicts the other.
    qstr a = ids[0], b = ids[QSTR_RECENT_SIZE];
    ASSERT_EQ(a % QSTR_RECENT_SIZE, b % QSTR_RECENT_SIZE);
    auto fast_text = [](qstr q) {
        size_t len = 0;
        const uint8_t *data = qstr_data_fast(q, &len);
        return std::string((const char *)data, len);
    };
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(fast_text(a), fresh(0));
        EXPECT_EQ(qstr_hash_fast(b), reference_hash(fresh(QSTR_RECENT_SIZE)));
        EXPECT_EQ(fast_text(b), fresh(QSTR_RECENT_SIZE));
    }
    // Read-only ids go through the table too.
    EXPECT_EQ(text(QK_QSTR___init__), "__init__");
    EXPECT_EQ(qstr_hash_fast(QK_QSTR___init__), reference_hash("__init__"));
    EXPECT_EQ(fast_text(a), fresh(0)); // remembered when the pools are reset
    qstr_reset();
    qstr again = qstr_from_str("zz_after_reset");
    ASSERT_EQ(again, ids[0]);
    EXPECT_EQ(text(again), "zz_after_reset");
    EXPECT_EQ(qstr_hash(again), reference_hash("zz_after_reset"));
}

TEST_F(Qstr, LengthLimit) {
    std::string n255(255, 'x');
    std::string n256(256, 'y');
    qstr q = qstr_from_strn(n255.data(), n255.size());
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(text(q), n255);
    const qstr_pool_t *pool = QK_STATE_VM(last_pool);
    size_t len_before = pool->len;
    EXPECT_EQ(raised([&] { qstr_from_strn(n256.data(), n256.size()); }), "RuntimeError: name too long");
    EXPECT_EQ(QK_STATE_VM(last_pool), pool);
    EXPECT_EQ(pool->len, len_before);
    EXPECT_EQ(qstr_find_strn(n256.data(), n256.size()), QK_QSTRnull);
}

TEST_F(Qstr, NamesWithTheSameHash) {
    // Two names of one length whose hashes collide in all 32 bits: the hash filters candidates,
    // the bytes decide.
    const std::string same[] = {"zz_kucqe", "zz_zbhnx"};
    ASSERT_EQ(reference_hash(same[0]), reference_hash(same[1]));
    std::vector<qstr> ids;
    for (auto &s : same) {
        ids.push_back(qstr_from_str(s.c_str()));
    }
    EXPECT_NE(ids[0], ids[1]);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(qstr_find_strn(same[i].data(), same[i].size()), ids[i]) << same[i];
        EXPECT_EQ(qstr_hash(ids[i]), reference_hash(same[i]));
        EXPECT_EQ(text(ids[i]), same[i]);
    }
}

TEST_F(Qstr, ShortNamesShareAChunk) {
    qstr a = qstr_from_str("zz_a");
    qstr b = qstr_from_str("zz_bb");
    EXPECT_EQ(qstr_str(b), qstr_str(a) + 5) << "b follows a's text and NUL in the same chunk";
    EXPECT_EQ(QK_STATE_VM(qstr_last_chunk), qstr_str(a));
    EXPECT_EQ(QK_STATE_VM(qstr_last_alloc), 128u);
    EXPECT_EQ(QK_STATE_VM(qstr_last_used), 11u);
    // A long name does not fit the rest: the chunk grows in place or a new one starts.
    std::string big(200, 'q');
    qstr c = qstr_from_strn(big.data(), big.size());
    EXPECT_EQ(text(c), big);
    EXPECT_EQ(text(a), "zz_a");
    EXPECT_EQ(text(b), "zz_bb");
    EXPECT_GE(QK_STATE_VM(qstr_last_alloc), QK_STATE_VM(qstr_last_used));
}

TEST_F(Qstr, HeapNamesSurviveCollections) {
    std::vector<qstr> ids;
    for (int i = 0; i < 30; i++) {
        ids.push_back(qstr_from_str(fresh(i).c_str()));
    }
    collect_clean();
    // Fill the heap with garbage and collect again: the names must be intact.
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 50; i++) {
            gc_alloc(64, 0);
        }
        collect_clean();
    }
    for (int i = 0; i < 30; i++) {
        EXPECT_EQ(text(ids[i]), fresh(i));
        EXPECT_EQ(qstr_find_strn(fresh(i).data(), fresh(i).size()), ids[i]);
    }
    EXPECT_NE(gc_nbytes(QK_STATE_VM(last_pool)), 0u);
    EXPECT_NE(gc_nbytes(QK_STATE_VM(qstr_last_chunk)), 0u);
}

TEST_F(Qstr, OutOfMemoryLeavesThePoolsUnchanged) {
    port_heap_hog hog;
    const qstr_pool_t *pool = QK_STATE_VM(last_pool);
    // Fill the heap with a chain of blocks that stays reachable from this frame.
    void *volatile head = nullptr;
    for (void *p; (p = gc_alloc(16, 0)) != nullptr;) {
        *(void **)p = head;
        head = p;
    }
    std::string name(100, 'm');
    std::string r = raised([&] { qstr_from_strn(name.data(), name.size()); });
    EXPECT_EQ(r.rfind("MemoryError", 0), 0u) << r;
    EXPECT_EQ(QK_STATE_VM(last_pool), pool);
    EXPECT_EQ(qstr_find_strn(name.data(), name.size()), QK_QSTRnull);
}

} // namespace
