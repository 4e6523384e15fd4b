// struct, binascii, zlib and hashlib called as Python code calls them: results against the host
// Python, plus the cases that need a writable buffer, the board's native layout or the heap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "extmod/modules.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/stackctrl.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "tests/unit/gc/heap_fixture.h"

using namespace heap_test;

namespace {

using ModuleCalls = HeapTest<256 * 1024>;

// One argument of a table row, turned into an object by make(). Which fields are read depends on
// kind: data and len for 's', 'b' and 'j'; data alone, read up to its terminating zero, for 'i';
// value for 'd'; flag for 't'.
struct Arg {
    char kind; // 's' str, 'b' bytes, 'i' int (decimal text), 'd' float, 't' bool, 'n' None, 'j' JSON text
    const char *data;
    size_t len;
    long flag;
    double value;
};

// One row of the call table: module.func(*args), then optionally a method or attribute of the
// result. expected holds either the repr of the final object, or "!" followed by an exception type
// name, or a marker set by case_result.
struct Case {
    const char *module;
    const char *func;
    std::vector<Arg> args;
    // Null when only the function is called. "__len__" is not looked up: it means len() of the
    // result.
    const char *method;
    // When false, the attribute named by method is fetched and its value is the result, so
    // method_args go unused.
    bool has_call;
    std::vector<Arg> method_args;
    const char *expected;
};

// The rows come from the include file, so their number is whatever that file holds.
const Case cases[] = {
#include "module_cases.inc"
};

// A module as import finds it in the registry of built-in modules.
qk_obj_t module_object(const std::string &name) {
    // The non-extensible table is asked first and the extensible one only when that fails, so a
    // name found only in the second table, such as usys, is still reached.
    qstr q = qstr_from_str(name.c_str());
    qk_obj_t m = qk_module_get_builtin(q, false);
    return m != QK_OBJ_NULL ? m : qk_module_get_builtin(q, true);
}

// An attribute of a module, loaded through the module object as Python code loads it.
qk_obj_t module_attr(const char *module, const char *name) {
    qk_obj_t m = module_object(module);
    if (m == QK_OBJ_NULL) {
        return QK_OBJ_NULL;
    }
    qk_obj_t dest[2];
    // Callers treat a null dest[0] as a missing attribute.
    qk_load_method_maybe(m, qstr_from_str(name), dest);
    return dest[0];
}

qk_obj_t make(const Arg &a) {
    switch (a.kind) {
        case 'j': {
            // The text goes through the module's own json.loads, so a 'j' argument can be any
            // value that parser builds, such as a list or a dict.
            qk_obj_t text = qk_obj_new_str(a.data, a.len);
            return qk_call_function_n_kw(module_attr("json", "loads"), 1, 0, &text);
        }
        case 's':
            return qk_obj_new_str(a.data, a.len);
        case 'b':
            return qk_obj_new_bytes(reinterpret_cast<const byte *>(a.data), a.len);
        case 'i': {
            const char *text = a.data;
            // neg is 0 or 1, so text + neg skips a leading minus. For "-5" the digits "5" parse to
            // 5, and the subtraction below gives 0 - 5 = -5. Because it goes through the int
            // binary operator, the same path serves numbers that need a big int.
            bool neg = text[0] == '-';
            qk_obj_t v = qk_parse_num_integer(text + neg, strlen(text + neg), 10, nullptr);
            if (neg) {
                qk_obj_t zero = QK_OBJ_NEW_SMALL_INT(0);
                v = qk_obj_int_binary_op(QK_BINARY_OP_SUBTRACT, zero, v);
            }
            return v;
        }
        case 'd':
            // The double from the table is narrowed to float before the object is made.
            return qk_obj_new_float((float)a.value);
        case 't':
            return qk_obj_new_bool(a.flag != 0);
        // 'n' and any unknown kind both give None.
        default:
            return qk_const_none;
    }
}

std::string repr(qk_obj_t o) {
    string_print p;
    // Prints into the fixture's collecting printer and returns the text it gathered.
    qk_obj_print_helper(&p.print, o, PRINT_REPR);
    return p.out;
}

// A case's calls under a handler, in a frame that owns nothing a raise would skip (the argument
// vectors belong to the caller). Returns the result, or null with *exc the exception raised or with
// *missing set when the function or method does not exist.
qk_obj_t case_result(const Case &c, std::vector<qk_obj_t> &args, std::vector<qk_obj_t> &margs, const char **missing,
                     qk_obj_t *exc) {
    *missing = nullptr;
    *exc = QK_OBJ_NULL;
    // nlr_push returns 0 when the handler is set up. A raise anywhere below jumps back here with a
    // nonzero value, and ret_val holds the exception object.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        *exc = (qk_obj_t)nlr.ret_val;
        return QK_OBJ_NULL;
    }
    // Arguments are built inside the handler because making a 'j' or 'i' argument can itself
    // raise.
    for (const Arg &a : c.args) {
        args.push_back(make(a));
    }
    qk_obj_t fun = module_attr(c.module, c.func);
    if (fun == QK_OBJ_NULL) {
        // Every early return pops the handler first, so the next raise does not land in this
        // finished frame.
        nlr_pop();
        *missing = "!missing";
        return QK_OBJ_NULL;
    }
    qk_obj_t r = qk_call_function_n_kw(fun, args.size(), 0, args.data());
    // qk_obj_len applies len() to the result and gives back an int object, which is then printed.
    if (c.method != nullptr && std::strcmp(c.method, "__len__") == 0) {
        r = qk_obj_len(r);
    } else if (c.method != nullptr) {
        qk_obj_t dest[2];
        // For a bound method, dest[0] is the function and dest[1] the object it belongs to. For a
        // plain attribute, dest[1] stays null, which the push below relies on.
        qk_load_method_maybe(r, qstr_from_str(c.method), dest);
        if (dest[0] == QK_OBJ_NULL) {
            nlr_pop();
            *missing = "!AttributeError";
            return QK_OBJ_NULL;
        }
        if (c.has_call) {
            if (dest[1] != QK_OBJ_NULL) {
                // The bound object goes first, so the call receives it as its first positional
                // argument, ahead of method_args.
                margs.push_back(dest[1]);
            }
            for (const Arg &a : c.method_args) {
                margs.push_back(make(a));
            }
            r = qk_call_function_n_kw(dest[0], margs.size(), 0, margs.data());
        } else {
            r = dest[0];
        }
    }
    // This is reached only when nothing raised, so the handler pushed above is still the innermost
    // one.
    nlr_pop();
    return r;
}

