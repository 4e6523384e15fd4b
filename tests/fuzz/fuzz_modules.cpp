// A seeded random-input driver for json.loads and the regular-expression module: any input must end
// in a result or in one of the expected exceptions, never in a crash, a hang or unbounded memory.
//
// usage: fuzz_modules [--iterations N] [--seconds S] [--seed SEED] [--max-len BYTES] [--verbose]
//
// json inputs are random bytes, soups of JSON fragments (with runs of brackets for deep nesting) and
// mutations of a small corpus; json.loads may return or raise ValueError or MemoryError. A value it
// returns must survive json.dumps and a second json.loads equal to itself.
// re inputs are patterns (random bytes as a bytes pattern, soups of pattern fragments as text or
// bytes, mutations of a corpus) and short subjects over a small alphabet; the pattern is compiled and
// run through match, search, fullmatch, findall, split and sub. re.compile may raise re.error
// (ValueError) and MemoryError; matching may raise RuntimeError "regex too complex", MemoryError
// and, for a bad replacement template, re.error or IndexError. Spans of a match must lie inside the
// subject, in order.
// Interruption is exercised as Ctrl-C does it: a timer schedules KeyboardInterrupt when an input has
// run for a tenth of a second (a backtracking pattern can take exponential time), so the matcher's
// polling must stop it; an input still running after 10 seconds aborts as a hang. The heap is small and the port
// heap below it has a fixed size, so runaway memory use ends in MemoryError; the sanitizer build
// turns memory errors into aborts. On a failure the driver prints the seed, the iteration and the
// input, and exits with status 1.
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

#include "extmod/modules.h"
#include "py/gc.h"
#include "py/builtin.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/pystack.h"
#include "py/qkstate.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/port_heap.h"
#include "tests/fuzz/fuzz_options.h"

// ---- The interpreter state ----

alignas(16) static uint8_t port_region[512 * 1024];
static const size_t HEAP_SIZE = 128 * 1024;
alignas(16) static uint8_t heap[HEAP_SIZE];
alignas(16) static uint8_t pystack[16 * 1024];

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
    port_heap_region_t region = {port_region, port_region + sizeof(port_region)};
    port_heap_init_regions(&region, 1, 0, nullptr);
    memset(&qk_state_ctx, 0, sizeof(qk_state_ctx));
    qk_stack_set_top(thread_stack_top());
    qk_stack_set_limit(1024 * 1024);
    qk_pystack_init(pystack, pystack + sizeof(pystack));
    gc_init(heap, heap + HEAP_SIZE);
    qstr_init();
    qk_obj_exception_init_vm_state();
}

static void stop_vm() {
    gc_deinit();
}

// ---- Calls into the modules ----

static qk_obj_t module_attr(qstr module, const char *name) {
    qk_obj_t m = qk_module_get_builtin(module, true);
    return qk_load_attr(m, qstr_from_str(name));
}

static qk_obj_t call(qk_obj_t fun, size_t n, const qk_obj_t *args) {
    return qk_call_function_n_kw(fun, n, 0, args);
}

static qk_obj_t call_method(qk_obj_t obj, const char *name, size_t n, const qk_obj_t *args) {
    return call(qk_load_attr(obj, qstr_from_str(name)), n, args);
}

enum run_result {
    RUN_OK,
    RUN_RAISED,      // an allowed exception
    RUN_INTERRUPTED, // stopped by the scheduled KeyboardInterrupt
    RUN_BAD_RAISE,   // an exception of another type or message
    RUN_BAD_RESULT,  // a result that breaks a rule above
};

static const char *run_result_text[] = {"ok", "raised", "interrupted", "unexpected exception", "bad result"};

static std::string describe_exception(qk_obj_t exc) {
    size_t len;
    const char *name = (const char *)qstr_data(qk_obj_get_type(exc)->name, &len);
    std::string text(name, len);
    size_t n;
    qk_obj_t *args;
    qk_obj_tuple_get(qk_obj_exception_get_native(exc)->args, &n, &args);
    if (n > 0 && qk_obj_is_str(args[0])) {
        size_t alen;
        const char *a = qk_obj_str_get_data(args[0], &alen);
        text += ": " + std::string(a, alen);
    }
    return text;
}

static run_result classify(qk_obj_t exc, bool matching, std::string *detail) {
    *detail = describe_exception(exc);
    if (qk_obj_exception_match(exc, &qk_type_KeyboardInterrupt)) {
        return RUN_INTERRUPTED;
    }
    if (qk_obj_exception_match(exc, &qk_type_MemoryError) || qk_obj_exception_match(exc, &qk_type_ValueError)) {
        return RUN_RAISED;
    }
    if (matching &&
        (*detail == "RuntimeError: regex too complex" || qk_obj_exception_match(exc, &qk_type_IndexError))) {
        return RUN_RAISED;
    }
    return RUN_BAD_RAISE;
}

