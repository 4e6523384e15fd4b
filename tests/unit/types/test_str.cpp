// str and bytes objects: interning, validation, equality, printing, indexing over UTF-8, slicing,
// operators and iteration.
#include <gtest/gtest.h>

#include <set>

#include "py/map.h"
#include "py/objarray.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/qkstate.h"
#include "py/vstr.h"
#include "tests/unit/types/types_test_util.h"

using namespace heap_test;
using namespace obj_test;
using namespace types_test;

namespace {

using StrTest = HeapTest<64 * 1024>;

qk_obj_t heap_str(const char *s) {
    return qk_obj_new_str_copy(&qk_type_str, (const byte *)s, strlen(s));
}

TEST_F(StrTest, AlreadyInternedTextIsNeverCopiedToTheHeap) {
    // "append" is a built-in name: the constructors answer with its interned word.
    EXPECT_TRUE(qk_obj_is_qstr(qk_obj_new_str("append", 6)));
    EXPECT_TRUE(qk_obj_is_qstr(qk_obj_new_str_valid("append", 6)));
    vstr_t vstr;
    vstr_init(&vstr, 16);
    vstr_add_str(&vstr, "append");
    EXPECT_TRUE(qk_obj_is_qstr(qk_obj_new_str_from_vstr(&vstr)));
    EXPECT_EQ(vstr.buf, nullptr) << "the buffer is given up";
    // A text never seen is a heap object with its hash computed at once.
    qk_obj_t s = qk_obj_new_str("zq-unseen", 9);
    ASSERT_TRUE(qk_obj_is_exact_type(s, &qk_type_str));
    EXPECT_EQ(((qk_obj_str_t *)QK_OBJ_TO_PTR(s))->hash, qstr_compute_hash((const byte *)"zq-unseen", 9));
    // Results of operations go through the same check.
    EXPECT_TRUE(qk_obj_is_qstr(binop(QK_BINARY_OP_ADD, V("app"), V("end"))));
    EXPECT_TRUE(qk_obj_is_exact_type(binop(QK_BINARY_OP_ADD, V("zq-"), V("unseen")), &qk_type_str));
    // names interned while the program runs are found too
    qstr q = qstr_from_str("zq-runtime-name");
    qk_obj_t joined = binop(QK_BINARY_OP_ADD, V("zq-runtime-"), V("name"));
    EXPECT_EQ(joined, QK_OBJ_NEW_QSTR(q));
    EXPECT_EQ(qk_str_find_interned("zq-runtime-nam", 14), QK_QSTRnull);
    // every read-only name is found through the filter
    for (qstr n = 1; n < QK_QSTRnumber_of_static; n++) {
        size_t len;
        const byte *d = qstr_data(n, &len);
        ASSERT_EQ(qk_str_find_interned((const char *)d, len), n) << qstr_str(n);
    }
}

TEST_F(StrTest, NamesInternedBetweenQueriesAreFoundAndAResetForgetsThem) {
    // The interned check enters names added at run time on its next query. Intern in batches with a
    // query between them, enough that the heap pools grow several times, then look every one up.
    EXPECT_EQ(qk_str_find_interned("zq-n0", 5), QK_QSTRnull);
    std::vector<std::string> names;
    std::vector<qstr> ids;
    for (int batch = 0; batch < 6; batch++) {
        for (int i = 0; i < 1 + batch * 40; i++) {
            names.push_back("zq-n" + std::to_string(names.size()));
            ids.push_back(qstr_from_str(names.back().c_str()));
        }
        // a query between batches, for a text that is not interned
        EXPECT_EQ(qk_str_find_interned("zq-none", 7), QK_QSTRnull);
    }
    for (size_t i = 0; i < names.size(); i++) {
        ASSERT_EQ(qk_str_find_interned(names[i].data(), names[i].size()), ids[i]) << names[i];
        qk_obj_t o = qk_obj_new_str(names[i].data(), names[i].size());
        ASSERT_EQ(o, QK_OBJ_NEW_QSTR(ids[i])) << names[i];
    }
    EXPECT_EQ(qk_str_find_interned("zq-n9999", 8), QK_QSTRnull);
    // One-character strings keep their interned word between calls; make those of the characters
    // that are not built-in names, so that they take run-time ids.
    std::vector<byte> run_time_chars;
    for (byte c = 0x21; c < 0x7F; c++) {
        if (qk_str_find_interned((const char *)&c, 1) == QK_QSTRnull) {
            run_time_chars.push_back(c);
            ASSERT_TRUE(qk_obj_is_qstr(qk_str_one_char(&c, 1)));
        }
    }
    // After a reset the ids are handed out again to other texts: the old names are not interned,
    // the new ones are found under the reused ids.
    qstr_reset();
    for (int i = 0; i < 40; i++) {
        qstr_from_str(("zq-after" + std::to_string(i)).c_str());
    }
    for (byte c : run_time_chars) {
        size_t len;
        const byte *d = qstr_data(QK_OBJ_QSTR_VALUE(qk_str_one_char(&c, 1)), &len);
        ASSERT_EQ(std::string((const char *)d, len), std::string(1, (char)c));
    }
    qstr_reset();
    for (size_t i = 0; i < 50; i++) {
        ASSERT_EQ(qk_str_find_interned(names[i].data(), names[i].size()), QK_QSTRnull) << names[i];
    }
    qstr fresh = qstr_from_str("zq-fresh");
    EXPECT_EQ(fresh, ids[0]);
    EXPECT_EQ(qk_str_find_interned("zq-fresh", 8), fresh);
    EXPECT_TRUE(qk_obj_is_qstr(qk_obj_new_str("append", 6)));
}

// Interned texts found again and again are remembered by hash: with far more names than that
// memory has entries, names that share an entry displace each other, and every search still
// answers with the id of its own text (also for texts that differ from a remembered one only in
// their last byte or their length), or null for texts never interned.
TEST_F(StrTest, ManyInternedNamesFoundInTurnKeepTheirOwnIds) {
    std::vector<std::string> names;
    std::vector<qstr> ids;
    for (int i = 0; i < 1000; i++) {
        names.push_back("zq-k" + std::to_string(i));
        ids.push_back(qstr_from_str(names.back().c_str()));
    }
    for (int round = 0; round < 3; round++) {
        for (size_t k = 0; k < names.size(); k++) {
            size_t i = round == 1 ? names.size() - 1 - k : (k * 7) % names.size();
            ASSERT_EQ(qk_str_find_interned(names[i].data(), names[i].size()), ids[i]) << names[i];
            std::string longer = names[i] + "x";
            ASSERT_EQ(qk_str_find_interned(longer.data(), longer.size()), QK_QSTRnull) << longer;
            // (the pools' own search, which remembers nothing, is the oracle)
            ASSERT_EQ(qk_str_find_interned(names[i].data(), names[i].size() - 1),
                      qstr_find_strn(names[i].data(), names[i].size() - 1));
        }
    }
}

TEST_F(StrTest, EveryWayOfMakingATextStoresItsHash) {
    // The interned-string check computes the hash the new string keeps: each constructor must store
    // that of its own text, whatever the length, and none above the interned-string limit.
    auto stored = [](qk_obj_t o) { return ((qk_obj_str_t *)QK_OBJ_TO_PTR(o))->hash; };
    for (size_t len : {2u, 7u, 64u, 255u, 256u, 300u}) {
        SCOPED_TRACE(len);
        std::string text = "zq"; // no built-in name
        for (size_t i = 2; i < len; i++) {
            text += (char)('a' + (i * 7 + len) % 26);
        }
        size_t want = len <= QSTR_MAX_LEN ? qstr_compute_hash((const byte *)text.data(), len) : 0;
        qk_obj_t a = qk_obj_new_str(text.data(), len);
        qk_obj_t b = qk_obj_new_str_valid(text.data(), len);
        vstr_t vstr;
        vstr_init(&vstr, 4);
        vstr_add_strn(&vstr, text.data(), len);
        qk_obj_t c = qk_obj_new_str_from_vstr(&vstr);
        byte *data;
        qk_obj_t d = qk_obj_new_str_of_len(&qk_type_str, len, &data);
        memcpy(data, text.data(), len);
        d = qk_obj_str_finish(d);
        for (qk_obj_t o : {a, b, c, d}) {
            ASSERT_TRUE(qk_obj_is_exact_type(o, &qk_type_str));
            EXPECT_EQ(stored(o), want);
            EXPECT_TRUE(qk_obj_equal(o, a));
        }
    }
}

TEST_F(StrTest, InternedAndHeapFormsHashAlike) {
    // Each text both as an interned word and as a heap object: one hash, also in a map's placement.
    const char *texts[] = {"append", "zq-interned-later", "a", "zz_krxhop", "x y z"};
    for (const char *t : texts) {
        size_t len = strlen(t);
        qk_obj_t heap = qk_obj_new_str_copy(&qk_type_str, (const byte *)t, len);
        qk_obj_t interned = QK_OBJ_NEW_QSTR(qstr_from_strn(t, len));
        ASSERT_FALSE(qk_obj_is_qstr(heap));
        EXPECT_EQ(qk_obj_hash(heap), qk_obj_hash(interned)) << t;
        EXPECT_EQ(qk_map_hash(heap), qk_map_hash(interned)) << t;
        EXPECT_TRUE(qk_obj_equal(heap, interned)) << t;
    }
    // The read-only empty bytes carries the same hash as any other empty bytes.
    qk_obj_t empty = qk_obj_new_str_copy(&qk_type_bytes, (const byte *)"", 0);
    EXPECT_EQ(qk_obj_hash(qk_const_empty_bytes), qk_obj_hash(empty));
    EXPECT_TRUE(qk_obj_equal(qk_const_empty_bytes, empty));
    // Many short texts use the whole word: the hashes of a thousand keys are all different.
    std::set<qk_obj_t> hashes;
    for (int i = 0; i < 1000; i++) {
        std::string k = "key" + std::to_string(i);
        hashes.insert(qk_obj_hash(qk_obj_new_str_copy(&qk_type_str, (const byte *)k.data(), k.size())));
    }
    EXPECT_EQ(hashes.size(), 1000u);
}

TEST_F(StrTest, LongTextsComputeTheirHashWhenFirstAskedFor) {
    std::string text(300, 'x');
    qk_obj_t s = qk_obj_new_str(text.data(), text.size());
    qk_obj_str_t *o = (qk_obj_str_t *)QK_OBJ_TO_PTR(s);
    EXPECT_EQ(o->hash, 0u) << "not computed yet";
    size_t want = qstr_compute_hash((const byte *)text.data(), text.size());
    EXPECT_EQ(qk_obj_hash(s), QK_OBJ_NEW_SMALL_INT(want));
    EXPECT_EQ(o->hash, want) << "kept once computed";
    // equality with an unhashed twin still compares the bytes
    qk_obj_t twin = qk_obj_new_str(text.data(), text.size());
    EXPECT_TRUE(qk_obj_equal(s, twin));
    text[299] = 'y';
    EXPECT_FALSE(qk_obj_equal(s, qk_obj_new_str(text.data(), text.size())));
    // a text that could be interned gets its hash at once
    EXPECT_NE(((qk_obj_str_t *)QK_OBJ_TO_PTR(qk_obj_new_str("zq-short", 8)))->hash, 0u);
}

TEST_F(StrTest, InvalidUtf8IsRejectedByEveryConstructorFromBytes) {
    struct Case {
        const char *bytes;
        size_t len;
        bool valid;
    } cases[] = {
        {"\xC3\x28", 2, false},         // continuation byte missing
        {"\xC3\xA9", 2, true},          // é
        {"\xC0\xAF", 2, false},         // overlong
        {"\xED\xA0\x80", 3, false},     // surrogate
        {"\xF4\x90\x80\x80", 4, false}, // beyond U+10FFFF
        {"\xF0\x9F\x98\x80", 4, true},  // U+1F600
        {"\xE2\x82", 2, false},         // truncated
        {"\x80", 1, false},             // stray continuation
    };
    for (const Case &c : cases) {
        std::string exc = raised([&] { qk_obj_new_str(c.bytes, c.len); });
        EXPECT_EQ(exc.empty(), c.valid) << exc;
        if (!c.valid) {
            EXPECT_EQ(exc, "UnicodeError: ");
        }
        qk_obj_t b = qk_obj_new_bytes((const byte *)c.bytes, c.len);
        qk_obj_t enc = V("utf-8");
        EXPECT_EQ(raised([&] { make(&qk_type_str, {b, enc}); }).empty(), c.valid);
        EXPECT_EQ(call(b, "decode").find("UnicodeError") == std::string::npos, c.valid);
    }
}

TEST_F(StrTest, EqualityAcrossHeapAndInternedForms) {
    qk_obj_t interned = qk_obj_new_str_via_qstr("qwerty", 6);
    qk_obj_t a = heap_str("qwerty"), b = heap_str("qwerty"), c = heap_str("qwertz"), d = heap_str("qwert");
    EXPECT_TRUE(qk_obj_equal(a, b));
    EXPECT_TRUE(qk_obj_equal(a, interned));
    EXPECT_TRUE(qk_obj_equal(interned, a));
    EXPECT_FALSE(qk_obj_equal(a, c));
    EXPECT_FALSE(qk_obj_equal(a, d));
    // bytes and str never compare equal
    EXPECT_FALSE(qk_obj_equal(V("b:qwerty"), a));
    // hashes agree between the forms, so both find the same dictionary entry
    EXPECT_EQ(qk_obj_hash(a), qk_obj_hash(interned));
}

TEST_F(StrTest, ReprChoosesQuotesAndEscapes) {
    struct Case {
        qk_obj_t value;
        const char *repr;
    } cases[] = {
        {V("plain"), "'plain'"},
        {V("it's"), "\"it's\""},
        {V("a'b\"c"), "'a\\'b\"c'"},
        {qk_obj_new_str("\x00\x7f\t\n\r\\", 6), "'\\x00\\x7f\\t\\n\\r\\\\'"},
        {V("\xC3\xA9"), "'\xC3\xA9'"},
        {qk_obj_new_bytes((const byte *)"\x80\xff'", 3), "b\"\\x80\\xff'\""},
        {V("b:"), "b''"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(repr(c.value), c.repr);
    }
    EXPECT_EQ(print_kind(V("it's"), PRINT_STR), "it's");
    EXPECT_EQ(print_kind(V("b:ab"), PRINT_STR), "b'ab'");
}

TEST_F(StrTest, IndexingWalksCodePoints) {
    // "aé€😀": 1 + 2 + 3 + 4 bytes
    qk_obj_t s = V("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    struct Case {
        int index;
        const char *expect;
    } cases[] = {
        {0, "'a'"},
        {1, "'\xC3\xA9'"},
        {2, "'\xE2\x82\xAC'"},
        {3, "'\xF0\x9F\x98\x80'"},
        {4, "IndexError: string index out of range"},
        {-1, "'\xF0\x9F\x98\x80'"},
        {-4, "'a'"},
        {-5, "IndexError: string index out of range"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(result([&] { return qk_obj_subscr(s, QK_OBJ_NEW_SMALL_INT(c.index), QK_OBJ_SENTINEL); }), c.expect)
            << c.index;
    }
    // one-character results are interned
    EXPECT_TRUE(qk_obj_is_qstr(qk_obj_subscr(s, QK_OBJ_NEW_SMALL_INT(2), QK_OBJ_SENTINEL)));
    EXPECT_EQ(result([&] { return qk_obj_subscr(s, V("x"), QK_OBJ_SENTINEL); }),
              "TypeError: string indices must be integers, not str");
    EXPECT_EQ(result([&] { return qk_obj_len(s); }), "4");
    EXPECT_EQ(result([&] { return qk_obj_len(V("b:ab\xC3\xA9")); }), "4");
    // bytes index bytes
    EXPECT_EQ(result([&] { return qk_obj_subscr(V("b:ab"), QK_OBJ_NEW_SMALL_INT(-1), QK_OBJ_SENTINEL); }), "98");
    EXPECT_EQ(result([&] { return qk_obj_subscr(V("abc"), QK_OBJ_NEW_SMALL_INT(0), V("x")); }),
              "TypeError: 'str' object doesn't support item assignment");
}

TEST_F(StrTest, SlicesMapCodePointBoundsToBytes) {
    qk_obj_t s = V("h\xC3\xA9llo w\xC3\xB6rld");
    struct Case {
        const char *start, *stop, *step;
        const char *expect;
    } cases[] = {
        {"#1", "#4", "None", "'\xC3\xA9ll'"},
        {"#-5", "None", "#1", "'w\xC3\xB6rld'"},
        {"None", "#-9", "None", "'h\xC3\xA9'"},
        {"#2", "#1", "None", "''"},
        {"#-100", "#100", "None", "'h\xC3\xA9llo w\xC3\xB6rld'"},
        {"#7", "#8", "None", "'\xC3\xB6'"},
        {"None", "None", "#2", "NotImplementedError: only slices with step=1 (aka None) are supported"},
        {"None", "None", "#-1", "NotImplementedError: only slices with step=1 (aka None) are supported"},
    };
    for (const Case &c : cases) {
        qk_obj_t slice = qk_obj_new_slice(V(c.start), V(c.stop), V(c.step));
        EXPECT_EQ(result([&] { return qk_obj_subscr(s, slice, QK_OBJ_SENTINEL); }), c.expect) << c.start << c.stop;
    }
    // the whole text is the same object
    qk_obj_t whole = qk_obj_new_slice(qk_const_none, qk_const_none, qk_const_none);
    EXPECT_EQ(qk_obj_subscr(s, whole, QK_OBJ_SENTINEL), s);
    // bytes take any step
    qk_obj_t rev = qk_obj_new_slice(qk_const_none, qk_const_none, V("#-2"));
    EXPECT_EQ(repr(qk_obj_subscr(V("b:abcde"), rev, QK_OBJ_SENTINEL)), "b'eca'");
}

TEST_F(StrTest, OperatorsOnStringsAndBytes) {
    qk_obj_t ab = heap_str("ab");
    qk_obj_t empty = V("");
    EXPECT_EQ(binop(QK_BINARY_OP_ADD, ab, empty), ab) << "adding an empty string gives the operand";
    EXPECT_EQ(binop(QK_BINARY_OP_ADD, empty, ab), ab);
    EXPECT_EQ(repr(binop(QK_BINARY_OP_MULTIPLY, ab, V("#3"))), "'ababab'");
    EXPECT_EQ(repr(binop(QK_BINARY_OP_REVERSE_MULTIPLY, ab, V("#2"))), "'abab'");
    EXPECT_EQ(binop(QK_BINARY_OP_MULTIPLY, V("b:ab"), V("#0")), qk_const_empty_bytes);
    EXPECT_EQ(repr(binop(QK_BINARY_OP_MULTIPLY, ab, V("#-2"))), "''");
    EXPECT_EQ(binop(QK_BINARY_OP_ADD, ab, V("#1")), QK_OBJ_NULL);
    EXPECT_EQ(binop(QK_BINARY_OP_ADD, ab, V("b:x")), QK_OBJ_NULL);
    EXPECT_EQ(repr(binop(QK_BINARY_OP_ADD, V("b:a"), qk_obj_new_bytearray(1, "z"))), "b'az'");
    // ordering is byte-wise, a prefix first
    struct Cmp {
        const char *a, *b;
        bool less;
    } cmps[] = {{"abc", "abd", true}, {"ab", "abc", true}, {"abc", "ab", false}, {"b", "abc", false}, {"", "a", true}};
    for (const Cmp &c : cmps) {
        EXPECT_EQ(binop(QK_BINARY_OP_LESS, V(c.a), V(c.b)), qk_obj_new_bool(c.less)) << c.a << " < " << c.b;
        EXPECT_EQ(binop(QK_BINARY_OP_MORE_EQUAL, V(c.a), V(c.b)), qk_obj_new_bool(!c.less));
    }
    EXPECT_EQ(binop(QK_BINARY_OP_LESS, V("a"), V("b:a")), QK_OBJ_NULL);
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, V("hello"), V("ell")), qk_const_true);
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, V("hello"), V("")), qk_const_true);
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, V("hello"), V("elo")), qk_const_false);
    EXPECT_EQ(result([&] { return binop(QK_BINARY_OP_CONTAINS, V("hello"), V("#1")); }),
              "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_EQ(binop(QK_BINARY_OP_CONTAINS, V("b:hello"), V("#101")), qk_const_true);
    EXPECT_EQ(result([&] { return binop(QK_BINARY_OP_CONTAINS, V("b:hello"), V("#256")); }),
              "ValueError: bytes value out of range");
}

