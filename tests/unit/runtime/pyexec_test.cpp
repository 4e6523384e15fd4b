// Source execution: result codes of the ways a run ends, what is printed, where an error was
// raised, the raw REPL's end markers, running a file from a volume, and exit callbacks.
#include <gtest/gtest.h>

#include <string>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objexcept.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "shared-module/atexit/atexit.h"
#include "shared/runtime/pyexec.h"
#include "shared/runtime/stdout_cooked.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/console_hal.h"
#include "supervisor/shared/interrupt_char.h"
#include "tests/unit/engine/engine_support.h"
#include "tests/unit/vfs/vfs_fixture.h"

namespace {

// What one run gives back: the int returned by parse_compile_execute, the captured stdout, and the
// result record the call fills in.
struct run_t {
    int code;
    std::string output;
    pyexec_result_t result;
};

// RUN_FLAG_FROM_BUFFER is always ORed in so the source comes from the buffer. The caller's flags
// are added on top, and stdout is captured around the call so the test can compare printed output
// and tracebacks exactly.
run_t run(const std::string &src, int flags = 0, pyexec_input_kind_t kind = PYEXEC_INPUT_FILE) {
    run_t r{};
    pyexec_buffer_t buffer = {src.data(), src.size()};
    testing::internal::CaptureStdout();
    r.code = parse_compile_execute(&buffer, kind, RUN_FLAG_FROM_BUFFER | flags, &r.result);
    r.output = testing::internal::GetCapturedStdout();
    return r;
}

class Pyexec : public engine_test::EngineTest {};

TEST_F(Pyexec, HowARunEndsGivesItsResultCode) {
    struct {
        const char *src;
        int code;
        const char *output;
    } cases[] = {
        {"x = 1\n", 0, ""},
        {"print('hi')\n", 0, "hi\r\n"},
        {"raise SystemExit\n", 0x100, ""},
        {"raise SystemExit(None)\n", 0x100, ""},
        {"raise SystemExit(5)\n", 0x105, ""},
        {"raise SystemExit(0)\n", 0x100, ""},
        {"raise SystemExit(True)\n", 0x101, ""},
        {"raise SystemExit('bye')\n", 0x101, "bye\r\n"},
        {"raise KeyboardInterrupt\n", 130,
         "Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\nKeyboardInterrupt: \r\n"},
        {"x = 1\nraise ValueError('bad')\n", 1,
         "Traceback (most recent call last):\r\n  File \"<stdin>\", line 2, in <module>\r\nValueError: bad\r\n"},
        {"x = (\n", 1,
         "Traceback (most recent call last):\r\n  File \"<stdin>\", line 2\r\nSyntaxError: invalid syntax\r\n"},
    };
    for (const auto &c : cases) {
        run_t r = run(c.src);
        EXPECT_EQ(r.code, c.code) << c.src;
        EXPECT_EQ(r.result.return_code, c.code) << c.src;
        EXPECT_EQ(r.output, c.output) << c.src;
        // Every run, however it ends, must leave the interrupt character switched off (-1).
        EXPECT_EQ(qk_interrupt_char, -1) << "no interrupt character after a run";
        // Only a result of 0 leaves the exception null; SystemExit(0) returns 0x100, so it still
        // records its exception.
        if (c.code == 0) {
            EXPECT_EQ(r.result.exception, nullptr);
        } else {
            EXPECT_NE(r.result.exception, nullptr) << c.src;
        }
    }
}

TEST_F(Pyexec, AnErrorRecordsWhereItWasRaised) {
    run_t r = run("def f():\n    raise ValueError\n\nf()\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.result.exception_line, 2) << "the innermost entry";
    EXPECT_STREQ(r.result.exception_filename, "<stdin>");
    EXPECT_TRUE(qk_obj_exception_match(r.result.exception, &qk_type_ValueError));
    // A later clean run resets the record's exception to null, so an old error does not carry over
    // into it.
    r = run("print('fine')\n");
    EXPECT_EQ(r.result.exception, nullptr);
}

TEST_F(Pyexec, AReloadRequestEndsTheRunSilently) {
    // With the reload exception scheduled before the run, the run returns RESULT_RELOAD, prints no
    // traceback and takes the exception off the pending slot.
    qk_sched_exception(QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_reload_exception)));
    run_t r = run("x = 1\n");
    EXPECT_EQ(r.code, RESULT_RELOAD);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(QK_STATE_THREAD(qk_pending_exception), QK_OBJ_NULL);
}

