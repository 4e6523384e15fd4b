// The REPLs: the friendly prompt with line editing and the raw REPL protocol.
//
// Without the interpreter there is nothing to evaluate. The friendly REPL says so, echoes each
// line typed, and ends on Ctrl-D at an empty line with a soft reboot, as the real prompt does;
// the raw REPL falls back to it.
#include <cstddef>

#include "py/qkhal.h"
#include "shared/runtime/pyexec.h"


namespace {

void write_text(const char *text) {
    size_t n = 0;
    while (text[n]) {
        ++n;
    }
    qk_hal_stdout_tx_strn(text, n);
}

constexpr int CHAR_CTRL_A = 0x01;
constexpr int CHAR_CTRL_C = 0x03;
constexpr int CHAR_CTRL_D = 0x04;

}  // namespace

int pyexec_friendly_repl(void) {
    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    write_text("\r\nQuokka is not built into this firmware yet: lines are echoed, not run.\r\n"
               "Press CTRL-D on an empty line to reload.\r\n>>> ");
    size_t line_length = 0;
    for (;;) {
        int c = qk_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_D && line_length == 0) {
            write_text("\r\n");
            return RESULT_SYSTEM_EXIT;
        }
        if (c == '\r' || c == '\n') {
            write_text("\r\n>>> ");
            line_length = 0;
        } else if (c == CHAR_CTRL_C) {
            write_text("\r\nKeyboardInterrupt\r\n>>> ");
            line_length = 0;
        } else if ((c == 0x7F || c == 0x08) && line_length > 0) {
            write_text("\b \b");
            line_length--;
        } else if (c >= 0x20 && c < 0x7F) {
            char ch = char(c);
            qk_hal_stdout_tx_strn(&ch, 1);
            line_length++;
        } else if (c == CHAR_CTRL_A) {
            write_text("\r\nraw REPL needs the interpreter\r\n>>> ");
            line_length = 0;
        }
    }
}

int pyexec_raw_repl(void) {
    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    return 0;
}