TEST_F(StrTest, IterationYieldsInternedCharactersOrByteValues) {
    qk_obj_iter_buf_t buf;
    const qk_obj_type_t *t = &qk_type_str;
    qk_obj_t it = QK_OBJ_TYPE_GET_SLOT(t, iter)(V("x\xC3\xA9y"), &buf);
    std::string seen;
    qk_obj_t item;
    while ((item = ((qk_obj_polymorph_iter_t *)QK_OBJ_TO_PTR(it))->iternext(it)) != QK_OBJ_NULL) {
        EXPECT_TRUE(qk_obj_is_qstr(item));
        seen += repr(item);
    }
    EXPECT_EQ(seen, "'x''\xC3\xA9''y'");
    it = QK_OBJ_TYPE_GET_SLOT(t, iter)(V("b:AB"), &buf);
    EXPECT_EQ(((qk_obj_polymorph_iter_t *)QK_OBJ_TO_PTR(it))->iternext(it), QK_OBJ_NEW_SMALL_INT(65));
}

TEST_F(StrTest, ConstructorsOfStrAndBytes) {
    EXPECT_EQ(repr(make(&qk_type_str, {})), "''");
    EXPECT_EQ(repr(make(&qk_type_str, {V("#-12")})), "'-12'");
    EXPECT_EQ(repr(make(&qk_type_str, {V("b:hi")})), "\"b'hi'\"");
    EXPECT_EQ(repr(make(&qk_type_str, {V("b:hi"), V("ascii")})), "'hi'");
    EXPECT_EQ(result([&] {
                  return make(&qk_type_str, {V("b:hi"), V("latin-9")});
              }),
              "LookupError: unknown encoding: latin-9");
    EXPECT_EQ(make(&qk_type_bytes, {}), qk_const_empty_bytes);
    EXPECT_EQ(repr(make(&qk_type_bytes, {V("#3")})), "b'\\x00\\x00\\x00'");
    EXPECT_EQ(repr(make(&qk_type_bytes, {list_of({V("#104"), V("#105")})})), "b'hi'");
    EXPECT_EQ(repr(make(&qk_type_bytes, {V("h\xC3\xA9"), V("utf-8")})), "b'h\\xc3\\xa9'");
    EXPECT_EQ(result([&] { return make(&qk_type_bytes, {V("hi")}); }),
              "TypeError: string argument without an encoding");
    EXPECT_EQ(result([&] { return make(&qk_type_bytes, {V("h\xC3\xA9"), V("ascii")}); }), "UnicodeError: ");
    EXPECT_EQ(result([&] { return make(&qk_type_bytes, {list_of({V("#256")})}); }),
              "ValueError: bytes value out of range");
    EXPECT_EQ(result([&] { return make(&qk_type_bytes, {V("#-1")}); }), "ValueError: count must be >= 0");
}

} // namespace