TEST_F(Pyexec, EndMarkersFrameTheOutputForTheRawRepl) {
    // With RUN_FLAG_EOF_MARKERS, one 0x04 byte ends the normal output and another ends the error
    // output. A clean run therefore ends with two in a row, and a failing run has its traceback
    // between them.
    run_t ok = run("print('a')\n", RUN_FLAG_EOF_MARKERS);
    EXPECT_EQ(ok.output, "a\r\n\x04\x04");
    run_t bad = run("print('a')\nraise OSError(5)\n", RUN_FLAG_EOF_MARKERS);
    EXPECT_EQ(bad.output,
              "a\r\n\x04Traceback (most recent call last):\r\n  File \"<stdin>\", line 2, in <module>\r\n"
              "OSError: [Errno 5] Input/output error\r\n\x04");
}

TEST_F(Pyexec, InteractiveInputPrintsExpressionValues) {
    // As in a REPL, single-statement input with the interactive flag prints the value of an
    // expression statement.
    run_t r = run("1 + 2\n", RUN_FLAG_INTERACTIVE, PYEXEC_INPUT_SINGLE);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "3\r\n");
}

// ---- Files from a volume ----

class PyexecFile : public engine_test::EngineTest {
  protected:
    vfs_test::RamDevice dev{256};
    // Mount entry for the root path; its object slot is filled in SetUp once the volume exists.
    qk_vfs_mount_t root = {"/", 1, QK_OBJ_NULL, nullptr};
    qk_obj_t vfs = QK_OBJ_NULL;
    void SetUp() override {
        EngineTest::SetUp();
        qk_obj_t bdev = vfs_test::new_device(&dev);
        // The FAT volume object is built through the type's make_new slot, the same path a Python
        // constructor call takes, with the block device as its one argument.
        vfs = QK_OBJ_TYPE_GET_SLOT(&qk_type_vfs_fat, make_new)(&qk_type_vfs_fat, 1, 0, &bdev);
        vfs_test::call(vfs, "mount", {qk_const_false, qk_const_true});
        root.obj = vfs;
        // Once recorded, paths under "/" resolve to this volume, so pyexec_file can open absolute
        // names on it.
        qk_vfs_mount_record(&root);
    }
    void TearDown() override {
        // The mount table points at this fixture's own mount entry, so it is cleared before the
        // fixture goes away and the next test does not see the stale entry.
        QK_STATE_VM(vfs_mount_table) = nullptr;
        QK_STATE_VM(vfs_cur) = nullptr;
        EngineTest::TearDown();
    }
    // Writes through the volume's Python-level methods, in the order open with "w", write, then
    // close, so the data is on the device before pyexec_file reads it.
    void put(const char *path, const std::string &text) {
        qk_obj_t f = vfs_test::call(vfs, "open", {vfs_test::str(path), vfs_test::str("w")});
        vfs_test::call(f, "write", {vfs_test::str(text)});
        vfs_test::call(f, "close");
    }
};

TEST_F(PyexecFile, AFileRunsUnderItsOwnNameAndLongNamesAreCut) {
    // Longer than 32 characters: the printed __file__ and the traceback show the whole name, while
    // the result record keeps a shortened copy.
    const char *name = "/a_file_name_longer_than_thirty_two_characters.py";
    put(name, "print(__file__)\nraise RuntimeError('from the file')\n");
    pyexec_result_t result;
    testing::internal::CaptureStdout();
    int code = pyexec_file(name, &result);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out,
              std::string(name) + "\r\nTraceback (most recent call last):\r\n  File \"" + name +
                  "\", line 2, in <module>\r\nRuntimeError: from the file\r\n");
    EXPECT_EQ(result.exception_line, 2);
    // The record keeps the first 32 bytes, here "/a_file_name_longer_than_thirty_".
    EXPECT_EQ(std::string(result.exception_filename), std::string(name).substr(0, 32));
}