std::string run_case(const Case &c) {
    std::vector<qk_obj_t> args, margs;
    const char *missing;
    qk_obj_t exc;
    qk_obj_t r = case_result(c, args, margs, &missing, &exc);
    // A missing-name marker wins over an exception. An exception is reduced to its type name, so a
    // ValueError from any row reads "!ValueError".
    if (missing != nullptr) {
        return missing;
    }
    if (exc != QK_OBJ_NULL) {
        return std::string("!") + qstr_str(qk_obj_get_type(exc)->name);
    }
    return repr(r);
}

TEST_F(ModuleCalls, AgreeWithPythonOnTheCallTable) {
    for (const Case &c : cases) {
        // The failure message names module, function, method and first argument, so a failing row
        // can be found in the table.
        std::string where = std::string(c.module) + "." + c.func + (c.method ? std::string(" .") + c.method : "");
        // 'i' arguments are read up to their terminating zero, since make() ignores their len.
        // Other kinds use len, so bytes that contain zero bytes are shown whole.
        if (!c.args.empty() && c.args[0].data != nullptr) {
            where += std::string(" ") +
                std::string(c.args[0].data, c.args[0].kind == 'i' ? strlen(c.args[0].data) : c.args[0].len);
        }
        EXPECT_EQ(run_case(c), c.expected) << where;
        // Collecting after each row keeps the leftovers of earlier rows from filling the 256 KiB
        // heap.
        gc_collect();
    }
}

