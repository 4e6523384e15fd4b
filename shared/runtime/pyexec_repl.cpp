// The friendly REPL: the prompt people type at, with continuation lines and paste mode.
//
// Each entry is compiled and run by parse_compile_execute, which prints its errors; the REPL
// returns to the run loop only for a mode switch, a soft reboot, an exit or a reload.
#include <cstring>

#include "py/gc.h"
#include "py/modsys.h"
#include "py/qkhal.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/qkstate.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "shared/runtime/stdout_cooked.h"

namespace {

// Reads a line under its own handler: an exception delivered while waiting for input (a pending
// interrupt or reload) is printed, and what was typed so far counts as the entered line.
int read_line_protected(vstr_t *line, const char *prompt) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int ret = readline(line, prompt);
        nlr_pop();
        return ret;
    }
    qk_sched_exception(QK_OBJ_NULL);
    qk_handle_pending(QK_HANDLE_PENDING_CALLBACKS_ONLY);
    qk_hal_stdout_tx_str("\r\n");
    qk_obj_print_exception(&supervisor_cooked_print, static_cast<qk_obj_t>(nlr.ret_val));
    return 0;
}

int execute(vstr_t *text, pyexec_input_kind_t kind) {
    pyexec_buffer_t buffer = {text->buf, text->len};
    return parse_compile_execute(&buffer, kind, RUN_FLAG_INTERACTIVE | RUN_FLAG_FROM_BUFFER, nullptr);
}

// Paste mode: bytes are taken as they come, without editing, until Ctrl-D runs them as a module
// or Ctrl-C drops them. Returns the result code, or -1 when the paste was dropped.
int paste_mode(vstr_t *line) {
    qk_hal_stdout_tx_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    for (;;) {
        int c = qk_sys_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            qk_hal_stdout_tx_str("\r\n");
            return -1;
        }
        if (c == CHAR_CTRL_D) {
            qk_hal_stdout_tx_str("\r\n");
            break;
        }
        vstr_add_byte(line, static_cast<byte>(c));
        if (c == '\r') {
            qk_hal_stdout_tx_str("\r\n=== ");
        } else {
            char ch = char(c);
            qk_hal_stdout_tx_strn(&ch, 1);
        }
    }
    pyexec_buffer_t buffer = {line->buf, line->len};
    return parse_compile_execute(&buffer, PYEXEC_INPUT_FILE, RUN_FLAG_INTERACTIVE | RUN_FLAG_FROM_BUFFER, nullptr);
}

// Reads the continuation lines of an input that needs more. False when Ctrl-C abandoned it.
bool read_continuation(vstr_t *line) {
    while (qk_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        int ret = read_line_protected(line, "... ");
        while (ret == CHAR_CTRL_A || ret == CHAR_CTRL_B || ret == CHAR_CTRL_E) {
            // Mode keys mean nothing inside an input: the line is read again.
            qk_hal_stdout_tx_str("\r\n");
            ret = read_line_protected(line, "... ");
        }
        if (ret == CHAR_CTRL_C) {
            qk_hal_stdout_tx_str("\r\n");
            return false;
        }
        if (ret == CHAR_CTRL_D) {
            qk_hal_stdout_tx_str("\r\n");
            break;
        }
    }
    return true;
}

void print_banner(void) {
    qk_hal_stdout_tx_str("\r\n");
    qk_hal_stdout_tx_str(pyexec_version_banner);
    qk_hal_stdout_tx_str("\r\n");
}

} // namespace

int pyexec_friendly_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
    print_banner();
    for (;;) {
        // A program that ended with the heap locked must not leave the prompt unusable.
        QK_STATE_THREAD(gc_lock_depth) = 0;
        vstr_reset(&line);
        int ret = read_line_protected(&line, ">>> ");
        int code;
        if (ret == CHAR_CTRL_A) {
            qk_hal_stdout_tx_str("\r\n");
            vstr_clear(&line);
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return 0;
        } else if (ret == CHAR_CTRL_B) {
            qk_hal_stdout_tx_str("\r\n");
            print_banner();
            continue;
        } else if (ret == CHAR_CTRL_C) {
            qk_hal_stdout_tx_str("\r\n");
            continue;
        } else if (ret == CHAR_CTRL_D) {
            qk_hal_stdout_tx_str("\r\n");
            vstr_clear(&line);
            return RESULT_SYSTEM_EXIT;
        } else if (ret == CHAR_CTRL_E) {
            code = paste_mode(&line);
            if (code < 0) {
                continue;
            }
        } else {
            if (line.len == 0) {
                continue;
            }
            if (!read_continuation(&line)) {
                continue;
            }
            code = execute(&line, PYEXEC_INPUT_SINGLE);
        }
        if (code & PYEXEC_LEAVE_REPL_MASK) {
            vstr_clear(&line);
            return code;
        }
    }
}
