// The raw REPL: the byte protocol tools use to upload and run code, with the flow-controlled
// raw-paste transfer.
//
// Framing of every run: "OK" when the code is taken, its output, 0x04, its error text, 0x04,
// then ">" for the next input. In raw paste the host sends at most a window of bytes ahead and
// waits for 0x01 before the next window, so that nothing is lost however slowly the board
// compiles; the board ends the transfer early with 0x04 when compiling stops on an error.
#include <cstring>

#include "py/nlr.h"
#include "py/modsys.h"
#include "py/qkhal.h"
#include "py/objexcept.h"
#include "py/qkstate.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"

namespace {

constexpr uint16_t RAW_PASTE_WINDOW = 128;
constexpr char RAW_PASTE_GRANT = 0x01;
constexpr char RAW_PASTE_END = 0x04;

struct raw_paste_reader_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};

void send_byte(char c) {
    qk_hal_stdout_tx_strn(&c, 1);
}

qk_uint_t raw_paste_readbyte(void *data) {
    auto *reader = static_cast<raw_paste_reader_t *>(data);
    if (reader->eof) {
        return QK_READER_EOF;
    }
    int c = qk_sys_stdin_rx_chr();
    if (c == CHAR_CTRL_C) {
        // The host gave up on the transfer: it is over, and the compile stops here.
        reader->eof = true;
        send_byte(RAW_PASTE_END);
        qk_obj_t kbd = QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception));
        qk_obj_exception_clear_traceback(kbd);
        nlr_raise(kbd);
    }
    if (c == CHAR_CTRL_D) {
        reader->eof = true;
        send_byte(RAW_PASTE_END);
        return QK_READER_EOF;
    }
    if (--reader->window_remain == 0) {
        send_byte(RAW_PASTE_GRANT);
        reader->window_remain = reader->window_max;
    }
    return static_cast<qk_uint_t>(c);
}

// Compiling stopped before the end: tell the host to stop sending, and drop what it still sends
// up to its end marker.
void raw_paste_close(void *data) {
    auto *reader = static_cast<raw_paste_reader_t *>(data);
    if (reader->eof) {
        return;
    }
    reader->eof = true;
    send_byte(RAW_PASTE_END);
    for (;;) {
        int c = qk_sys_stdin_rx_chr();
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
            return;
        }
    }
}

int raw_paste(void) {
    static const char header[] = {'R', 0x01, char(RAW_PASTE_WINDOW & 0xFF), char(RAW_PASTE_WINDOW >> 8), 0x01};
    qk_hal_stdout_tx_strn(header, sizeof(header));
    raw_paste_reader_t state = {false, RAW_PASTE_WINDOW, RAW_PASTE_WINDOW};
    qk_reader_t reader = {&state, raw_paste_readbyte, raw_paste_close};
    return parse_compile_execute(&reader, PYEXEC_INPUT_FILE, RUN_FLAG_EOF_MARKERS | RUN_FLAG_FROM_READER, nullptr);
}

} // namespace

int pyexec_raw_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
    qk_hal_stdout_tx_str("raw REPL; CTRL-B to exit\r\n");
    for (;;) {
        vstr_reset(&line);
        qk_hal_stdout_tx_str(">");
        int code = 0;
        for (;;) {
            int c = qk_sys_stdin_rx_chr();
            if (c == CHAR_CTRL_A) {
                if (line.len == 2 && line.buf[0] == CHAR_CTRL_E && line.buf[1] == 'A') {
                    code = raw_paste();
                    if (code & RESULT_SYSTEM_EXIT) {
                        vstr_clear(&line);
                        return code;
                    }
                } else if (line.len >= 1 && line.buf[0] == CHAR_CTRL_E) {
                    qk_hal_stdout_tx_strn("R\x00", 2);
                } else {
                    qk_hal_stdout_tx_str("raw REPL; CTRL-B to exit\r\n");
                }
                break;
            }
            if (c == CHAR_CTRL_B) {
                qk_hal_stdout_tx_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            }
            if (c == CHAR_CTRL_C) {
                vstr_reset(&line);
                continue;
            }
            if (c == CHAR_CTRL_D) {
                qk_hal_stdout_tx_str("OK");
                if (line.len == 0) {
                    qk_hal_stdout_tx_str("\r\n");
                    vstr_clear(&line);
                    return RESULT_SYSTEM_EXIT;
                }
                pyexec_buffer_t buffer = {line.buf, line.len};
                code = parse_compile_execute(&buffer, PYEXEC_INPUT_FILE, RUN_FLAG_EOF_MARKERS | RUN_FLAG_FROM_BUFFER,
                                             nullptr);
                if (code & PYEXEC_LEAVE_REPL_MASK) {
                    vstr_clear(&line);
                    return code;
                }
                break;
            }
            vstr_add_byte(&line, static_cast<byte>(c));
        }
    }
}