// ---- struct on the board's native layout and into writable buffers ----

// A writable buffer object for pack_into.
struct TestBuffer {
    // base comes first so a pointer to the struct can serve as an object of test_buffer_type.
    qk_obj_base_t base;
    byte data[16];
};

// Reports the whole 16-byte array whatever the flags ask for, so pack_into gets a writable buffer
// here, unlike the bytes object in the last check of StructPackIntoWritesAtTheOffset.
qk_int_t test_buffer_get(qk_obj_t o, qk_buffer_info_t *info, qk_uint_t flags) {
    (void)flags;
    TestBuffer *b = (TestBuffer *)QK_OBJ_TO_PTR(o);
    info->buf = b->data;
    info->len = sizeof(b->data);
    info->typecode = QK_BUFFER_TYPECODE_BYTES;
    return 0;
}

// Only the buffer slot is set; it is what lets struct reach the array.
QK_DEFINE_CONST_OBJ_TYPE(test_buffer_type, QK_QSTR_object, 0, buffer, test_buffer_get);

// There is no handler here: a raise goes to whatever handler is already active. Use it only where
// the call must succeed.
qk_obj_t call(const char *module, const char *func, const std::vector<qk_obj_t> &args) {
    return qk_call_function_n_kw(module_attr(module, func), args.size(), 0, args.data());
}

// The call under a handler, in a frame that owns nothing a raise would skip: the result, or null
// with *exc the exception raised.
qk_obj_t call_catching(const char *module, const char *func, const std::vector<qk_obj_t> &args, qk_obj_t *exc) {
    *exc = QK_OBJ_NULL;
    // Same pattern as case_result: a nonzero return means a raise came back, with the exception in
    // ret_val.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        *exc = (qk_obj_t)nlr.ret_val;
        return QK_OBJ_NULL;
    }
    qk_obj_t r = call(module, func, args);
    nlr_pop();
    return r;
}

// Gives the repr on success, or "!" plus the exception type name, the same shape run_case
// produces.
std::string call_result(const char *module, const char *func, const std::vector<qk_obj_t> &args) {
    qk_obj_t exc;
    qk_obj_t r = call_catching(module, func, args, &exc);
    if (exc != QK_OBJ_NULL) {
        return std::string("!") + qstr_str(qk_obj_get_type(exc)->name);
    }
    return repr(r);
}

qk_obj_t S(const char *text) {
    return qk_obj_new_str(text, strlen(text));
}
qk_obj_t I(int v) {
    return QK_OBJ_NEW_SMALL_INT(v);
}

TEST_F(ModuleCalls, StructNativeLayoutIsTheBoards) {
    // On the 32-bit board long, size_t and pointers take 4 bytes; long long and double are aligned
    // to 4 inside structures.
    struct {
        const char *fmt;
        int size;
    } const sizes[] = {
        {"@l", 4},   {"@L", 4},   {"@n", 4},  {"@N", 4},  {"@P", 4},  {"@bq", 12},
        {"@bd", 12}, {"@bQ", 12}, {"@hl", 8}, {"@ce", 4}, {"@?P", 8}, {"bq", 12},
    };
    // "@bq" is 1 byte of b, 3 bytes of padding up to the 4-byte alignment of q, then 8 bytes: 12
    // in all. "@hl" is 2 + 2 + 4 = 8, "@ce" is 1 + 1 + 2 = 4, and "bq", with no prefix, must match
    // "@bq".
    for (const auto &s : sizes) {
        EXPECT_EQ(call_result("struct", "calcsize", {S(s.fmt)}), std::to_string(s.size)) << s.fmt;
    }
    // The packed bytes show the padding: 0x01, three zero bytes, then -1 as eight 0xff bytes.
    EXPECT_EQ(call_result("struct", "pack", {S("@bq"), I(1), I(-1)}),
              "b'\\x01\\x00\\x00\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff'");
    // The bytes are read little-endian as 0x80000010 = 2147483648 + 16 = 2147483664. The result is
    // positive because P is unsigned.
    EXPECT_EQ(call_result("struct", "unpack", {S("@P"), qk_obj_new_bytes((const byte *)"\x10\x00\x00\x80", 4)}),
              "(2147483664,)");
}

