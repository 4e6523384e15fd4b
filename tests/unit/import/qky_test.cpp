// Compiled module files: header checks, interned strings and constants, raw codes with children and
// their scope flags, running what was loaded, and closing the reader on every path.
#include <gtest/gtest.h>

#include <string>

#include "py/objexcept.h"
#include "py/objfunbc.h"
#include "py/persistentcode.h"
#include "py/qkstate.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "tests/unit/engine/engine_support.h"

namespace {

// Builds the bytes of a compiled module.
struct Qky {
    // b accumulates the file's bytes, and each builder returns *this so that calls chain.
    std::string b;
    Qky &byte(int v) {
        b += (char)v;
        return *this;
    }
    Qky &bytes(const std::string &s) {
        b += s;
        return *this;
    }
    // For example, 300 gives the low group 0x2c first; after the shift v is 2, so 0x82 is inserted
    // in front, giving 0x82 0x2c. Zero gives a single 0 byte.
    Qky &uint(size_t v) { // 7-bit groups, most significant first
        std::string groups(1, (char)(v & 0x7f));
        while (v >>= 7) {
            groups.insert(groups.begin(), (char)(0x80 | (v & 0x7f)));
        }
        b += groups;
        return *this;
    }
    // The defaults form a header that loads. HeaderChecksInOrder changes one field at a time.
    Qky &header(int magic = 'L', int version = 6, int feature = 0, int bits = 31) {
        return byte(magic).byte(version).byte(feature).byte(bits);
    }
    // The length is shifted left with low bit 0, meaning text follows, and ends with a zero byte.
    // The built-in form in BuiltInStringNumbersAndEveryKindOfConstant uses low bit 1 with an index
    // instead.
    Qky &qstr_text(const std::string &s) { return uint(s.size() << 1).bytes(s).byte(0); }
    // A raw code: kind 0, the body, and the children (already encoded) when there are any.
    Qky &raw_code(const std::string &body, const std::vector<std::string> &children = {}) {
        // For example, a 6-byte body with no children is written as 48, and with children as 52.
        // The child count and the child encodings follow the body.
        uint(body.size() << 3 | (children.empty() ? 0 : 4)).bytes(body);
        if (!children.empty()) {
            uint(children.size());
            for (const std::string &c : children) {
                b += c;
            }
        }
        return *this;
    }
};

// A reader over the bytes that counts its closes.
struct counting_reader_t {
    std::string data;
    size_t pos = 0;
    int closes = 0;
};

// Returning QK_READER_EOF past the end lets the truncated cases in DamagedFilesAreIncompatible
// reach the loader's end-of-file path.
qk_uint_t counting_readbyte(void *d) {
    auto *r = static_cast<counting_reader_t *>(d);
    return r->pos < r->data.size() ? (byte)r->data[r->pos++] : QK_READER_EOF;
}

// Each test expects exactly one close per load, whether the load succeeds or fails.
void counting_close(void *d) {
    static_cast<counting_reader_t *>(d)->closes++;
}

// The body of a module that runs `code` (n_state stack slots, no locals), named by qstr index 1.
std::string module_body(int n_state, const std::string &code, const std::string &signature_tail = "") {
    std::string body;
    if (signature_tail.empty()) {
        // n_state minus 1 goes above the low three bits, so n_state 2 gives 8. With a tail, bit
        // 0x80 marks that the tail bytes continue the signature.
        body += (char)((n_state - 1) << 3);
    } else {
        body += (char)(0x80 | ((n_state - 1) << 3));
        body += signature_tail;
    }
    body += (char)(1 << 1); // n_info 1, n_cell 0
    body += (char)1;        // the name: qstr index 1
    return body + code;
}

class Qky_ : public engine_test::EngineTest {
  protected:
    counting_reader_t source;
    // One cm is reused for every load in a test. run_loaded reads the rc and context that the last
    // load left there.
    qk_compiled_module_t cm = {};
    // Loads the bytes into a context over __main__'s globals; "" or "Type: message".
    std::string load(const std::string &bytes) {
        source.data = bytes;
        source.pos = 0;
        source.closes = 0;
        // A fresh context is made on each load, with __main__'s globals. Code run later therefore
        // writes globals that global_str can read. rc is reset so that a failed load leaves no
        // stale code.
        cm.context = m_new0(qk_module_context_t, 1);
        cm.context->module.base.type = &qk_type_module;
        cm.context->module.globals = &QK_STATE_VM(dict_main);
        cm.rc = nullptr;
        qk_reader_t reader = {&source, counting_readbyte, counting_close};
        nlr_buf_t nlr;
        // Any exception from the load is turned into "Type: message", so load itself never raises
        // into the test.
        if (nlr_push(&nlr) == 0) {
            qk_raw_code_load(&reader, &cm);
            nlr_pop();
            return "";
        }
        qk_obj_t exc = (qk_obj_t)nlr.ret_val;
        return qstr_str(qk_obj_get_type(exc)->name) + std::string(": ") + engine_test::str_of(exc);
    }
    // Runs the loaded top-level code with __main__'s globals.
    std::string run_loaded() {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            // This needs a successful load, since cm.rc is used as is. Unlike load, only the
            // exception's message is returned, not its type.
            qk_call_function_0(qk_make_function_from_proto_fun(cm.rc, cm.context, nullptr));
            nlr_pop();
            return "";
        }
        return engine_test::str_of((qk_obj_t)nlr.ret_val);
    }
};

