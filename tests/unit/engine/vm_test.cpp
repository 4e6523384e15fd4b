// Behaviour of the interpreter seen from outside: traceback limits, the pending-work checks at jumps
// and method calls, and jump callbacks that restore the interpreter's namespaces.
#include "tests/unit/engine/engine_support.h"

#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/qkstate.h"
#include "py/runtime.h"

namespace engine_test {
namespace {

const char *three_deep = "def a():\n"
                         "    b()\n"
                         "def b():\n"
                         "    c()\n"
                         "def c():\n"
                         "    raise ValueError('deep')\n"
                         "a()\n";

TEST_F(EngineTest, TracebackLimitsChooseOutermostOrInnermostEntries) {
    outcome o = run(three_deep);
    ASSERT_FALSE(o.ok);
    const char *head = "Traceback (most recent call last):\r\n";
    const char *mod = "  File \"<test>\", line 7, in <module>\r\n";
    const char *fa = "  File \"<test>\", line 2, in a\r\n";
    const char *fb = "  File \"<test>\", line 4, in b\r\n";
    const char *fc = "  File \"<test>\", line 6, in c\r\n";
    const std::string tail = "ValueError: deep\n";
    const struct {
        int limit;
        std::string text;
    } cases[] = {
        {0, std::string(head) + mod + fa + fb + fc + tail},
        {10, std::string(head) + mod + fa + fb + fc + tail},
        {1, std::string(head) + mod + tail},
        {2, std::string(head) + mod + fa + tail},
        {-1, std::string(head) + fc + tail},
        {-2, std::string(head) + fb + fc + tail},
        {-9, std::string(head) + mod + fa + fb + fc + tail},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(traceback_text(o.exc, c.limit), c.text) << "limit " << c.limit;
    }
}

TEST_F(EngineTest, ReRaiseAddsNoSecondTracebackEntry) {
    outcome o = run("try:\n"
                    "    raise KeyError('k')\n"
                    "except KeyError:\n"
                    "    raise\n");
    ASSERT_FALSE(o.ok);
    EXPECT_EQ(traceback_text(o.exc, 0),
              "Traceback (most recent call last):\r\n  File \"<test>\", line 2, in <module>\r\nKeyError: k\n");
}

TEST_F(EngineTest, PendingExceptionIsRaisedAtTheNextJump) {
    qk_obj_t kbd = QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception));
    qk_sched_exception(kbd);
    outcome o = run("i = 0\n"
                    "while True:\n"
                    "    i += 1\n");
    ASSERT_FALSE(o.ok);
    EXPECT_EQ(o.type, "KeyboardInterrupt");
    EXPECT_EQ(o.exc, kbd); // the pre-built instance, no allocation
    EXPECT_EQ(global_str("i"), "1");
    EXPECT_EQ(QK_STATE_THREAD(qk_pending_exception), QK_OBJ_NULL);
    EXPECT_EQ(traceback_text(o.exc, 0),
              "Traceback (most recent call last):\r\n  File \"<test>\", line 3, in <module>\r\nKeyboardInterrupt: \n");

    // Raised again, it starts with a clean traceback.
    qk_sched_exception(kbd);
    // (the loop's first jump, to its condition at the bottom, already checks)
    o = run("n = 0\nwhile n < 5:\n    n += 1\n");
    ASSERT_FALSE(o.ok);
    EXPECT_EQ(global_str("n"), "0");
    EXPECT_EQ(traceback_text(o.exc, 0),
              "Traceback (most recent call last):\r\n  File \"<test>\", line 2, in <module>\r\nKeyboardInterrupt: \n");
}

TEST_F(EngineTest, StraightLineCodeIsNotInterrupted) {
    qk_obj_t kbd = QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception));
    qk_sched_exception(kbd);
    outcome o = run("x = 1\ny = x + 1\n");
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(QK_STATE_THREAD(qk_pending_exception), kbd);
    QK_STATE_THREAD(qk_pending_exception) = QK_OBJ_NULL; // (printing holds back while it is pending)
    EXPECT_EQ(global_str("y"), "2");
}

TEST_F(EngineTest, PendingExceptionIsRaisedAfterAMethodCall) {
    ASSERT_TRUE(run("class A:\n    def f(self):\n        return 5\na = A()\n").ok);
    qk_sched_exception(QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception)));
    outcome o = run("x = 0\nx = a.f()\n");
    ASSERT_FALSE(o.ok);
    EXPECT_EQ(o.type, "KeyboardInterrupt");
    EXPECT_EQ(global_str("x"), "0"); // the method ran, the result was not stored
}

// Runs src with its own globals dict under a handler; reports whether it raised.
bool exec_in_own_namespace(const char *src, qk_obj_dict_t *globals) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_lexer_t *lex = qk_lexer_new_from_str_len(qstr_from_str("<test>"), src, strlen(src), 0);
        qk_parse_compile_execute(lex, QK_PARSE_FILE_INPUT, globals, globals);
        nlr_pop();
        return false;
    }
    return true;
}

TEST_F(EngineTest, ExecutingRestoresNamespacesWhenItRaises) {
    qk_obj_t g = qk_obj_new_dict(0);
    qk_obj_dict_t *main_dict = &QK_STATE_VM(dict_main);
    ASSERT_EQ(qk_globals_get(), main_dict);
    EXPECT_TRUE(exec_in_own_namespace("y = 3\nraise ValueError\n", (qk_obj_dict_t *)QK_OBJ_TO_PTR(g)));
    EXPECT_EQ(qk_globals_get(), main_dict);
    EXPECT_EQ(qk_locals_get(), main_dict);
    EXPECT_EQ(str_of(qk_obj_dict_get(g, QK_OBJ_NEW_QSTR(qstr_from_str("y")))), "3");
    EXPECT_FALSE(exec_in_own_namespace("z = 4\n", (qk_obj_dict_t *)QK_OBJ_TO_PTR(g)));
    EXPECT_EQ(qk_globals_get(), main_dict);
}

int callback_runs;
void count_callback(void *) {
    callback_runs++;
}

// A callback registered inside the protected region runs when a raise passes; one registered outside
// (in the caller's frame, older than the handler) stays registered.
void raise_past_callback() {
    nlr_jump_callback_node_t inner;
    nlr_push_jump_callback(&inner, count_callback);
    outcome o = run("raise ValueError('through')\n");
    (void)o;
    nlr_pop_jump_callback(false);
}

__attribute__((noinline)) void register_and_raise() {
    nlr_jump_callback_node_t inner;
    nlr_push_jump_callback(&inner, count_callback);
    nlr_jump((void *)QK_OBJ_NEW_SMALL_INT(1));
}

__attribute__((noinline)) int raise_under_handler() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        register_and_raise();
    }
    return callback_runs;
}

TEST_F(EngineTest, JumpCallbacksRunOnlyForFramesTheRaiseLeaves) {
    callback_runs = 0;
    raise_past_callback();
    EXPECT_EQ(callback_runs, 0); // the run() handler is inside; the callback's frame is not left

    nlr_jump_callback_node_t outer; // older than the handler: stays registered
    nlr_push_jump_callback(&outer, count_callback);
    EXPECT_EQ(raise_under_handler(), 1);
    EXPECT_EQ(QK_STATE_THREAD(nlr_jump_callback_top), &outer);
    nlr_pop_jump_callback(false);
    EXPECT_EQ(callback_runs, 1);
    EXPECT_EQ(QK_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

} // namespace
} // namespace engine_test