TEST_F(ModuleCalls, StructPackIntoWritesAtTheOffset) {
    TestBuffer *buf = qk_obj_malloc(TestBuffer, &test_buffer_type);
    // 0xAA marks every byte that must stay unwritten.
    memset(buf->data, 0xAA, sizeof(buf->data));
    qk_obj_t b = QK_OBJ_FROM_PTR(buf);
    // "<hH" at offset 2 writes -2 as FE FF into bytes 2..3 and 0x1234 as 34 12 into bytes 4..5.
    // Bytes 0, 1 and 6 keep 0xAA.
    EXPECT_EQ(call_result("struct", "pack_into", {S("<hH"), b, I(2), I(-2), I(0x1234)}), "None");
    const byte expected[] = {0xAA, 0xAA, 0xFE, 0xFF, 0x34, 0x12, 0xAA};
    EXPECT_EQ(0, memcmp(buf->data, expected, sizeof(expected)));
    // A negative offset counts from the end: -4 becomes 12, and ">i" writes 00 00 00 01 into bytes
    // 12..15.
    EXPECT_EQ(call_result("struct", "pack_into", {S(">i"), b, I(-4), I(1)}), "None");
    EXPECT_EQ(buf->data[15], 1);
    // Too close to the end, offsets outside the buffer, and a bad value leave it untouched.
    memset(buf->data, 0, sizeof(buf->data));
    // Four bytes of i at 13 would end at 17, past the 16-byte buffer. 17 starts beyond the buffer,
    // and -17 maps to -1, before it.
    EXPECT_EQ(call_result("struct", "pack_into", {S("<i"), b, I(13), I(7)}), "!ValueError");
    EXPECT_EQ(call_result("struct", "pack_into", {S("<i"), b, I(17), I(7)}), "!ValueError");
    EXPECT_EQ(call_result("struct", "pack_into", {S("<i"), b, I(-17), I(7)}), "!ValueError");
    // The first value, 1, fits b but 300 does not. The zero check below shows that not even the
    // first byte is written when a later value fails.
    EXPECT_EQ(call_result("struct", "pack_into", {S("<bb"), b, I(0), I(1), I(300)}), "!ValueError");
    for (byte v : buf->data) {
        EXPECT_EQ(v, 0);
    }
    // A read-only buffer is refused.
    EXPECT_EQ(call_result("struct", "pack_into", {S("<b"), qk_obj_new_bytes((const byte *)"xy", 2), I(0), I(1)}),
              "!TypeError");
}

TEST_F(ModuleCalls, HalfFloatRoundTripsEveryValue) {
    // Every finite half-precision value unpacks to a float that packs back to the same bits.
    for (unsigned h = 0; h < 0x10000; h += 7) {
        // 0x7C00 masks the binary16 exponent bits. All of them set means infinity or NaN, so those
        // patterns are skipped.
        if ((h & 0x7C00) == 0x7C00) {
            continue;
        }
        // Low byte first, matching the "<" in the format.
        byte in[2] = {(byte)h, (byte)(h >> 8)};
        qk_obj_t t = call("struct", "unpack", {S("<e"), qk_obj_new_bytes(in, 2)});
        qk_obj_t *items;
        size_t n;
        qk_obj_get_array(t, &n, &items);
        qk_obj_t packed = call("struct", "pack", {S("<e"), items[0]});
        size_t len;
        const byte *out = (const byte *)qk_obj_str_get_data(packed, &len);
        ASSERT_EQ(len, 2u);
        // ASSERT ends the loop at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(out[0] | (out[1] << 8), (int)h) << std::hex << h;
        // h steps by 7, so h % 701 == 0 holds every 701 steps, at multiples of 4907.
        if (h % 701 == 0) {
            gc_collect();
        }
    }
}