// x = 42; print(x)
const std::string print_x = std::string("\xaa\x16\x02\x11\x03\x11\x02\x34\x01\x59\x51\x63", 12);

TEST_F(Qky_, AModuleLoadsAndRuns) {
    Qky f;
    // The file declares four strings and no constants. Index 1, "<module>", is the name that
    // module_body refers to.
    f.header().uint(4).uint(0).qstr_text("mod.py").qstr_text("<module>").qstr_text("x").qstr_text("print");
    f.raw_code(module_body(2, print_x));
    ASSERT_EQ(load(f.b), "");
    EXPECT_EQ(source.closes, 1) << "closed after a load";
    EXPECT_STREQ(qstr_str(cm.context->constants.qstr_table[0]), "mod.py");
    // The loaded "print" compares equal to the built-in QK_QSTR_print, which is what interning
    // gives.
    EXPECT_EQ(cm.context->constants.qstr_table[3], QK_QSTR_print) << "texts are interned";
    ASSERT_EQ(cm.rc->kind, QK_CODE_BYTECODE);
    EXPECT_EQ(cm.rc->n_children, 0u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_loaded(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "42\r\n");
    EXPECT_EQ(engine_test::global_str("x"), "42");
}

TEST_F(Qky_, BuiltInStringNumbersAndEveryKindOfConstant) {
    Qky f;
    // The file has three strings and two constants, and the last two strings are given as built-in
    // indices with low bit 1. Each constant is a tag byte and its data, in the order of the tuple
    // comment. str and bytes carry a length, the text and a zero; ints and floats carry only a
    // length and the text.
    f.header().uint(3).uint(2);
    f.qstr_text("const.py").uint(QK_QSTR__lt_module_gt_ << 1 | 1).uint(QK_QSTR_value << 1 | 1);
    // (None, False, True, Ellipsis, 'h\xc3\xa9', b'', b'ab', 12345678901234567890, -7, 2.5, -0.0, ())
    f.byte(10).uint(12);
    f.byte(1).byte(2).byte(3).byte(4);
    f.byte(5).uint(3).bytes("h\xc3\xa9").byte(0);
    f.byte(6).uint(0).byte(0);
    f.byte(6).uint(2).bytes("ab").byte(0);
    f.byte(7).uint(20).bytes("12345678901234567890");
    f.byte(7).uint(2).bytes("-7");
    f.byte(8).uint(3).bytes("2.5");
    f.byte(8).uint(4).bytes("-0.0");
    f.byte(10).uint(0);
    f.byte(5).uint(0).byte(0); // the second constant: an empty str
    // value = <const 0>
    f.raw_code(module_body(1, std::string("\x23\x00\x16\x02\x51\x63", 6)));
    ASSERT_EQ(load(f.b), "");
    EXPECT_EQ(cm.context->constants.qstr_table[1], QK_QSTR__lt_module_gt_);
    EXPECT_EQ(cm.context->constants.obj_table[1], QK_OBJ_NEW_QSTR(QK_QSTR_));
    EXPECT_EQ(run_loaded(), "");
    EXPECT_EQ(engine_test::global_str("value"),
              "(None, False, True, Ellipsis, 'h\xc3\xa9', b'', b'ab', 12345678901234567890, -7, 2.5, -0.0, ())");
}

TEST_F(Qky_, ChildrenAndTheirScopeFlags) {
    // def g(): yield 1 -- a generator: the signature's continuation byte carries flag bit 0.
    std::string gen_code("\x81\x67\x59\x51\x63", 5);
    // The child is encoded on its own and then handed whole to the parent's raw_code, which sets
    // the children bit and writes the count.
    std::string child = Qky().raw_code(module_body(1, gen_code, std::string("\x40", 1))).b;
    // def f(): return 3
    std::string plain = Qky().raw_code(module_body(1, std::string("\x83\x63", 2))).b;
    Qky f;
    f.header().uint(4).uint(0).qstr_text("gen.py").qstr_text("<module>").qstr_text("g").qstr_text("f");
    // g = <child 0>; f = <child 1>
    f.raw_code(module_body(1, std::string("\x32\x00\x16\x02\x32\x01\x16\x03\x51\x63", 10)), {child, plain});
    ASSERT_EQ(load(f.b), "");
    ASSERT_EQ(cm.rc->n_children, 2u);
    EXPECT_TRUE(cm.rc->children[0]->is_generator);
    EXPECT_FALSE(cm.rc->children[0]->is_async);
    EXPECT_FALSE(cm.rc->children[1]->is_generator);
    EXPECT_EQ(run_loaded(), "");
    // The run calls both children through the globals set by the loaded code, so the generator
    // flag is exercised as well as read.
    engine_test::outcome o = engine_test::run("r = [v for v in g()] + [f()]\n");
    ASSERT_TRUE(o.ok) << o.type << ": " << o.message;
    EXPECT_EQ(engine_test::global_str("r"), "[1, 3]");
}

// 'Q' is reported before anything else, even with a wrong version and width. Wrong magic, version
// or width, and a native architecture with sub-version 0, are all just incompatible. A width of 30
// loads while 32 does not.
TEST_F(Qky_, HeaderChecksInOrder) {
    struct {
        int magic, version, feature, bits;
        const char *error;
    } cases[] = {
        {'Q', 6, 0, 31, "ValueError: Quokka .qky file; use Larkspur qky-cross"},
        {'Q', 5, 0, 63, "ValueError: Quokka .qky file; use Larkspur qky-cross"}, // named before any other check
        {'M', 6, 0, 31, "ValueError: incompatible .qky file"},
        {'L', 5, 0, 31, "ValueError: incompatible .qky file"},
        {'L', 6, 0, 32, "ValueError: incompatible .qky file"},
        {'L', 6, 1 << 2, 31, "ValueError: incompatible .qky file"}, // native code, old sub-version
        {'L', 6, 1 << 2 | 3, 31, "ValueError: native code in .qky unsupported"},
        {'L', 6, 9 << 2 | 3, 31, "ValueError: native code in .qky unsupported"},
        {'L', 6, 0x40, 31, "ValueError: incompatible .qky file"}, // feature bit 6
        {'L', 6, 0x43, 31, "ValueError: incompatible .qky file"},
        {'L', 6, 3, 31, ""}, // sub-version bits alone are fine
        {'L', 6, 0, 30, ""},
    };
    for (const auto &c : cases) {
        Qky f;
        // Every case has the same valid contents after the header, so the header alone decides the
        // outcome.
        f.header(c.magic, c.version, c.feature, c.bits).uint(4).uint(0);
        f.qstr_text("m.py").qstr_text("<module>").qstr_text("x").qstr_text("print").raw_code(module_body(2, print_x));
        EXPECT_EQ(load(f.b), c.error) << (char)c.magic << " " << c.version << " " << c.feature << " " << c.bits;
        EXPECT_EQ(source.closes, 1) << "closed on success and on error";
    }
}

TEST_F(Qky_, DamagedFilesAreIncompatible) {
    // base() writes two strings and one constant so that each case can append the damaged part
    // where a constant or the raw code is read.
    auto base = [] {
        Qky f;
        f.header().uint(2).uint(1).qstr_text("m.py").qstr_text("<module>");
        return f;
    };
    std::string body = module_body(1, std::string("\x51\x63", 2));
    struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"a function table constant", base().byte(0).uint(0).raw_code(body).b},
        {"an unknown constant type", base().byte(11).uint(0).raw_code(body).b},
        {"native raw code",
         [&] {
             Qky f = base();
             f.byte(1);
             // The size is written with low bit 1, marking the raw code as native rather than kind
             // 0.
             return f.uint(body.size() << 3 | 1).bytes(body).b;
         }()},
        {"an empty body",
         [&] {
             Qky f = base();
             f.byte(1);
             return f.uint(0).b;
         }()},
        {"a string number beyond the built-in ones",
         [] {
             Qky f;
             return f.header().uint(2).uint(0).qstr_text("m.py").uint(60000 << 1 | 1).b;
         }()},
        {"no strings at all", Qky().header().uint(0).uint(0).b},
        {"the end of the file inside a body",
         [&] {
             Qky f = base();
             // The size claims the whole body, but only its first byte follows, so the reader hits
             // the end mid-body.
             f.byte(1).uint(body.size() << 3).bytes(body.substr(0, 1));
             return f.b;
         }()},
        {"the end of the file inside the header", std::string("L\x06", 2)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(load(c.bytes), "ValueError: incompatible .qky file") << c.what;
        EXPECT_EQ(source.closes, 1) << c.what;
    }
    // A constant whose text is no number is the number parser's error.
    Qky f = base();
    f.byte(7).uint(3).bytes("1x2").raw_code(body);
    EXPECT_EQ(load(f.b), "ValueError: invalid syntax for integer with base 10");
}

} // namespace
