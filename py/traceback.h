// The one formatter of exception reports: chained exceptions, traceback entries and the exception
// line, shared by the printer of uncaught exceptions and the `traceback` module.
#pragma once

#include "py/obj.h"
#include "py/print.h"

typedef struct _qk_traceback_opts_t {
    bool limited;   // false: every entry
    qk_int_t limit; // with `limited`: n >= 0 the n outermost entries, n < 0 the |n| innermost
    bool chain;     // the chained exceptions (cause or context) first
    bool with_tb;   // the entries of the exception itself (chained ones always get theirs)
    // Called after each part of the text (a header, an entry, a repetition note, a chain notice, the
    // exception line), for callers that cut the text into those parts; may be null.
    void (*part_done)(void *data);
    void *part_data;
} qk_traceback_opts_t;

// Prints exc as the options say. Entries are printed outermost first whatever the limit. Never
// raises on its own account: a chain too long for the machine stack is cut short.
void qk_traceback_print(const qk_print_t *print, qk_obj_t exc, const qk_traceback_opts_t *opts);

// Whether runs of one entry repeated more than three times end in "[Previous line repeated N more
// times]" instead of printing every copy. Off unless the port turns it on (the host interpreter
// does; the board's console prints every entry).
void qk_traceback_set_collapse(bool collapse);
bool qk_traceback_collapse(void);
