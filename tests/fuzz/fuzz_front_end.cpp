// A seeded random-input driver for the compiler's front end: any byte sequence given to the lexer
// and parser must end in success or in one of the expected exceptions, never in a crash, a hang or
// unbounded memory.
//
// usage: fuzz_front_end [--iterations N] [--seconds S] [--seed SEED] [--max-len BYTES] [--verbose]
//
// Inputs are random bytes, soups of Python fragments, and mutations and splices of a small corpus of
// valid programs. Each is run through the lexer alone (every token until the end or an error kind)
// and through the parser and the compiler in a random input mode. Allowed outcomes: success, SyntaxError (and its
// IndentationError), MemoryError, NotImplementedError for a \N escape, and, while the number
// conversion lacks them, OverflowError for huge integer literals and NotImplementedError for
// imaginary ones, and RuntimeError "bytecode overflow" for code too large for the jumps. A parse tree must
// be well formed, the compiler must clear it, and the compiled bytecode must decode: valid opcodes, jumps
// onto instruction starts, child operands within the children.
// The heap is small and the port heap below it has a fixed size, so runaway memory use ends in
// MemoryError. A watchdog aborts an input that runs for more than 10 seconds; the sanitizer build
// turns memory errors into aborts. On a failure the driver prints the seed, the iteration and the
// input, and exits with status 1.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/qkstate.h"
#include "py/qstr.h"
#include "py/stackctrl.h"
#include "supervisor/port_heap.h"
#include "tests/fuzz/fuzz_options.h"

// ---- A bounded port heap ----

// The GC heap grows into areas taken from the port heap, which here is one static region of fixed
// size, like the board's.
alignas(16) static uint8_t port_region[512 * 1024];

static void start_port_heap() {
    port_heap_region_t region = {port_region, port_region + sizeof(port_region)};
    port_heap_init_regions(&region, 1, 0, nullptr);
}

// ---- The interpreter state ----

static const size_t HEAP_SIZE = 64 * 1024;
alignas(16) static uint8_t heap[HEAP_SIZE];

static char *thread_stack_top() {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return (char *)addr + size;
}

static void start_vm() {
    memset(&qk_state_ctx, 0, sizeof(qk_state_ctx));
    qk_stack_set_top(thread_stack_top());
    qk_stack_set_limit(1024 * 1024);
    gc_init(heap, heap + HEAP_SIZE);
    qstr_init();
    qk_obj_exception_init_vm_state();
}

static void stop_vm() {
    gc_deinit();
}

// ---- Runs ----

enum run_result {
    RUN_OK,
    RUN_RAISED,    // an allowed exception
    RUN_BAD_RAISE, // an exception of another type or message
    RUN_BAD_TREE,  // a malformed parse tree
    RUN_NO_END,    // the lexer produced more tokens than the input can explain
    RUN_BAD_CODE,  // compiled code that does not decode
};

static const char *run_result_text[] = {
    "ok", "raised", "unexpected exception", "malformed tree", "no end of tokens", "malformed bytecode"};

static std::string qstr_text(qstr q) {
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    return std::string((const char *)data, len);
}

static std::string describe_exception(qk_obj_t exc) {
    std::string text = qstr_text(qk_obj_get_type(exc)->name);
    size_t n;
    qk_obj_t *args;
    qk_obj_tuple_get(qk_obj_exception_get_native(exc)->args, &n, &args);
    if (n > 0 && qk_obj_is_qstr(args[0])) {
        text += ": " + qstr_text(QK_OBJ_QSTR_VALUE(args[0]));
    } else if (n > 0 && qk_obj_is_exact_type(args[0], &qk_type_str)) {
        const qk_obj_str_t *s = (const qk_obj_str_t *)QK_OBJ_TO_PTR(args[0]);
        text += ": " + std::string((const char *)s->data, s->len);
    }
    return text;
}

static bool exception_allowed(qk_obj_t exc, std::string *text) {
    *text = describe_exception(exc);
    return qk_obj_exception_match(exc, &qk_type_SyntaxError) || qk_obj_exception_match(exc, &qk_type_MemoryError) ||
        *text == "NotImplementedError: unicode name escapes" ||
        *text == "OverflowError: overflow converting long int to machine word" ||
        *text == "NotImplementedError: Operation or feature not supported"
        // Code too large for the bytecode's jumps (only very long inputs).
        || *text == "RuntimeError: bytecode overflow";
}

