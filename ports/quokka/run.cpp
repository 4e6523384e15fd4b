// Running programs in the host interpreter: sys.argv and sys.path, the main file, -c text, standard
// input or a plain line prompt, and the exit status of an uncaught exception.
//
// Raises land in the functions of this file, so they keep to trivially destructible locals.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ports/quokka/quokka_host.h"
#include "py/builtin.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/runtime.h"

namespace {

// The exit status for an exception that ended the program, after reporting it.
int report_uncaught(qk_obj_t exc) {
    quokka_flush_output();
    if (qk_obj_exception_match(exc, &qk_type_SystemExit)) {
        qk_obj_t code = qk_obj_exception_get_value(exc);
        if (code == qk_const_none) {
            return 0;
        }
        if (qk_obj_is_small_int(code)) {
            return (int)(QK_OBJ_SMALL_INT_VALUE(code) & 0xff);
        }
        qk_obj_print_helper(&quokka_stderr_print, code, PRINT_STR);
        qk_print_str(&quokka_stderr_print, "\n");
        return 1;
    }
    qk_obj_print_exception(&quokka_stderr_print, exc);
    return qk_obj_exception_match(exc, &qk_type_KeyboardInterrupt) ? 130 : 1;
}

void execute_lexer(qk_lexer_t *lex, qk_parse_input_kind_t kind) {
    qk_obj_dict_t *main_dict = &QK_STATE_VM(dict_main);
    qk_parse_compile_execute(lex, kind, main_dict, main_dict);
}

void set_argv_and_path(const quokka_run_t *run) {
    qk_obj_t argv = QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_sys_argv_obj));
    for (size_t i = 0; i < run->argc; i++) {
        qk_obj_list_append(argv, qk_obj_new_str(run->argv[i], strlen(run->argv[i])));
    }
    if (run->file != nullptr) {
        // The script's directory comes first; "" (the current directory) stays.
        const char *slash = strrchr(run->file, '/');
        if (slash != nullptr) {
            size_t dir_len = slash == run->file ? 1 : (size_t)(slash - run->file);
            qk_obj_t path = QK_STATE_VM(sys_mutable)[0];
            qk_obj_t old_first = qk_const_none;
            size_t len;
            qk_obj_t *items;
            qk_obj_list_get(path, &len, &items);
            old_first = items[0];
            items[0] = qk_obj_new_str(run->file, dir_len);
            qk_obj_list_append(path, old_first);
        }
        qk_obj_dict_store(QK_OBJ_FROM_PTR(&QK_STATE_VM(dict_main)), QK_OBJ_NEW_QSTR(QK_QSTR___file__),
                          qk_obj_new_str(run->file, strlen(run->file)));
    }
}

// Reads all of standard input into a heap block for the lexer to own.
qk_lexer_t *lexer_from_stdin(void) {
    size_t alloc = 4096, len = 0;
    char *buf = m_new(char, alloc);
    for (;;) {
        if (len == alloc) {
            buf = m_renew(char, buf, alloc, alloc * 2);
            alloc *= 2;
        }
        ssize_t n = read(STDIN_FILENO, buf + len, alloc - len);
        if (n <= 0) {
            break;
        }
        len += (size_t)n;
    }
    return qk_lexer_new_from_str_len(QK_QSTR__lt_stdin_gt_, buf, len, alloc);
}

// Clears a pending KeyboardInterrupt; true when there was one.
bool take_keyboard_interrupt(void) {
    qk_obj_t kbd = QK_OBJ_FROM_PTR(&QK_STATE_VM(qk_kbd_exception));
    return __atomic_compare_exchange_n(&QK_STATE_THREAD(qk_pending_exception), &kbd, QK_OBJ_NULL, false,
                                       __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Reads one line (with its '\n', if any) into `line`: 1 for a line, 0 at the end of input, -1 when
// Ctrl-C interrupted the wait. The descriptor is read directly and waited on in short polls, so that
// an interrupt arriving just before a wait is noticed as well as one arriving during it.
int read_prompt_line(char *line, size_t size) {
    size_t n = 0;
    for (;;) {
        if (take_keyboard_interrupt()) {
            return -1;
        }
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        char c;
        ssize_t got = ready < 0 ? 0 : read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            line[n] = '\0';
            return n > 0 ? 1 : 0;
        }
        line[n++] = c;
        if (c == '\n' || n + 1 == size) {
            line[n] = '\0';
            return 1;
        }
    }
}

// A plain line prompt: one statement at a time, with "... " continuation lines after a line ending
// in ':' until an empty line. Ends at end of input or with SystemExit.
int prompt_loop(void) {
    static char line[4096];
    vstr_t text;
    vstr_init(&text, 256);
    for (;;) {
        vstr_reset(&text);
        const char *prompt = ">>> ";
        for (;;) {
            qk_print_str(&qk_sys_stdout_print, prompt);
            quokka_flush_output();
            int got = read_prompt_line(line, sizeof(line));
            if (got <= 0) {
                if (got < 0) {
                    // Ctrl-C at the prompt drops what was typed so far.
                    qk_print_str(&qk_sys_stdout_print, "\nKeyboardInterrupt\n");
                    vstr_reset(&text);
                    prompt = ">>> ";
                    continue;
                }
                qk_print_str(&qk_sys_stdout_print, "\n");
                quokka_flush_output();
                return 0;
            }
            size_t n = strlen(line);
            vstr_add_strn(&text, line, n);
            while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == ' ' || line[n - 1] == '\t')) {
                n--;
            }
            bool opens_block = n > 0 && line[n - 1] == ':';
            if (prompt[0] == '>' && !opens_block) {
                break;
            }
            if (prompt[0] == '.' && n == 0) {
                break;
            }
            prompt = "... ";
        }
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            char *copy = m_new(char, text.len);
            memcpy(copy, text.buf, text.len);
            qk_lexer_t *lex = qk_lexer_new_from_str_len(QK_QSTR__lt_stdin_gt_, copy, text.len, text.len);
            execute_lexer(lex, QK_PARSE_SINGLE_INPUT);
            nlr_pop();
        } else {
            qk_obj_t exc = (qk_obj_t)nlr.ret_val;
            if (qk_obj_exception_match(exc, &qk_type_SystemExit)) {
                return report_uncaught(exc);
            }
            report_uncaught(exc);
        }
    }
}

} // namespace

int quokka_init(void) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_init();
        nlr_pop();
        return 0;
    }
    return report_uncaught((qk_obj_t)nlr.ret_val);
}

int quokka_run(const quokka_run_t *run) {
    if (run->file != nullptr && access(run->file, R_OK) != 0) {
        int e = errno;
        fprintf(stderr, "quokka: can't open file '%s': [Errno %d] %s\n", run->file, e, strerror(e));
        return 2;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        set_argv_and_path(run);
        int status = 0;
        if (run->file != nullptr) {
            execute_lexer(qk_lexer_new_from_file(qstr_from_str(run->file)), QK_PARSE_FILE_INPUT);
        } else if (run->code != nullptr) {
            size_t len = strlen(run->code);
            execute_lexer(qk_lexer_new_from_str_len(QK_QSTR__lt_string_gt_, run->code, len, QK_READER_NO_FREE),
                          QK_PARSE_FILE_INPUT);
        } else if (isatty(STDIN_FILENO)) {
            status = prompt_loop();
        } else {
            execute_lexer(lexer_from_stdin(), QK_PARSE_FILE_INPUT);
        }
        nlr_pop();
        quokka_flush_output();
        return status;
    }
    return report_uncaught((qk_obj_t)nlr.ret_val);
}
