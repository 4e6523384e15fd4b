// Test support for the compiler: interpreter state and the compile-and-disassemble runner.
#include "tests/unit/compile/compile_support.h"

#include <pthread.h>
#include <ctype.h>
#include <string.h>

#include <sstream>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/qstr.h"
#include "py/showbc.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

namespace compile_test {

namespace {

// Static backing store for the collector; start_vm clamps the requested size to this, so
// start_vm(2 MiB) still gets 1 MiB.
constexpr size_t HEAP_MAX = 1024 * 1024;
alignas(16) uint8_t heap[HEAP_MAX];

char *thread_stack_top() {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    // pthread_getattr_np is a GNU extension; pthread_attr_getstack reports the lowest address and
    // the size, so the highest address of this thread's stack is addr + size, which is what
    // qk_stack_set_top receives.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return (char *)addr + size;
}

std::string qstr_text(qstr q) {
    size_t len;
    // Uses the stored length rather than a terminator, so the string is built from exactly len
    // bytes.
    const uint8_t *data = qstr_data(q, &len);
    return std::string((const char *)data, len);
}

// Compiles and disassembles into `out` (from source, or from the tree when src is null); C-like because
// a raise jumps over this frame.
bool run_compile(const std::string *src, qk_parse_input_kind_t kind, bool is_repl, qk_parse_node_t root, vstr_t *out,
                 qk_obj_t *exc) {
    nlr_buf_t nlr;
    // The first return is 0; a raise anywhere below longjmps back here with a non-zero value and
    // the exception in nlr.ret_val.
    if (nlr_push(&nlr) == 0) {
        qstr source = qstr_from_str("<test>");
        // Defaults to the caller's tree with no chunks; source text, when given, replaces it.
        qk_parse_tree_t tree = {root, nullptr};
        if (src != nullptr) {
            qk_lexer_t *lex = qk_lexer_new_from_str_len(source, src->data(), src->size(), 0);
            tree = qk_parse(lex, kind);
        }
        qk_module_context_t *context;
        qk_raw_code_t *rc = qk_compile_to_raw_code(&tree, source, is_repl, &context);
        qk_print_t print;
        vstr_init_print(out, 256, &print);
        qk_bytecode_print(&print, rc, &context->constants);
        // The handler must be popped before the normal return, or a later raise would jump into
        // this finished frame.
        nlr_pop();
        return true;
    }
    *exc = (qk_obj_t)nlr.ret_val;
    return false;
}

bool run_compile_context(const std::string *src, qk_module_context_t **context, qk_raw_code_t **rc) {
    nlr_buf_t nlr;
    // On a raise neither output is written, which is why callers set both to null beforehand and
    // return null on false.
    if (nlr_push(&nlr) == 0) {
        qstr source = qstr_from_str("<test>");
        qk_lexer_t *lex = qk_lexer_new_from_str_len(source, src->data(), src->size(), 0);
        qk_parse_tree_t tree = qk_parse(lex, QK_PARSE_FILE_INPUT);
        *rc = qk_compile_to_raw_code(&tree, source, false, context);
        nlr_pop();
        return true;
    }
    return false;
}

} // namespace

qk_module_context_t *compile_context(const std::string &src) {
    qk_module_context_t *context = nullptr;
    qk_raw_code_t *rc = nullptr;
    return run_compile_context(&src, &context, &rc) ? context : nullptr;
}

qk_raw_code_t *compile_raw(const std::string &src) {
    qk_module_context_t *context = nullptr;
    qk_raw_code_t *rc = nullptr;
    return run_compile_context(&src, &context, &rc) ? rc : nullptr;
}

void start_vm(size_t heap_bytes, uint8_t opt_level) {
    // Zeroing the whole state means no qstrs, heap or handlers survive from a previous test.
    memset(&qk_state_ctx, 0, sizeof(qk_state_ctx));
    qk_stack_set_top(thread_stack_top());
    qk_stack_set_limit(1024 * 1024);
    gc_init(heap, heap + (heap_bytes < HEAP_MAX ? heap_bytes : HEAP_MAX));
    qstr_init();
    qk_obj_exception_init_vm_state();
    QK_STATE_VM(qk_optimise_value) = opt_level;
}

void stop_vm() {
    gc_deinit();
    // Drops any handler still registered, so the next test starts without a pointer into a
    // finished frame.
    qk_state_ctx.thread.nlr_top = nullptr;
}

static outcome compile_helper(const std::string *src, qk_parse_input_kind_t kind, bool is_repl, qk_parse_node_t root) {
    outcome out;
    vstr_t listing;
    qk_obj_t exc = QK_OBJ_NULL;
    if (run_compile(src, kind, is_repl, root, &listing, &exc)) {
        out.ok = true;
        out.listing = normalise(std::string(vstr_str(&listing), vstr_len(&listing)));
        return out;
    }
    // type, message, line and block are filled only on this failure path; ok stays false.
    out.type = qstr_text(qk_obj_get_type(exc)->name);
    qk_obj_exception_t *native = qk_obj_exception_get_native(exc);
    size_t n_args;
    qk_obj_t *args;
    qk_obj_tuple_get(native->args, &n_args, &args);
    // The message is taken only when the first argument is a str; otherwise it stays empty.
    if (n_args > 0 && qk_obj_is_str(args[0])) {
        size_t len;
        const char *data = qk_obj_str_get_data(args[0], &len);
        out.message.assign(data, len);
    }
    size_t n_tb;
    size_t *tb;
    qk_obj_exception_get_traceback(exc, &n_tb, &tb);
    // The traceback is a flat array of TRACEBACK_ENTRY_LEN-sized entries, newest last. With two
    // entries of length L, the newest starts at tb[L], its line is tb[L + 1] and its block qstr is
    // tb[L + 2].
    if (n_tb >= TRACEBACK_ENTRY_LEN) {
        out.line = tb[n_tb - TRACEBACK_ENTRY_LEN + 1];
        qstr block = tb[n_tb - TRACEBACK_ENTRY_LEN + 2];
        out.block = block == QK_QSTRnull ? "" : qstr_text(block);
    }
    return out;
}

outcome compile(const std::string &src, qk_parse_input_kind_t kind, bool is_repl) {
    return compile_helper(&src, kind, is_repl, QK_PARSE_NODE_NULL);
}

outcome compile_tree(qk_parse_node_t root) {
    return compile_helper(nullptr, QK_PARSE_FILE_INPUT, false, root);
}

// A space is written only before a later non-space and never at the start, so leading and trailing
// spaces vanish: "  3:   af  X " becomes "3: af X". Every line ends in '\n', even a last line that
// had none.
std::string normalise(const std::string &listing) {
    std::string out;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        std::string collapsed;
        bool space = false;
        for (char c : line) {
            if (c == ' ') {
                space = true;
                continue;
            }
            if (space && !collapsed.empty()) {
                collapsed += ' ';
            }
            space = false;
            collapsed += c;
        }
        out += collapsed;
        out += '\n';
    }
    return out;
}