// Checks the shape of every node below pn: rule ids, child counts, leaf kinds. Depth-first with an
// explicit stack, since trees from random input may be deep.
static bool tree_well_formed(qk_parse_node_t root) {
    std::vector<qk_parse_node_t> todo{root};
    while (!todo.empty()) {
        qk_parse_node_t pn = todo.back();
        todo.pop_back();
        if (QK_PARSE_NODE_IS_NULL(pn) || QK_PARSE_NODE_IS_SMALL_INT(pn)) {
            continue;
        }
        if (QK_PARSE_NODE_IS_LEAF(pn)) {
            size_t kind = QK_PARSE_NODE_LEAF_KIND(pn);
            if (kind == QK_PARSE_NODE_TOKEN && QK_PARSE_NODE_LEAF_ARG(pn) >= QK_TOKEN_NUMBER_OF) {
                return false;
            }
            if (kind != QK_PARSE_NODE_ID && kind != QK_PARSE_NODE_STRING && kind != QK_PARSE_NODE_TOKEN) {
                return false;
            }
            continue;
        }
        qk_parse_node_struct_t *pns = (qk_parse_node_struct_t *)pn;
        size_t rule = QK_PARSE_NODE_STRUCT_KIND(pns);
        size_t n = QK_PARSE_NODE_STRUCT_NUM_NODES(pns);
        if (rule >= QK_PARSE_NUM_RULES || n > 1000000) {
            return false;
        }
        if (rule == RULE_const_object) {
            if (n != 1 || pns->nodes[0] == 0) {
                return false;
            }
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            todo.push_back(pns->nodes[i]);
        }
    }
    return true;
}

// The lexer alone: every token until the end or an error kind. C-like: a raise jumps over it.
static run_result run_lexer(const std::string *src, qk_obj_t *exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_lexer_t *lex = qk_lexer_new_from_str_len(qstr_from_str("<fuzz>"), src->data(), src->size(), 0);
        // Every token consumes a character, except INDENT/DEDENT (bounded by the lines) and the
        // injected f-string call (bounded by the literal's text).
        size_t limit = 4 * src->size() + 64;
        size_t count = 0;
        while (lex->tok_kind != QK_TOKEN_END && lex->tok_kind > QK_TOKEN_MALFORMED_FSTRING && count < limit) {
            qk_lexer_to_next(lex);
            ++count;
        }
        qk_lexer_free(lex);
        nlr_pop();
        return count < limit ? RUN_OK : RUN_NO_END;
    }
    *exc = (qk_obj_t)nlr.ret_val;
    return RUN_RAISED;
}

static run_result run_parser(const std::string *src, qk_parse_input_kind_t kind, qk_parse_tree_t *tree, qk_obj_t *exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_lexer_t *lex = qk_lexer_new_from_str_len(qstr_from_str("<fuzz>"), src->data(), src->size(), 0);
        *tree = qk_parse(lex, kind);
        nlr_pop();
        return RUN_OK;
    }
    *exc = (qk_obj_t)nlr.ret_val;
    return RUN_RAISED;
}

// The compiler over a parsed tree, which it always clears. C-like: a raise jumps over it.
static run_result run_compiler(qk_parse_tree_t *tree, qk_parse_input_kind_t kind, qk_raw_code_t **rc, qk_obj_t *exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_module_context_t *context;
        *rc = qk_compile_to_raw_code(tree, qstr_from_str("<fuzz>"), kind == QK_PARSE_SINGLE_INPUT, &context);
        nlr_pop();
        return RUN_OK;
    }
    *exc = (qk_obj_t)nlr.ret_val;
    return RUN_RAISED;
}