// json.loads(input); a value must survive dumps and loads again equal to itself (unless it holds
// a NaN, which equals nothing). C-like: a raise jumps over it.
static run_result run_json(const std::string *input, std::string *detail) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_obj_t loads = module_attr(QK_QSTR_json, "loads");
        qk_obj_t dumps = module_attr(QK_QSTR_json, "dumps");
        qk_obj_t arg = qk_obj_new_bytes((const byte *)input->data(), input->size());
        qk_obj_t value = call(loads, 1, &arg);
        qk_obj_t text = call(dumps, 1, &value);
        qk_obj_t again = call(loads, 1, &text);
        size_t len;
        const char *data = qk_obj_str_get_data(text, &len);
        bool same = qk_obj_equal(value, again) || memmem(data, len, "NaN", 3) != nullptr;
        nlr_pop();
        if (!same) {
            *detail = "a value changed in a dumps/loads round trip";
            return RUN_BAD_RESULT;
        }
        return RUN_OK;
    }
    return classify((qk_obj_t)nlr.ret_val, false, detail);
}

// The span of group 0 of a match object lies within [lo, hi].
static bool span_ok(qk_obj_t m, size_t lo, size_t hi) {
    qk_obj_t span = call_method(m, "span", 0, nullptr);
    size_t n;
    qk_obj_t *items;
    qk_obj_tuple_get(span, &n, &items);
    qk_int_t s = qk_obj_get_int(items[0]), e = qk_obj_get_int(items[1]);
    return n == 2 && (qk_int_t)lo <= s && s <= e && e <= (qk_int_t)hi;
}