TEST_F(PyexecFile, AMissingFileIsAnErrorOfTheRun) {
    pyexec_result_t result;
    testing::internal::CaptureStdout();
    int code = pyexec_file("/missing.py", &result);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "OSError: [Errno 2] No such file/directory: /missing.py\r\n");
    // The file could not be opened, so only the OSError line is printed with no traceback, and
    // exception_line stays -1.
    EXPECT_EQ(result.exception_line, -1) << "raised before any code ran: no traceback";
}

// ---- Exit callbacks ----

TEST_F(Pyexec, ExitCallbacksRunLastFirstAndSurviveFailures) {
    port_heap_init(); // the registry lives on the port heap
    // Defines the callbacks as globals of the main module, where the lookup lambda below finds
    // them.
    ASSERT_EQ(run("log = []\n"
                  "def f(*a, **k): print('f', a, k)\n"
                  "def g(): print('g'); raise ValueError('in g')\n"
                  "def h(): print('h')\n"
                  "def u(): print('unregistered')\n")
                  .code,
              0);
    auto global = [](const char *name) {
        return qk_obj_dict_get(QK_OBJ_FROM_PTR(&QK_STATE_VM(dict_main)), QK_OBJ_NEW_QSTR(qstr_from_str(name)));
    };
    // The argument array holds the positional arguments first, then key/value pairs. With n_args 1
    // and n_kw 1, f gets (1,) and {'k': 2}, which matches the printed "f (1,) {'k': 2}".
    qk_obj_t f_args[3] = {QK_OBJ_NEW_SMALL_INT(1), QK_OBJ_NEW_QSTR(qstr_from_str("k")), QK_OBJ_NEW_SMALL_INT(2)};
    ASSERT_TRUE(shared_module_atexit_register(global("f"), 1, 1, f_args));
    ASSERT_TRUE(shared_module_atexit_register(global("u"), 0, 0, nullptr));
    ASSERT_TRUE(shared_module_atexit_register(global("g"), 0, 0, nullptr));
    ASSERT_TRUE(shared_module_atexit_register(global("h"), 0, 0, nullptr));
    // u is unregistered before the run, so "unregistered" never appears in the output.
    shared_module_atexit_unregister(global("u"));
    pyexec_result_t program = {};
    program.return_code = 7;
    testing::internal::CaptureStdout();
    // Callbacks run in reverse order of registration (h, g, f). g's ValueError prints a traceback,
    // and f still runs after it.
    shared_module_atexit_execute(&program);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "h\r\ng\r\nTraceback (most recent call last):\r\n  File \"<stdin>\", line 3, in g\r\n"
              "ValueError: in g\r\nf (1,) {'k': 2}\r\n");
    EXPECT_EQ(program.return_code, 7) << "the program's result stays";
    // Empties the registry so no callbacks carry into later tests.
    atexit_reset();
}

// ---- The cooked console printer ----

TEST(CookedConsole, ALineFeedGetsACarriageReturnUnlessItHasOne) {
    struct {
        std::vector<std::string> pieces;
        const char *expected;
    } cases[] = {
        {{"a\nb\n"}, "a\r\nb\r\n"}, {{"a\r\nb"}, "a\r\nb"}, {{"\n\n"}, "\r\n\r\n"},
        {{"a\r", "\nb"}, "a\r\nb"}, // the carriage return came in the previous piece
        {{"a", "\nb"}, "a\r\nb"},   {{"\r\r\n"}, "\r\r\n"}, {{""}, ""},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        // Whether a line feed gets a carriage return depends on the last byte written before it,
        // and that state carries across calls. This priming write, whose output is thrown away,
        // gives every case the same starting state.
        qk_hal_stdout_tx_strn_cooked("x", 1); // no carriage return pending
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        for (const std::string &p : c.pieces) {
            // Pieces go out one call at a time. In {"a\r", "\nb"} the \r ended the first call, so
            // the \n that opens the second gets no extra \r. In "\r\r\n" the \n already follows a
            // \r and the text passes through unchanged.
            qk_print_str(&supervisor_cooked_print, p.c_str());
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
}

} // namespace