// Checks every compiled body below rc: the prelude decodes, every opcode is valid, every instruction
// ends inside the body, jumps land on instruction starts (or the end), child operands index children.
static bool bytecode_well_formed(const qk_raw_code_t *root, std::string *detail) {
    std::vector<const qk_raw_code_t *> todo{root};
    while (!todo.empty()) {
        const qk_raw_code_t *rc = todo.back();
        todo.pop_back();
        if (rc == nullptr || rc->kind != QK_CODE_BYTECODE || rc->fun_data == nullptr) {
            *detail = "raw code not compiled";
            return false;
        }
        qk_bc_prelude_t prelude;
        qk_bc_decode_prelude(rc->fun_data, &prelude);
        const uint8_t *end = rc->fun_data + rc->fun_data_len;
        if (prelude.sig.n_state < 1 || prelude.opcodes > end || prelude.line_info > prelude.line_info_top) {
            *detail = "prelude out of its body";
            return false;
        }
        std::vector<bool> starts(rc->fun_data_len + 1, false);
        std::vector<size_t> targets;
        for (const uint8_t *ip = prelude.opcodes; ip < end;) {
            starts[ip - rc->fun_data] = true;
            qk_bc_format_t format = qk_bc_opcode_format(ip[0]);
            if (format == QK_BC_FMT_INVALID) {
                *detail = "invalid opcode " + std::to_string(ip[0]);
                return false;
            }
            const uint8_t *next = ip + qk_bc_insn_size(ip);
            if (next > end) {
                *detail = "instruction runs past the body";
                return false;
            }
            const uint8_t *p = ip + 1;
            if (format == QK_BC_FMT_JUMP || format == QK_BC_FMT_JUMP_SIGNED || format == QK_BC_FMT_JUMP_SIGNED_BYTE) {
                int offset = qk_bc_decode_jump(&p, format != QK_BC_FMT_JUMP);
                targets.push_back((size_t)((p - rc->fun_data) + offset));
            } else if (format == QK_BC_FMT_CHILD || format == QK_BC_FMT_CHILD_BYTE) {
                if (qk_decode_uint(&p) >= rc->n_children) {
                    *detail = "child operand out of range";
                    return false;
                }
            }
            ip = next;
        }
        starts[rc->fun_data_len] = true;
        for (size_t t : targets) {
            if (t > rc->fun_data_len || !starts[t]) {
                *detail = "jump into the middle of an instruction";
                return false;
            }
        }
        for (size_t i = 0; i < rc->n_children; ++i) {
            todo.push_back(rc->children[i]);
        }
    }
    return true;
}

static run_result check_input(const std::string &src, qk_parse_input_kind_t kind, std::string *detail) {
    qk_obj_t exc = QK_OBJ_NULL;
    run_result r = run_lexer(&src, &exc);
    if (r == RUN_NO_END) {
        return r;
    }
    if (r == RUN_RAISED && !exception_allowed(exc, detail)) {
        return RUN_BAD_RAISE;
    }
    qk_parse_tree_t tree = {};
    r = run_parser(&src, kind, &tree, &exc);
    if (r == RUN_RAISED) {
        return exception_allowed(exc, detail) ? RUN_RAISED : RUN_BAD_RAISE;
    }
    if (!tree_well_formed(tree.root)) {
        qk_parse_tree_clear(&tree);
        return RUN_BAD_TREE;
    }
    qk_raw_code_t *rc = nullptr;
    r = run_compiler(&tree, kind, &rc, &exc);
    if (tree.chunk != nullptr) {
        *detail = "the compiler left the parse tree";
        return RUN_BAD_RAISE;
    }
    if (r == RUN_RAISED && !exception_allowed(exc, detail)) {
        return RUN_BAD_RAISE;
    }
    if (r == RUN_OK && !bytecode_well_formed(rc, detail)) {
        return RUN_BAD_CODE;
    }
    // Nothing may stay registered with the non-local return machinery.
    if (QK_STATE_THREAD(nlr_top) != nullptr || QK_STATE_THREAD(nlr_jump_callback_top) != nullptr) {
        *detail = "handler or jump callback left registered";
        return RUN_BAD_RAISE;
    }
    return r;
}

// ---- Inputs ----

