// The console's cooked output: "\r" before every "\n" that does not follow a "\r", over the
// interpreter's standard output, and a print target over it.
#include "shared/runtime/stdout_cooked.h"

#include "py/qkhal.h"

void qk_hal_stdout_tx_strn_cooked(const char *text, size_t length) {
    static bool after_cr;
    size_t start = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '\n' && !(i > 0 ? text[i - 1] == '\r' : after_cr)) {
            qk_hal_stdout_tx_strn(text + start, i - start);
            qk_hal_stdout_tx_strn("\r", 1);
            start = i;
        }
    }
    qk_hal_stdout_tx_strn(text + start, length - start);
    if (length > 0) {
        after_cr = text[length - 1] == '\r';
    }
}

static void cooked_print_strn(void *data, const char *str, size_t len) {
    (void)data;
    qk_hal_stdout_tx_strn_cooked(str, len);
}

const qk_print_t supervisor_cooked_print = {nullptr, cooked_print_strn};