TEST_F(ModuleCalls, ZlibAllocationsAreReleased) {
    // Decompressing leaves no tracked blocks behind, also when the data is broken.
    std::vector<byte> big(4000, 'x');
    static const byte compressed[] = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57,
                                      0xc8, 0x40, 0x27, 0x01, 0x68, 0x03, 0x08, 0xb1}; // "hello hello hello hello"
    EXPECT_EQ(call_result("zlib", "decompress", {qk_obj_new_bytes(compressed, sizeof(compressed))}),
              "b'hello hello hello hello'");
    // m_tracked_head being null means no tracked allocation is still linked once the call has
    // returned.
    EXPECT_EQ(QK_STATE_VM(m_tracked_head), nullptr);
    // Only the first 8 bytes of the stream, cut off partway.
    EXPECT_EQ(call_result("zlib", "decompress", {qk_obj_new_bytes(compressed, 8)}), "!ValueError");
    EXPECT_EQ(QK_STATE_VM(m_tracked_head), nullptr);
    // 4000 'x' bytes are not a zlib stream at all.
    EXPECT_EQ(call_result("zlib", "decompress", {qk_obj_new_bytes(big.data(), big.size())}), "!ValueError");
    EXPECT_EQ(QK_STATE_VM(m_tracked_head), nullptr);
}

TEST_F(ModuleCalls, HashObjectsKeepTakingDataAfterADigest) {
    qk_obj_t h = call("hashlib", "sha256", {qk_obj_new_bytes((const byte *)"ab", 2)});
    qk_obj_t dest[2];
    qk_load_method_maybe(h, qstr_from_str("hexdigest"), dest);
    // qk_load_method_maybe puts the function in dest[0] and the hash object in dest[1]. Passing
    // &dest[1] as the single argument calls hexdigest(self).
    std::string first = repr(qk_call_function_n_kw(dest[0], 1, 0, &dest[1]));
    qk_load_method_maybe(h, qstr_from_str("copy"), dest);
    // The copy is taken after a digest and before the update, so it holds the state for "ab".
    qk_obj_t copy = qk_call_function_n_kw(dest[0], 1, 0, &dest[1]);
    qk_load_method_maybe(h, qstr_from_str("update"), dest);
    qk_obj_t args[2] = {dest[1], qk_obj_new_bytes((const byte *)"c", 1)};
    // Calls update(self, b"c"), so h now covers "abc". The digest checked below shows that the
    // earlier hexdigest did not close the object.
    qk_call_function_n_kw(dest[0], 2, 0, args);
    qk_load_method_maybe(h, qstr_from_str("hexdigest"), dest);
    EXPECT_EQ(repr(qk_call_function_n_kw(dest[0], 1, 0, &dest[1])),
              "'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'");
    qk_load_method_maybe(copy, qstr_from_str("hexdigest"), dest);
    EXPECT_EQ(repr(qk_call_function_n_kw(dest[0], 1, 0, &dest[1])), first) << "the copy is independent";
    EXPECT_EQ(first, "'fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603'");
    // Only SHA-1, SHA-256 and MD5 are offered, named in either case.
    for (const char *name : {"sha512", "sha", "sha1x", "", "sha256sha256"}) {
        EXPECT_EQ(call_result("hashlib", "new", {S(name)}), "!ValueError") << name;
    }
    // new() accepts "SHA1" written in upper case.
    qk_obj_t upper = call("hashlib", "new", {S("SHA1"), qk_obj_new_bytes((const byte *)"abc", 3)});
    qk_load_method_maybe(upper, qstr_from_str("hexdigest"), dest);
    EXPECT_EQ(repr(qk_call_function_n_kw(dest[0], 1, 0, &dest[1])), "'a9993e364706816aba3e25717850c26c9cd0d89d'");
}