static const char *const corpus[] = {
    "x = 1 + 2 * 3\nprint(x)\n",
    "def f(a, b=2, *args, c, **kw) -> int:\n    \"\"\"doc\"\"\"\n    return a + b\n",
    "class A(B, metaclass=M):\n    x: int = 3\n    def m(self):\n        return super().m()\n",
    "for i in range(10):\n    if i % 2:\n        continue\n    elif i > 5:\n        break\nelse:\n    pass\n",
    "try:\n    a()\nexcept (E, F) as e:\n    raise X from e\nfinally:\n    b()\n",
    "with open('f') as f, g:\n    data = f.read()\n",
    "s = f'{a!r:>{w}} and {b=}' + 'x' \"y\" b'z'\n",
    "x = [i * 2 for i in y if i]\nd = {k: v for k, v in z}\ns = {1, 2}\ng = (i for i in y)\n",
    "async def f():\n    async with a as b:\n        await c\n    async for x in y:\n        yield x\n",
    "@dec\n@a.b(1, x=2)\ndef f(): pass\n",
    "from . import (x, y as z)\nimport a.b as c\nfrom ...m import *\n",
    "FOO = const(10)\n_BAR = const(0x20)\ny = FOO | _BAR\n",
    "lambda x, *y, z=1, **w: (x, y, z, w)\n",
    "x = a if b else c\ny = not a and b or c\nz = a < b <= c != d is not e not in f\n",
    "while (n := next(it)) is not None:\n    del n[0], m.x\n",
    "global a, b\nnonlocal c\nassert x, 'message'\n",
    "x = 0x_ff + 0o17 + 0b101 + 1_000 + 1.5e-3 + .5 + 3j\n",
    "if a:\n\tb\n        c\n",
    "x = '\\x41\\u00e9\\U0001F600\\101\\n' r'\\n' b'\\xff'\n",
    "x[1:2, ::3] = y[...]\n",
};

static const char *const fragments[] = {
    "\n",
    "\n    ",
    "\n  ",
    "\n\t",
    " ",
    " ",
    " ",
    "\\\n",
    "#c\n",
    "\r\n",
    "\r",
    "(",
    ")",
    "[",
    "]",
    "{",
    "}",
    ",",
    ":",
    ";",
    ".",
    "...",
    "=",
    ":=",
    "->",
    "+",
    "-",
    "*",
    "**",
    "/",
    "//",
    "%",
    "@",
    "<<",
    ">>",
    "&",
    "|",
    "^",
    "~",
    "<",
    ">",
    "==",
    "!=",
    "<=",
    ">=",
    "+=",
    "**=",
    "//=",
    ">>=",
    "!",
    "$",
    "?",
    "`",
    "x",
    "y",
    "abc",
    "_",
    "const",
    "print",
    "\xc3\xa9",
    "\xff",
    "0",
    "1",
    "007",
    "0x",
    "0xfe",
    "0b2",
    "1e",
    "1e+5",
    "1.5",
    ".5",
    "3j",
    "1_0",
    "99999999999999999999",
    "1073741823",
    "1073741824",
    "'",
    "\"",
    "'''",
    "\"\"\"",
    "'a'",
    "\"b\"",
    "b'x'",
    "r'\\'",
    "f'",
    "f'{",
    "f'{x}'",
    "f'{x=}'",
    "f'{}'",
    "f'{{'",
    "rf'{a!r:>4}'",
    "f\"{f'{y}'}\"",
    "'\\x4'",
    "'\\N{A}'",
    "'\\U00110000'",
    "b'\\400'",
    "'\\",
    "False",
    "None",
    "True",
    "__debug__",
    "and",
    "as",
    "assert",
    "async",
    "await",
    "break",
    "class",
    "continue",
    "def",
    "del",
    "elif",
    "else",
    "except",
    "finally",
    "for",
    "from",
    "global",
    "if",
    "import",
    "in",
    "is",
    "lambda",
    "nonlocal",
    "not",
    "or",
    "pass",
    "raise",
    "return",
    "try",
    "while",
    "with",
    "yield",
    "", // "" stands for a NUL byte
};

struct input_generator {
    std::mt19937 rng;
    size_t max_len;

    explicit input_generator(uint32_t seed, size_t max_len) : rng(seed), max_len(max_len) {}

    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