// The lines of the block of raw code `name`: from its header line to the next blank line.
static std::vector<std::string> block_lines(const std::string &listing, const std::string &name) {
    std::vector<std::string> lines;
    std::istringstream in(listing);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            // A block header starts with "name: " and contains " bytes, "; only the first match is
            // used, and the closing blank line is not included. An unknown name yields no lines.
            inside = line.rfind(name + ": ", 0) == 0 && line.find(" bytes, ") != std::string::npos;
        } else if (line.empty()) {
            break;
        }
        if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<insn> instructions(const std::string &listing, const std::string &name) {
    std::vector<insn> out;
    for (const std::string &line : block_lines(listing, name)) {
        size_t colon = line.find(": ");
        // Keeps only lines whose leading digits end exactly at the first ": ", so "lines: 3:2" and
        // "prelude 00 02" are skipped while "0: 81 ..." is kept.
        if (colon == std::string::npos || line.find_first_not_of("0123456789") != colon) {
            continue;
        }
        insn i;
        i.offset = (unsigned)std::stoul(line.substr(0, colon));
        // Hex byte pairs follow, then the instruction name (upper case).
        size_t pos = colon + 2;
        // Takes lower-case hex pairs followed by a space or the line end; the upper-case test
        // stops at a mnemonic such as "DE...". For "3: 4b 08 FOR_ITER -> 13", bytes is "4b 08" and
        // text is "FOR_ITER -> 13"; pos += 3 skips a pair and its space.
        while (pos + 2 <= line.size() && isxdigit((unsigned char)line[pos]) && isxdigit((unsigned char)line[pos + 1]) &&
               (pos + 2 == line.size() || line[pos + 2] == ' ') && !isupper((unsigned char)line[pos])) {
            if (!i.bytes.empty()) {
                i.bytes += ' ';
            }
            i.bytes += line.substr(pos, 2);
            pos += 3;
        }
        // A line holding only bytes gets empty text.
        i.text = pos < line.size() ? line.substr(pos) : "";
        out.push_back(i);
    }
    return out;
}

std::vector<std::string> instruction_texts(const std::string &listing, const std::string &name) {
    std::vector<std::string> out;
    for (const insn &i : instructions(listing, name)) {
        out.push_back(i.text);
    }
    return out;
}

std::string header(const std::string &listing, const std::string &name) {
    std::string out;
    for (const std::string &line : block_lines(listing, name)) {
        // Stops at the first instruction line, so the result is the header through the "cells:"
        // line.
        if (line.find_first_not_of("0123456789") == line.find(": ") && line.find(": ") != std::string::npos) {
            break;
        }
        out += line + "\n";
    }
    return out;
}

std::ostream &operator<<(std::ostream &os, const outcome &o) {
    if (o.ok) {
        return os << "listing:\n" << o.listing;
    }
    // Used by the gtest failure messages for a compile that raised.
    return os << o.type << " \"" << o.message << "\" at line " << o.line << " in " << o.block;
}

} // namespace compile_test