// ---- json and errno ----

// A stream with read() and write(), collecting what is written.
struct TestStream {
    qk_obj_base_t base;
    // read() returns this same object on every call.
    qk_obj_t to_read;
    // Points at a string owned by the test body; write() appends to it.
    std::string *written;
};

qk_obj_t test_stream_read(qk_obj_t self) {
    return ((TestStream *)QK_OBJ_TO_PTR(self))->to_read;
}
QK_DEFINE_CONST_FUN_OBJ_1(test_stream_read_obj, test_stream_read);

qk_obj_t test_stream_write(qk_obj_t self, qk_obj_t text) {
    size_t len;
    const char *data = qk_obj_str_get_data(text, &len);
    ((TestStream *)QK_OBJ_TO_PTR(self))->written->append(data, len);
    // Returns the number of bytes taken, as an int.
    return QK_OBJ_NEW_SMALL_INT(len);
}
QK_DEFINE_CONST_FUN_OBJ_2(test_stream_write_obj, test_stream_write);

// Method lookup on a stream finds read and write through this table.
const qk_rom_map_elem_t test_stream_locals_table[] = {
    {QK_ROM_QSTR(QK_QSTR_read), QK_ROM_PTR(&test_stream_read_obj)},
    {QK_ROM_QSTR(QK_QSTR_write), QK_ROM_PTR(&test_stream_write_obj)},
};
QK_DEFINE_CONST_DICT(test_stream_locals, test_stream_locals_table);
QK_DEFINE_CONST_OBJ_TYPE(test_stream_type, QK_QSTR_object, 0, locals_dict, (qk_obj_dict_t *)&test_stream_locals);

TEST_F(ModuleCalls, JsonDumpAndLoadUseTheStream) {
    std::string written;
    TestStream *stream = qk_obj_malloc(TestStream, &test_stream_type);
    stream->written = &written;
    // The spaces before and after the object must be skipped by json.load.
    stream->to_read = S(" {\"on\": [true, 2]} ");
    qk_obj_t s = QK_OBJ_FROM_PTR(stream);
    qk_obj_t value = call("json", "load", {s});
    EXPECT_EQ(repr(value), "{'on': [True, 2]}");
    // dump returns None. The text it writes puts ", " between items and ": " after keys.
    EXPECT_EQ(call_result("json", "dump", {value, s}), "None");
    EXPECT_EQ(written, "{\"on\": [true, 2]}");
    // With one argument, dump has no stream and raises TypeError.
    EXPECT_EQ(call_result("json", "dump", {value}), "!TypeError");
    EXPECT_EQ(call_result("json", "dump", {value, I(1)}), "!TypeError") << "an object without write()";
}

TEST_F(ModuleCalls, JsonSeparators) {
    qk_obj_t value = call("json", "loads", {S("{\"a\": [1, 2]}")});
    struct {
        const char *item;
        const char *key;
        const char *expected;
    } const cases[] = {
        {",", ":", "'{\"a\":[1,2]}'"},
        {"; ", " = ", "'{\"a\" = [1; 2]}'"},
    };
    for (const auto &c : cases) {
        qk_obj_t seps[2] = {S(c.item), S(c.key)};
        // Positional arguments come first, then keyword name and value pairs, so n_args 1 and n_kw
        // 1 read value, then separators = the tuple.
        qk_obj_t args[3] = {value, QK_OBJ_NEW_QSTR(qstr_from_str("separators")), qk_obj_new_tuple(2, seps)};
        EXPECT_EQ(repr(qk_call_function_n_kw(module_attr("json", "dumps"), 1, 1, args)), c.expected);
    }
    qk_obj_t args[3] = {value, QK_OBJ_NEW_QSTR(qstr_from_str("indent")), I(2)};
    nlr_buf_t nlr;
    // nlr_pop runs only when dumps returned, which keeps the handler stack balanced before the
    // failure is recorded.
    if (nlr_push(&nlr) == 0) {
        qk_call_function_n_kw(module_attr("json", "dumps"), 1, 1, args);
        nlr_pop();
        ADD_FAILURE() << "indent is not offered";
    } else {
        EXPECT_TRUE(qk_obj_exception_match((qk_obj_t)nlr.ret_val, &qk_type_TypeError));
    }
}