    std::string random_bytes() {
        static const char likely_chars[] = " \n\t()[]{}:,.=+-*'\"#\\fbrx01eaz_";
        std::string s;
        size_t len = below(max_len + 1);
        for (size_t i = 0; i < len; ++i) {
            s += below(3) ? likely_chars[below(sizeof(likely_chars) - 1)] : (char)below(256);
        }
        return s;
    }

    std::string fragment() {
        size_t i = below(QK_ARRAY_SIZE(fragments));
        if (fragments[i][0] == 0) {
            return std::string(1, '\0');
        }
        return fragments[i];
    }

    std::string soup() {
        std::string s;
        size_t n = below(max_len / 3 + 1);
        for (size_t i = 0; i < n && s.size() < max_len; ++i) {
            s += fragment();
        }
        return s;
    }

    std::string mutation() {
        std::string s = corpus[below(QK_ARRAY_SIZE(corpus))];
        size_t edits = below(4);
        for (size_t e = 0; e < edits && !s.empty(); ++e) {
            size_t pos = below(s.size() + 1);
            switch (below(6)) {
                case 0: // change a byte
                    if (pos < s.size()) {
                        s[pos] = (char)below(256);
                    }
                    break;
                case 1: // insert a fragment
                    s.insert(pos, fragment());
                    break;
                case 2: // delete a range
                    s.erase(pos, below(16));
                    break;
                case 3: // duplicate a range
                    s.insert(pos, s.substr(below(s.size()), below(32)));
                    break;
                case 4: // splice in part of another program
                    s.insert(pos, std::string(corpus[below(QK_ARRAY_SIZE(corpus))]).substr(0, below(64)));
                    break;
                default: // now and then, repeat an opening bracket or operator to nest deeply
                    if (below(8) == 0) {
                        s.insert(pos, std::string(below(3000), "([{-~"[below(5)]));
                    }
                    break;
            }
        }
        if (s.size() > max_len * 4) {
            s.resize(max_len * 4);
        }
        return s;
    }

    std::string next() {
        switch (below(4)) {
            case 0:
                return random_bytes();
            case 1:
                return soup();
            default:
                return mutation();
        }
    }
};

// ---- The watchdog ----

static volatile sig_atomic_t current_iteration;

static void on_alarm(int) {
    static const char msg[] = "fuzz_front_end: an input ran for more than 10 seconds (hang)\n";
    ssize_t r = write(2, msg, sizeof(msg) - 1);
    (void)r;
    abort();
}

int main(int argc, char **argv) {
    fuzz_options options;
    options.max_len = 400;
    if (!parse_fuzz_options(argc, argv, options)) {
        return 2;
    }
    const unsigned long iterations = options.iterations;
    const double seconds = options.seconds;
    const uint32_t seed = options.seed;
    const size_t max_len = options.max_len;
    const bool verbose = options.verbose;

    signal(SIGALRM, on_alarm);
    start_port_heap();
    input_generator gen(seed, max_len);
    auto start = std::chrono::steady_clock::now();
    unsigned long counts[6] = {};
    unsigned long done = 0;
    start_vm();
    for (unsigned long it = 0; iterations == 0 || it < iterations; ++it) {
        if (seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) {
            break;
        }
        if (it % 200 == 199) {
            // A fresh state now and then: interned names from earlier inputs do not pile up.
            stop_vm();
            start_vm();
        }
        current_iteration = (sig_atomic_t)it;
        std::string src = gen.next();
        qk_parse_input_kind_t kind = (qk_parse_input_kind_t)gen.below(3);
        std::string detail;
        alarm(10);
        run_result r = check_input(src, kind, &detail);
        alarm(0);
        counts[r]++;
        ++done;
        if (verbose) {
            printf("%lu %s %s\n", it, run_result_text[r], detail.c_str());
        }
        if (r != RUN_OK && r != RUN_RAISED) {
            printf("fuzz_front_end: seed %u iteration %lu, input mode %d: %s %s\ninput: \"%s\"\n", seed, it, (int)kind,
                   run_result_text[r], detail.c_str(), escaped(src).c_str());
            return 1;
        }
    }
    stop_vm();
    printf("fuzz_front_end: seed %u: %lu inputs, %lu compiled, %lu raised an allowed exception\n", seed, done,
           counts[RUN_OK], counts[RUN_RAISED]);
    return 0;
}
