// The one formatter of exception reports, shared by the printer of uncaught exceptions and the
// `traceback` module, so both print the same entries in the same order for the same limit.
#include "py/traceback.h"

#include <assert.h>

#include "py/objexcept.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

// Machine stack kept free below the last chained exception printed: what printing one exception needs.
constexpr size_t CHAIN_PRINT_STACK_MARGIN = 4096;

// Copies of one entry beyond this many in a row are collapsed into a note (when collapsing is on).
constexpr size_t REPEATS_SHOWN = 3;

bool collapse_repeats = false;

void part_done(const qk_traceback_opts_t *opts) {
    if (opts->part_done != nullptr) {
        opts->part_done(opts->part_data);
    }
}

void print_repeat_note(const qk_print_t *print, const qk_traceback_opts_t *opts, size_t run) {
    if (run > REPEATS_SHOWN) {
        size_t more = run - REPEATS_SHOWN;
        qk_cprintf(print, QK_ERROR_TEXT("  [Previous line repeated %d more time%s]\r\n"), (int)more,
                   more == 1 ? "" : "s");
        part_done(opts);
    }
}

// The entries chosen by the limit, outermost first. Entry 0 is the innermost frame.
void print_entries(const qk_print_t *print, qk_obj_t exc, const qk_traceback_opts_t *opts) {
    size_t n;
    size_t *values;
    qk_obj_exception_get_traceback(exc, &n, &values);
    assert(n % TRACEBACK_ENTRY_LEN == 0);
    size_t entries = n / TRACEBACK_ENTRY_LEN;
    size_t count = entries;
    size_t outermost = entries - 1;
    if (opts->limited && opts->limit >= 0) {
        count = (size_t)opts->limit < entries ? (size_t)opts->limit : entries;
    } else if (opts->limited) {
        // The innermost |limit|, still in call order.
        count = (size_t)-opts->limit < entries ? (size_t)-opts->limit : entries;
        outermost = count - 1;
    }
    if (count == 0) {
        return;
    }
    qk_printf(print, "%S", QK_ERROR_TEXT("Traceback (most recent call last):\r\n"));
    part_done(opts);
    const size_t *previous = nullptr;
    size_t run = 0; // copies of `previous` in a row so far
    for (size_t i = 0; i < count; i++) {
        const size_t *entry = &values[(outermost - i) * TRACEBACK_ENTRY_LEN];
        if (collapse_repeats) {
            bool same =
                previous != nullptr && entry[0] == previous[0] && entry[1] == previous[1] && entry[2] == previous[2];
            if (!same) {
                print_repeat_note(print, opts, run);
                run = 0;
            }
            previous = entry;
            if (++run > REPEATS_SHOWN) {
                continue;
            }
        }
        qk_cprintf(print, QK_ERROR_TEXT("  File \"%q\", line %d"), (qstr)entry[0], (int)entry[1]);
        if (entry[2] != 0) {
            qk_cprintf(print, QK_ERROR_TEXT(", in %q\r\n"), (qstr)entry[2]);
        } else {
            qk_print_str(print, "\n");
        }
        part_done(opts);
    }
    print_repeat_note(print, opts, run);
}

void print_report(const qk_print_t *print, qk_obj_t exc, const qk_traceback_opts_t *opts, bool with_tb) {
    if (!qk_obj_is_exception_instance(exc)) {
        qk_obj_print_helper(print, exc, PRINT_EXC);
        qk_print_str(print, "\n");
        part_done(opts);
        return;
    }
    qk_obj_exception_t *self = qk_obj_exception_get_native(exc);
    if (opts->chain) {
        qk_obj_t context = self->suppress_context ? QK_OBJ_NULL : self->context;
        qk_obj_t chained = context;
        qk_rom_error_text_t notice =
            QK_ERROR_TEXT("During handling of the above exception, another exception occurred:");
        if (context == QK_OBJ_NULL || context == qk_const_none) {
            chained = self->cause;
            notice = QK_ERROR_TEXT("The above exception was the direct cause of the following exception:");
        }
        if (chained != QK_OBJ_NULL && qk_obj_is_exception_instance(chained)) {
            qk_obj_exception_t *inner = qk_obj_exception_get_native(chained);
            // The chain is printed by recursion, and printing must not raise (it also reports
            // exceptions that nobody caught): a chain too long for the machine stack is cut where
            // the stack runs short, keeping room for printing the exceptions already reached. The
            // mark stops loops in the chain; a raise while printing (from a caller's printer)
            // leaves it set, after which that exception is only skipped.
            bool room = qk_stack_usage() + CHAIN_PRINT_STACK_MARGIN < QK_STATE_THREAD(stack_limit);
            if (!inner->marked && room) {
                inner->marked = 1;
                print_report(print, chained, opts, true);
                inner->marked = 0;
                qk_printf(print, "\n%S\n\n", notice);
                part_done(opts);
            }
        }
    }
    if (with_tb) {
        print_entries(print, exc, opts);
    }
    qk_obj_print_helper(print, exc, PRINT_EXC);
    qk_print_str(print, "\n");
    part_done(opts);
}

} // namespace

void qk_traceback_print(const qk_print_t *print, qk_obj_t exc, const qk_traceback_opts_t *opts) {
    print_report(print, exc, opts, opts->with_tb);
}

void qk_traceback_set_collapse(bool collapse) {
    collapse_repeats = collapse;
}

bool qk_traceback_collapse(void) {
    return collapse_repeats;
}

void qk_obj_print_exception_with_limit(const qk_print_t *print, qk_obj_t exc, qk_int_t limit) {
    qk_traceback_opts_t opts = {};
    opts.limited = limit != 0;
    opts.limit = limit;
    opts.chain = true;
    opts.with_tb = true;
    qk_traceback_print(print, exc, &opts);
}

void qk_obj_print_exception(const qk_print_t *print, qk_obj_t exc) {
    qk_obj_print_exception_with_limit(print, exc, 0);
}