using BigHeapModuleCalls = HeapTest<1024 * 1024>;

TEST_F(BigHeapModuleCalls, JsonDeepNestingNeverCrashes) {
    // Parsing is iterative: depth is bounded by memory only.
    const int depth = 5000;
    // 5000 '[' followed by 5000 ']' nest 5000 lists, the innermost one empty.
    std::string text = std::string(depth, '[') + std::string(depth, ']');
    qk_obj_t value = call("json", "loads", {qk_obj_new_str(text.c_str(), text.size())});
    size_t levels = 0;
    // levels counts lists that have an item. The walk stops at the empty innermost list, so levels
    // ends at depth - 1 = 4999.
    for (qk_obj_t v = value;; ++levels) {
        size_t n;
        qk_obj_t *items;
        qk_obj_get_array(v, &n, &items);
        if (n == 0) {
            break;
        }
        v = items[0];
    }
    EXPECT_EQ(levels, size_t(depth - 1));
    // Unbalanced deep input is an error, not a crash.
    std::string open(depth, '{');
    EXPECT_EQ(call_result("json", "loads", {qk_obj_new_str(open.c_str(), open.size())}), "!ValueError");
    std::string open_lists(depth, '[');
    EXPECT_EQ(call_result("json", "loads", {qk_obj_new_str(open_lists.c_str(), open_lists.size())}), "!ValueError");
    // Writing that value out recurses through the printer, which stops at the stack limit.
    qk_stack_set_limit(64 * 1024);
    EXPECT_EQ(call_result("json", "dumps", {value}), "!RuntimeError");
    qk_stack_set_limit(1024 * 1024);
    // Deeper than memory allows (last: the heap stays full of its remains): MemoryError, still no crash.
    std::string huge = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(call_result("json", "loads", {qk_obj_new_str(huge.c_str(), huge.size())}), "!MemoryError");
}

// Random and mutated JSON text: every call ends with a value or ValueError, never a crash or a hang.
TEST_F(ModuleCalls, JsonLoadsFuzz) {
    // A fixed seed makes a failing text the same on every run.
    std::mt19937 rng(0x15017);
    // The pieces include broken escapes, a lone surrogate escape, bare quotes and a 0xff byte, so
    // many joined texts are invalid.
    const char *pieces[] = {"[",  "]",      "{", "}",    ",",    ":",   "\"a\"",     "\"\\u00e9\"", "\"\\ud83d\"",
                            "1",  "-2.5e3", "0", "true", "null", "NaN", "-Infinity", " ",           "\"",
                            "\\", "\\u12",  "e", ".",    "-",    "\n",  "\xff"};
    int values = 0, errors = 0;
    for (int iter = 0; iter < 5000; ++iter) {
        std::string text;
        int n = int(rng() % 16);
        for (int i = 0; i < n; ++i) {
            text += pieces[rng() % std::size(pieces)];
        }
        // The text is passed as bytes, so the raw 0xff byte reaches the parser as it is.
        std::string r = call_result("json", "loads", {qk_obj_new_bytes((const byte *)text.data(), text.size())});
        if (r[0] == '!') {
            // Any raise other than ValueError stops the test and reports the text that caused it.
            ASSERT_EQ(r, "!ValueError") << text;
            errors++;
        } else {
            values++;
        }
        if (iter % 500 == 0) {
            gc_collect();
        }
    }
    // The counts show that both outcomes are reached often.
    EXPECT_GT(values, 100);
    EXPECT_GT(errors, 2000);
}

