// Test support for the execution engine: interpreter set-up and source runners.
#include "tests/unit/engine/engine_support.h"

#include <pthread.h>
#include <string.h>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/vstr.h"

namespace engine_test {

namespace {

// start_vm clamps requested sizes to these capacities; for example, a 2 MiB heap request gets 1
// MiB.
constexpr size_t HEAP_MAX = 1024 * 1024;
constexpr size_t PYSTACK_MAX = 256 * 1024;
// Static buffers, reused by every start_vm, so objects from one test cannot survive into the next
// interpreter.
alignas(16) uint8_t heap[HEAP_MAX];
alignas(16) uint8_t pystack[PYSTACK_MAX];

// pthread_attr_getstack gives the lowest address of the thread's stack and its size, so addr +
// size is its upper end.
char *thread_stack_top() {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return (char *)addr + size;
}

// C-like: a raise lands here.
bool run_source(const char *src, size_t len, qk_obj_t *exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_lexer_t *lex = qk_lexer_new_from_str_len(qstr_from_str("<test>"), src, len, 0);
        // dict_main serves as both globals and locals, so top-level names land where global_str
        // looks them up.
        qk_parse_compile_execute(lex, QK_PARSE_FILE_INPUT, &QK_STATE_VM(dict_main), &QK_STATE_VM(dict_main));
        nlr_pop();
        return true;
    }
    *exc = (qk_obj_t)nlr.ret_val;
    return false;
}

std::string print_to_string(qk_obj_t o, qk_print_kind_t kind) {
    vstr_t vstr;
    qk_print_t print;
    // The buffer starts at 32 bytes and grows as the printer writes, so long output is not cut
    // off.
    vstr_init_print(&vstr, 32, &print);
    qk_obj_print_helper(&print, o, kind);
    return std::string(vstr.buf, vstr.len);
}

} // namespace

void start_vm(size_t heap_bytes, size_t pystack_bytes) {
    // Zeroing the whole state first discards anything the previous test left, including its
    // handler chain and globals.
    memset(&qk_state_ctx, 0, sizeof(qk_state_ctx));
    qk_stack_set_top(thread_stack_top());
    // Sets the machine stack limit at 1 MiB below the top found above.
    qk_stack_set_limit(1024 * 1024);
    gc_init(heap, heap + (heap_bytes < HEAP_MAX ? heap_bytes : HEAP_MAX));
    qk_pystack_init(pystack, pystack + (pystack_bytes < PYSTACK_MAX ? pystack_bytes : PYSTACK_MAX));
    qk_init();
}

void stop_vm() {
    gc_deinit();
    // Clears the handler chain so no nlr_buf from a finished test stays linked.
    qk_state_ctx.thread.nlr_top = nullptr;
}

outcome run(const std::string &src) {
    outcome out;
    qk_obj_t exc = QK_OBJ_NULL;
    out.ok = run_source(src.data(), src.size(), &exc);
    if (!out.ok) {
        // The exception lives in the GC heap, so it is only usable until the next stop_vm and
        // start_vm.
        out.exc = exc;
        out.type = qstr_str(qk_obj_get_type(exc)->name);
        out.message = str_of(exc);
    }
    return out;
}

std::string global_str(const char *name) {
    qk_obj_t v = qk_obj_dict_get(QK_OBJ_FROM_PTR(&QK_STATE_VM(dict_main)), QK_OBJ_NEW_QSTR(qstr_from_str(name)));
    // A missing key comes back as QK_OBJ_NULL, which is reported as "<missing>".
    return v == QK_OBJ_NULL ? "<missing>" : str_of(v);
}

std::string str_of(qk_obj_t o) {
    return print_to_string(o, PRINT_STR);
}

std::string repr_of(qk_obj_t o) {
    return print_to_string(o, PRINT_REPR);
}

std::string traceback_text(qk_obj_t exc, int limit) {
    vstr_t vstr;
    qk_print_t print;
    vstr_init_print(&vstr, 64, &print);
    // limit bounds how much of the traceback is printed.
    qk_obj_print_exception_with_limit(&print, exc, limit);
    return std::string(vstr.buf, vstr.len);
}

} // namespace engine_test