// Positions count characters in text subjects, bytes in bytes subjects.
static size_t subject_units(const std::string &s, bool text) {
    if (!text) {
        return s.size();
    }
    size_t n = 0;
    for (unsigned char c : s) {
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

// re.compile(pattern) and the matching methods over subject; repl is the template for sub.
// C-like: a raise jumps over it.
static run_result run_re(const std::string *pattern, const std::string *subject, const std::string *repl, bool text,
                         std::string *detail) {
    volatile bool compiled = false; // read after a raise
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_obj_t pat = text ? qk_obj_new_str(pattern->data(), pattern->size())
                            : qk_obj_new_bytes((const byte *)pattern->data(), pattern->size());
        qk_obj_t subj = text ? qk_obj_new_str(subject->data(), subject->size())
                             : qk_obj_new_bytes((const byte *)subject->data(), subject->size());
        qk_obj_t rep = text ? qk_obj_new_str(repl->data(), repl->size())
                            : qk_obj_new_bytes((const byte *)repl->data(), repl->size());
        qk_obj_t r = call(module_attr(QK_QSTR_re, "compile"), 1, &pat);
        compiled = true;
        size_t units = subject_units(*subject, text);
        bool ok = true;
        qk_obj_t m = call_method(r, "match", 1, &subj);
        if (m != qk_const_none) {
            ok = ok && span_ok(m, 0, units);
            qk_obj_t start = call_method(m, "start", 0, nullptr);
            ok = ok && qk_obj_get_int(start) == 0;
            call_method(m, "groups", 0, nullptr);
        }
        m = call_method(r, "search", 1, &subj);
        if (m != qk_const_none) {
            ok = ok && span_ok(m, 0, units);
        }
        m = call_method(r, "fullmatch", 1, &subj);
        if (m != qk_const_none) {
            ok = ok && span_ok(m, 0, units);
            ok = ok && qk_obj_get_int(call_method(m, "end", 0, nullptr)) == (qk_int_t)units;
        }
        call_method(r, "findall", 1, &subj);
        qk_obj_t split = call_method(r, "split", 1, &subj);
        size_t n_parts;
        qk_obj_t *parts;
        qk_obj_list_get(split, &n_parts, &parts);
        ok = ok && n_parts >= 1;
        qk_obj_t sub_args[2] = {rep, subj};
        call_method(r, "sub", 2, sub_args);
        nlr_pop();
        if (!ok) {
            *detail = "a match span outside the subject";
            return RUN_BAD_RESULT;
        }
        return RUN_OK;
    }
    return classify((qk_obj_t)nlr.ret_val, compiled, detail);
}

// ---- Inputs ----

static const char *const json_corpus[] = {
    "{\"a\": [1, 2.5, -3e4, true, false, null], \"b\": {\"c\": \"text\\n\\u00e9\"}}",
    "[[], {}, [[[1]]], \"\\\"quoted\\\"\", 0, -0.0, 1E-7]",
    "  \"\\ud83d\\ude00 caf\xc3\xa9\"  ",
    "123456789012345678901234567890",
    "{\"k\": {\"k\": {\"k\": [null, [true, [false]]]}}}",
    "[NaN, Infinity, -Infinity, 1.5e38, 3.4e39, 1e-50]",
};

static const char *const json_fragments[] = {
    "{",
    "}",
    "[",
    "]",
    ",",
    ":",
    " ",
    "\n",
    "\"",
    "\"key\"",
    "\"\\u",
    "\\u00e9",
    "\\ud800",
    "\\",
    "\\n",
    "0",
    "1",
    "-",
    "+",
    ".",
    "e",
    "E",
    "12345678901234567890",
    "1.5",
    "-0",
    "007",
    "true",
    "false",
    "null",
    "tru",
    "NaN",
    "Infinity",
    "-Infinity",
    "\xc3\xa9",
    "\xff",
    "", // "" stands for a NUL byte
};

static const char *const re_corpus[] = {
    "(\\w+)@(\\w+)\\.com", "^(?P<key>[a-z_]+)\\s*=\\s*(?P<val>.*)$",
    "(a|ab)(c|bcd)(d*)",   "[^\\d\\s]+?x{2,3}",
    "(?i)(?:ab|cd)*e?\\b", "\\A(a*)*b\\Z",
    "((a)|b)+\\2",         "[a-c-]{0,4}?|(x)(y)?",
    "(?s).*?\\n.",         "(?m)^a$|^$",
};

static const char *const re_fragments[] = {
    "a",      "b",    "c",    "x",     ".",     "^",    "$",       "*",        "+",     "?",      "*?",  "+?",
    "??",     "{",    "}",    "{2}",   "{1,3}", "{,2}", "{2,}",    "{3,1}",    "(",     ")",      "(?:", "(?P<n>",
    "(?P=n)", "(?i)", "(?m)", "(?s)",  "(?=",   "(?!",  "(?<",     "[",        "]",     "[^",     "a-z", "-",
    "|",      "\\",   "\\d",  "\\w",   "\\s",   "\\D",  "\\W",     "\\S",      "\\b",   "\\B",    "\\A", "\\Z",
    "\\1",    "\\2",  "\\x4", "\\x41", "\\n",   "\\.",  "\\u00e9", "\xc3\xa9", "(a*)*", "(a|a)*", "((",
};

static const char *const repl_fragments[] = {
    "-", "\\1", "\\2", "\\g<0>", "\\g<n>", "\\g<", "\\g<9>", "\\", "\\n", "x", "\\0",
};

struct input_generator {
    std::mt19937 rng;
    size_t max_len;

    explicit input_generator(uint32_t seed, size_t max_len) : rng(seed), max_len(max_len) {}

    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

    std::string random_bytes(const char *likely, size_t len) {
        std::string s;
        size_t n_likely = strlen(likely);
        for (size_t i = 0; i < len; ++i) {
            s += below(3) ? likely[below(n_likely)] : (char)below(256);
        }
        return s;
    }

    template <size_t N>
    std::string soup(const char *const (&fragments)[N], size_t max_pieces) {
        std::string s;
        size_t n = below(max_pieces + 1);
        for (size_t i = 0; i < n && s.size() < max_len; ++i) {
            const char *f = fragments[below(N)];
            s += f[0] == 0 ? std::string(1, '\0') : std::string(f);
        }
        return s;
    }

    template <size_t N, size_t M>
    std::string mutation(const char *const (&corpus)[N], const char *const (&fragments)[M], const char *nest) {
        std::string s = corpus[below(N)];
        size_t edits = below(4);
        for (size_t e = 0; e < edits; ++e) {
            size_t pos = below(s.size() + 1);
            switch (below(5)) {
                case 0:
                    if (pos < s.size()) {
                        s[pos] = (char)below(256);
                    }
                    break;
                case 1:
                    s.insert(pos, fragments[below(M)]);
                    break;
                case 2:
                    s.erase(pos, below(8));
                    break;
                case 3:
                    s.insert(pos, s.substr(below(s.size() + 1), below(16)));
                    break;
                default: // now and then, a long run of an opening bracket to nest deeply
                    if (below(4) == 0) {
                        s.insert(pos, std::string(below(5000), nest[below(strlen(nest))]));
                    }
                    break;
            }
        }
        return s;
    }

    std::string json_input() {
        switch (below(4)) {
            case 0:
                return random_bytes("{}[],:\"\\ 0123456789-.eEtrufalsn", below(max_len + 1));
            case 1:
                return soup(json_fragments, max_len / 2);
            default:
                return mutation(json_corpus, json_fragments, "[{\"");
        }
    }

    // A pattern; *text tells whether it is used as text (valid UTF-8 only) or as bytes.
    std::string re_pattern(bool *text) {
        switch (below(6)) {
            case 0:
                *text = false;
                return random_bytes("()[]{}|*+?.^$\\-adwsbx0129,:<>P=!", below(max_len / 4 + 1));
            case 1:
                *text = below(2);
                return soup(re_fragments, 24);
            default:
                *text = below(2);
                return mutation(re_corpus, re_fragments, "(");
        }
    }

    // Short, over a small alphabet, so that matches are likely; always valid UTF-8.
    std::string subject() {
        static const char *const pieces[] = {"a", "a", "a", "b", "b",  "c", "x", "y",
                                             "_", "@", ".", " ", "\n", "-", "1", "\xc3\xa9"};
        std::string s;
        if (below(4) == 0) {
            // A run that nested repetitions can split in exponentially many ways.
            return std::string(below(33), 'a') + pieces[below(QK_ARRAY_SIZE(pieces))];
        }
        for (size_t n = below(33); n > 0; --n) {
            s += pieces[below(QK_ARRAY_SIZE(pieces))];
        }
        return s;
    }

    std::string repl() {
        std::string s;
        for (size_t n = below(3); n > 0; --n) {
            s += repl_fragments[below(QK_ARRAY_SIZE(repl_fragments))];
        }
        return s;
    }
};

static bool valid_utf8(const std::string &s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || (n == 2 && c < 0xC2) || i + n > s.size()) {
            return false;
        }
        for (size_t k = 1; k < n; ++k) {
            if (((unsigned char)s[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

// ---- The clock: Ctrl-C after a tenth of a second, abort after ten seconds ----

static volatile sig_atomic_t ticks; // tenths of a second since the input started

static void on_tick(int) {
    ticks = ticks + 1;
    if (ticks == 1) {
        qk_sched_exception(QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception)));
    } else if (ticks >= 100) {
        static const char msg[] = "fuzz_modules: an input ran for more than 10 seconds (hang)\n";
        ssize_t r = write(2, msg, sizeof(msg) - 1);
        (void)r;
        abort();
    }
}

static void arm_clock(bool on) {
    struct itimerval t = {};
    if (on) {
        ticks = 0;
        t.it_value.tv_usec = 100000;
        t.it_interval.tv_usec = 100000;
    }
    setitimer(ITIMER_REAL, &t, nullptr);
}

int main(int argc, char **argv) {
    fuzz_options options;
    options.max_len = 200;
    if (!parse_fuzz_options(argc, argv, options)) {
        return 2;
    }
    const unsigned long iterations = options.iterations;
    const double seconds = options.seconds;
    const uint32_t seed = options.seed;
    const size_t max_len = options.max_len;
    const bool verbose = options.verbose;

    struct sigaction sa = {};
    sa.sa_handler = on_tick;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &sa, nullptr);
    input_generator gen(seed, max_len);
    auto start = std::chrono::steady_clock::now();
    unsigned long counts[2][5] = {};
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
        bool is_re = it % 2;
        bool text = false;
        std::string input, subject, repl, detail;
        if (is_re) {
            input = gen.re_pattern(&text);
            subject = gen.subject();
            repl = gen.repl();
            if (text) {
                text = valid_utf8(input);
            }
        } else {
            input = gen.json_input();
        }
        arm_clock(true);
        run_result r = is_re ? run_re(&input, &subject, &repl, text, &detail) : run_json(&input, &detail);
        arm_clock(false);
        // A KeyboardInterrupt scheduled but not yet seen must not fall on the next input.
        QK_STATE_THREAD(qk_pending_exception) = QK_OBJ_NULL;
        if (r == RUN_INTERRUPTED && !is_re) {
            r = RUN_BAD_RAISE; // json never polls, so it cannot have been stopped
        }
        counts[is_re][r]++;
        ++done;
        if (verbose) {
            printf("%lu %s %s %s\n", it, is_re ? "re" : "json", run_result_text[r], detail.c_str());
        }
        if (QK_STATE_THREAD(nlr_top) != nullptr) {
            r = RUN_BAD_RAISE;
            detail = "handler left registered";
        }
        if (r == RUN_BAD_RAISE || r == RUN_BAD_RESULT) {
            printf("fuzz_modules: seed %u iteration %lu (%s, %s): %s %s\ninput: \"%s\"\n", seed, it,
                   is_re ? "re" : "json", text ? "text" : "bytes", run_result_text[r], detail.c_str(),
                   escaped(input).c_str());
            if (is_re) {
                printf("subject: \"%s\"\nreplacement: \"%s\"\n", escaped(subject).c_str(), escaped(repl).c_str());
            }
            return 1;
        }
    }
    stop_vm();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("fuzz_modules: seed %u: %lu inputs in %.1f s; json: %lu values, %lu raised; re: %lu ran, %lu raised, "
           "%lu interrupted\n",
           seed, done, elapsed, counts[0][RUN_OK], counts[0][RUN_RAISED], counts[1][RUN_OK], counts[1][RUN_RAISED],
           counts[1][RUN_INTERRUPTED]);
    return 0;
}