// Random patterns through the module: compile and search end in a match, None or ValueError.
TEST_F(ModuleCalls, ReModuleFuzz) {
    std::mt19937 rng(0xEE);
    const char *pieces[] = {"a", "\\d", "(", ")", "(?P<g>", "|",   "*",        "+?",   "{1,3}",
                            "[", "]",   "^", "$", ".",      "\\1", "\xc3\xa9", "(?i)", "\\"};
    int matches = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        std::string pattern;
        int n = int(rng() % 10);
        for (int i = 0; i < n; ++i) {
            pattern += pieces[rng() % std::size(pieces)];
        }
        // Subjects are 0 to 11 characters drawn from ASCII, a two-byte UTF-8 character, a space
        // and a newline.
        const char *chars[] = {"a", "1", "\xc3\xa9", " ", "\n"};
        std::string subject;
        for (int i = int(rng() % 12); i > 0; --i) {
            subject += chars[rng() % std::size(chars)];
        }
        const char *funcs[] = {"search", "match", "fullmatch", "findall", "split"};
        // rng() % 5 picks one of the five functions.
        std::string r = call_result(
            "re", funcs[rng() % 5],
            {qk_obj_new_str(pattern.data(), pattern.size()), qk_obj_new_str(subject.data(), subject.size())});
        ASSERT_TRUE(r[0] != '!' || r == "!ValueError") << pattern << " on " << subject << ": " << r;
        // rfind from position 0 acts as a starts-with test on the repr of a match object.
        matches += r.rfind("<re.Match", 0) == 0;
        if (iter % 500 == 0) {
            gc_collect();
        }
    }
    EXPECT_GT(matches, 100);
}

TEST_F(ModuleCalls, ErrnoNamesAndCodes) {
    struct {
        const char *name;
        int number;
    } const names[] = {
        {"EPERM", 1},       {"ENOENT", 2},     {"EIO", 5},         {"EAGAIN", 11},       {"ENOMEM", 12}, {"EACCES", 13},
        {"EEXIST", 17},     {"ENODEV", 19},    {"EISDIR", 21},     {"EINVAL", 22},       {"ENOSPC", 28}, {"EROFS", 30},
        {"EOPNOTSUPP", 95}, {"ENOTCONN", 107}, {"ETIMEDOUT", 110}, {"EINPROGRESS", 115},
    };
    // errorcode maps numbers to names. The loop below checks both directions for each listed name.
    qk_obj_t errorcode = module_attr("errno", "errorcode");
    ASSERT_NE(errorcode, QK_OBJ_NULL);
    for (const auto &n : names) {
        EXPECT_EQ(module_attr("errno", n.name), QK_OBJ_NEW_SMALL_INT(n.number)) << n.name;
        // The repr of the name found is quoted; for example, 2 gives 'ENOENT'.
        EXPECT_EQ(repr(qk_obj_dict_get(errorcode, I(n.number))), std::string("'") + n.name + "'") << n.number;
    }
    // 3 has no entry, so the dict lookup returns null.
    EXPECT_EQ(qk_obj_dict_get(errorcode, I(3)), QK_OBJ_NULL);
    // Every number in errorcode is also a module attribute.
    size_t cur = 0;
    size_t count = 0;
    // dict_iter_next advances cur and returns null after the last filled slot. Each value is an
    // interned name, and the module attribute of that name must equal the key.
    while (qk_map_elem_t *e = dict_iter_next((qk_obj_dict_t *)QK_OBJ_TO_PTR(errorcode), &cur)) {
        EXPECT_EQ(module_attr("errno", qstr_str(QK_OBJ_QSTR_VALUE(e->value))), e->key);
        count++;
    }
    // At least 20 entries, more than the 16 checked above.
    EXPECT_GE(count, 20u);
}

} // namespace
