// The console's line editor: VT100 cursor keys, history, auto-indent and tab completion.
//
// The terminal cursor always stands where `cursor_pos` says, except while the bytes of one UTF-8
// character are still arriving: it then stands at the start of that character, which is drawn
// once it is complete. Every edit rewrites the line from the first changed character to its end
// and steps back to the cursor, counting characters rather than bytes.
#include "shared/readline/readline.h"

#include <cstring>

#include "py/gc.h"
#include "py/modsys.h"
#include "py/print.h"
#include "py/qkhal.h"
#include "py/qkstate.h"
#include "py/repl.h"
#include "shared/runtime/stdout_cooked.h"

namespace {

constexpr int CHAR_BACKSPACE = 0x08;
constexpr int CHAR_TAB = 0x09;
constexpr int CHAR_ESC = 0x1B;
constexpr int CHAR_DEL = 0x7F;
// One indentation level in spaces: Tab inserts this many, auto_indent adds this many per level,
// and a backspace over an all-space input removes this many at once.
constexpr size_t INDENT = 4;

// States of the escape-sequence parser: after ESC, after ESC [, after ESC [ and one digit, and
// after ESC O.
enum : uint8_t {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,
    ESEQ_ESC_BRACKET = 2,
    ESEQ_ESC_BRACKET_DIGIT = 3,
    ESEQ_ESC_O = 4,
};

// ENABLED is set when readline_init starts a new, empty input and is kept for its continuation
// lines. JUST_ADDED marks spaces that auto_indent has just inserted and lasts for one key only.
enum : uint8_t {
    AUTO_INDENT_ENABLED = 0x01,
    AUTO_INDENT_JUST_ADDED = 0x02,
};

// orig_line_len is the byte offset where this line's editable input starts, with earlier lines of
// the input before it. cursor_pos is a byte offset kept between orig_line_len and line->len.
// hist_cur is -1 while not browsing history, else the shown entry, 0 being the newest.
// escape_seq_buf keeps the digit of an ESC [ n ~ sequence, and last_nl keeps the CR or LF that
// last ended a line.
struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    uint8_t escape_seq;
    int hist_cur;
    size_t cursor_pos;
    uint8_t utf8_cont_chars;
    char escape_seq_buf;
    char last_nl;
    uint8_t auto_indent_state;
    const char *prompt;
};

// The single editor state. readline_init must fill it before bytes are fed. last_nl is not reset
// there, so it carries over from one line to the next.
readline_t rl;

// UTF-8 continuation bytes have the form 10xxxxxx, so 0xA9 is one and 0xC3 or 'a' are not.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Characters (not bytes) in line[from, to).
size_t chars_between(size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; ++i) {
        // Counting only non-continuation bytes gives characters: C3 A9 counts as 1.
        n += !is_continuation(rl.line->buf[i]);
    }
    return n;
}

// Rewrites the screen after an edit. The terminal cursor first steps back `back` characters to
// `from`; the rest of the line from there is written again (after clearing the old tail when the
// text got shorter) and the terminal cursor returns to `cursor_pos`.
void redraw(size_t back, size_t from, bool shorter) {
    qk_hal_move_cursor_back((unsigned int)back);
    if (shorter) {
        qk_hal_stdout_tx_str("\x1b[K");
    }
    qk_hal_stdout_tx_strn(rl.line->buf + from, rl.line->len - from);
    qk_hal_move_cursor_back((unsigned int)chars_between(rl.cursor_pos, rl.line->len));
}

void insert_text(const char *text, size_t n) {
    size_t at = rl.cursor_pos;
    for (size_t i = 0; i < n; ++i) {
        vstr_ins_byte(rl.line, at + i, static_cast<byte>(text[i]));
    }
    rl.cursor_pos += n;
    redraw(0, at, false);
}

// Deletes line[from, to), both inside the editable input, leaving the cursor at `from`.
void delete_range(size_t from, size_t to) {
    // Counted before the cut, while the bytes between from and the cursor still exist. With from
    // equal to the cursor, as for Delete, this is 0.
    size_t back = chars_between(from, rl.cursor_pos);
    vstr_cut_out_bytes(rl.line, from, to - from);
    rl.cursor_pos = from;
    redraw(back, from, true);
}

void cursor_home(void) {
    // Home is the start of the editable input, not of the buffer, so the cursor never enters
    // earlier lines of the input.
    qk_hal_move_cursor_back((unsigned int)chars_between(rl.orig_line_len, rl.cursor_pos));
    rl.cursor_pos = rl.orig_line_len;
}

void cursor_end(void) {
    // The terminal cursor moves right by writing again the characters it passes over.
    qk_hal_stdout_tx_strn(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    rl.cursor_pos = rl.line->len;
}

// Replaces the new text of the input with `text`, cursor at its end.
void show_text(const char *text) {
    size_t back = chars_between(rl.orig_line_len, rl.cursor_pos);
    // Setting len drops the old input. The old width is cleared because redraw is told that the
    // text got shorter.
    rl.line->len = rl.orig_line_len;
    vstr_add_str(rl.line, text);
    rl.cursor_pos = rl.line->len;
    redraw(back, rl.orig_line_len, true);
}

void history_older(void) {
    // Entry 0 is the newest and a null slot ends the list, so Up stops at the oldest stored entry.
    if (rl.hist_cur + 1 < QUOKKA_READLINE_HIST_SIZE && QK_STATE_VM(readline_hist)[rl.hist_cur + 1] != nullptr) {
        rl.hist_cur++;
        show_text(QK_STATE_VM(readline_hist)[rl.hist_cur]);
    }
}

void history_newer(void) {
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        // Stepping down from entry 0 returns to index -1 with an empty input.
        show_text(rl.hist_cur >= 0 ? QK_STATE_VM(readline_hist)[rl.hist_cur] : "");
    }
}

void redraw_whole_input(void) {
    // Only the prompt and the editable input are written; earlier lines of the input are not.
    qk_hal_stdout_tx_str(rl.prompt);
    qk_hal_stdout_tx_strn(rl.line->buf + rl.orig_line_len, rl.line->len - rl.orig_line_len);
    qk_hal_move_cursor_back((unsigned int)chars_between(rl.cursor_pos, rl.line->len));
}

void backspace(void) {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    size_t from = rl.cursor_pos - 1;
    bool all_spaces = true;
    // The whole input up to the cursor must be spaces. With eight spaces one backspace removes
    // four; with three spaces it removes one.
    for (size_t i = rl.orig_line_len; i < rl.cursor_pos; ++i) {
        all_spaces = all_spaces && rl.line->buf[i] == ' ';
    }
    if (all_spaces && rl.cursor_pos - rl.orig_line_len >= INDENT) {
        from = rl.cursor_pos - INDENT;
    } else {
        // Steps back to the lead byte so that a multi-byte character goes at once: for C3 A9
        // before the cursor, from moves back one more byte, onto C3.
        while (from > rl.orig_line_len && is_continuation(rl.line->buf[from])) {
            --from;
        }
    }
    delete_range(from, rl.cursor_pos);
}

void delete_under_cursor(void) {
    if (rl.cursor_pos >= rl.line->len) {
        return;
    }
    size_t to = rl.cursor_pos + 1;
    while (to < rl.line->len && is_continuation(rl.line->buf[to])) {
        ++to;
    }
    delete_range(rl.cursor_pos, to);
}

void cursor_left(void) {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    // The byte position skips continuation bytes while the terminal moves one column.
    do {
        --rl.cursor_pos;
    } while (rl.cursor_pos > rl.orig_line_len && is_continuation(rl.line->buf[rl.cursor_pos]));
    qk_hal_move_cursor_back(1);
}

void cursor_right(void) {
    if (rl.cursor_pos >= rl.line->len) {
        return;
    }
    size_t from = rl.cursor_pos;
    do {
        ++rl.cursor_pos;
    } while (rl.cursor_pos < rl.line->len && is_continuation(rl.line->buf[rl.cursor_pos]));
    qk_hal_stdout_tx_strn(rl.line->buf + from, rl.cursor_pos - from);
}

void tab(void) {
    // A Tab right after automatic indentation is dropped.
    if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
        return;
    }
    // 'x' means no whitespace before the cursor when it is at the buffer start. After whitespace,
    // including the newline of an earlier line, Tab indents instead of completing.
    char before = rl.cursor_pos > 0 ? rl.line->buf[rl.cursor_pos - 1] : 'x';
    if (rl.line->len > 0 && (before == ' ' || before == '\t' || before == '\n' || before == '\r')) {
        insert_text("    ", INDENT);
        return;
    }
    const char *completion = nullptr;
    // The completer gets the input from its start to the cursor. A positive result is the byte
    // count of `completion` to insert, a negative one makes the prompt and input be written again,
    // and zero changes nothing.
    int n = qk_repl_autocomplete(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len,
                                 &supervisor_cooked_print, &completion);
    if (n > 0) {
        insert_text(completion, (size_t)n);
    } else if (n < 0) {
        redraw_whole_input();
    }
}

void insert_byte(int c) {
    size_t at = rl.cursor_pos;
    vstr_ins_byte(rl.line, at, static_cast<byte>(c));
    rl.cursor_pos++;
    // A lead byte sets the continuation bytes to await: 3 from 0xF0, 2 from 0xE0, else 1.
    if (c >= 0x80 && !is_continuation(char(c))) {
        // A lead byte: the character is drawn once its continuation bytes have come.
        rl.utf8_cont_chars = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        return;
    }
    // A continuation byte that is not the last one awaited draws nothing. A stray one, arriving
    // when the counter is 0, is drawn at once.
    if (is_continuation(char(c)) && rl.utf8_cont_chars > 0 && --rl.utf8_cont_chars > 0) {
        return;
    }
    // Back to the lead byte, where the terminal cursor stands. For C3 then A9, the first byte
    // returns early and the second redraws both from C3.
    while (at > rl.orig_line_len && is_continuation(rl.line->buf[at])) {
        --at;
    }
    redraw(0, at, false);
}

int process_plain_char(int c) {
    bool input_empty = rl.line->len == rl.orig_line_len;
    // Ctrl-A to Ctrl-E on an empty input end it and are returned. With text, Ctrl-B and Ctrl-D do
    // nothing and Ctrl-C is still returned.
    if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && input_empty) {
        return c;
    }
    switch (c) {
        case CHAR_CTRL_A:
            cursor_home();
            break;
        case CHAR_CTRL_B:
        case CHAR_CTRL_D:
            break;
        case CHAR_CTRL_C:
            return c;
        case CHAR_CTRL_E:
            cursor_end();
            break;
        case CHAR_CTRL_K:
            if (rl.cursor_pos < rl.line->len) {
                // The cursor stays where it is, so clearing to the end of the line is enough.
                vstr_cut_tail_bytes(rl.line, rl.line->len - rl.cursor_pos);
                qk_hal_stdout_tx_str("\x1b[K");
            }
            break;
        case CHAR_CTRL_U:
            delete_range(rl.orig_line_len, rl.cursor_pos);
            break;
        case '\r':
        case '\n': {
            // CR CR counts as two Enters: last_nl holds the first CR, but the check looks for an
            // LF.
            char other = c == '\r' ? '\n' : '\r';
            if (rl.last_nl == other) {
                // The second byte of a CR LF or LF CR pair.
                rl.last_nl = 0;
                return -1;
            }
            rl.last_nl = char(c);
            qk_hal_stdout_tx_str("\r\n");
            // Enter accepts the whole input wherever the cursor is. No newline is added to the
            // line, and only the editable part goes to history.
            readline_push_history(vstr_null_terminated_str(rl.line) + rl.orig_line_len);
            return 0;
        }
        case CHAR_CTRL_L:
            qk_hal_stdout_tx_str("\x1b[;H\x1b[2J");
            redraw_whole_input();
            break;
        case CHAR_ESC:
            rl.escape_seq = ESEQ_ESC;
            break;
        case CHAR_BACKSPACE:
        case CHAR_DEL:
            backspace();
            break;
        case CHAR_TAB:
            tab();
            break;
        default:
            if (c < 0x20) {
                break;
            }
            // Only the first key after auto_indent sees JUST_ADDED. For example, eight inserted
            // spaces followed by a typed space leave five: three are cut and the space itself is
            // not inserted.
            if (c == ' ' && (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) && rl.cursor_pos >= INDENT) {
                // The typed space stands for one level of the indentation just inserted.
                delete_range(rl.cursor_pos - (INDENT - 1), rl.cursor_pos);
                break;
            }
            insert_byte(c);
            break;
    }
    return -1;
}

void process_escape_char(int c) {
    uint8_t state = rl.escape_seq;
    rl.escape_seq = ESEQ_NONE;
    // Any byte that does not continue the sequence ends it and is consumed, not inserted.
    if (state == ESEQ_ESC) {
        rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
    } else if (state == ESEQ_ESC_BRACKET) {
        if (c >= '0' && c <= '9') {
            // Only one digit is kept. Any byte other than ~ after it ends the sequence with no
            // effect.
            rl.escape_seq_buf = char(c);
            rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
        } else if (c == 'A') {
            history_older();
        } else if (c == 'B') {
            history_newer();
        } else if (c == 'C') {
            cursor_right();
        } else if (c == 'D') {
            cursor_left();
        } else if (c == 'H') {
            cursor_home();
        } else if (c == 'F') {
            cursor_end();
        }
    } else if (state == ESEQ_ESC_BRACKET_DIGIT) {
        if (c == '~') {
            char d = rl.escape_seq_buf;
            // ESC [ 1 ~ and 7 ~ are Home, 4 ~ and 8 ~ are End, and 3 ~ is Delete.
            if (d == '1' || d == '7') {
                cursor_home();
            } else if (d == '4' || d == '8') {
                cursor_end();
            } else if (d == '3') {
                delete_under_cursor();
            }
        }
    } else if (state == ESEQ_ESC_O) {
        if (c == 'H') {
            cursor_home();
        } else if (c == 'F') {
            cursor_end();
        }
    }
}

// At the start of a continuation line: indent as the previous line was, one level more after a
// colon; two blank lines in a row end the block and get no indentation.
void auto_indent(void) {
    vstr_t *line = rl.line;
    // Runs only when the buffer ends with the newline of an earlier line of the same input.
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED) || line->len <= 1 || line->buf[line->len - 1] != '\n') {
        return;
    }
    size_t end = line->len - 1;
    size_t start = end;
    // start is the first byte of the previous line and end is its newline.
    while (start > 0 && line->buf[start - 1] != '\n') {
        --start;
    }
    size_t spaces = 0;
    while (start + spaces < end && line->buf[start + spaces] == ' ') {
        ++spaces;
    }
    if (start + spaces == end) {
        bool before_blank = true;
        if (start > 0) {
            for (size_t i = start - 1; i > 0 && line->buf[i - 1] != '\n'; --i) {
                before_blank = before_blank && line->buf[i - 1] == ' ';
            }
        }
        if (before_blank) {
            return;
        }
    }
    // For a previous line "    if x:", four spaces give one level and the colon another, so eight
    // spaces are added. Two leading spaces give none.
    size_t levels = spaces / INDENT + (end > start && line->buf[end - 1] == ':' ? 1 : 0);
    for (size_t i = 0; i < levels; ++i) {
        vstr_add_str(line, "    ");
        qk_hal_stdout_tx_str("    ");
    }
    // The indentation is part of the editable input, so backspace and the space rule can remove
    // it.
    rl.cursor_pos = line->len;
    if (levels > 0) {
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

} // namespace

void qk_hal_stdout_tx_str(const char *text) {
    qk_hal_stdout_tx_strn(text, strlen(text));
}

void qk_hal_move_cursor_back(unsigned int n) {
    if (n == 0) {
        return;
    }
    // Up to four moves use that many backspaces from the four-byte literal.
    if (n <= 4) {
        qk_hal_stdout_tx_strn("\b\b\b\b", n);
        return;
    }
    char seq[16];
    size_t len = 0;
    char digits[12];
    size_t nd = 0;
    // Digits come out lowest first and are reversed into ESC [ n D: n = 12 gives ESC [ 1 2 D, five
    // bytes.
    do {
        digits[nd++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    seq[len++] = '\x1b';
    seq[len++] = '[';
    while (nd > 0) {
        seq[len++] = digits[--nd];
    }
    seq[len++] = 'D';
    qk_hal_stdout_tx_strn(seq, len);
}

void readline_init0(void) {
    // Null slots mark unused history entries.
    memset(QK_STATE_VM(readline_hist), 0, sizeof(QK_STATE_VM(readline_hist)));
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = line->len;
    rl.utf8_cont_chars = 0;
    rl.prompt = prompt;
    qk_hal_stdout_tx_str(prompt);
    // A continuation line keeps the ENABLED bit from before and loses JUST_ADDED.
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    } else {
        rl.auto_indent_state &= AUTO_INDENT_ENABLED;
    }
    auto_indent();
}

int readline_process_char(int c) {
    int result = -1;
    // Inside an escape sequence the result stays -1, so a control byte there ends nothing.
    if (rl.escape_seq == ESEQ_NONE) {
        result = process_plain_char(c);
    } else {
        process_escape_char(c);
    }
    if (c != '\r' && c != '\n') {
        // Any other byte breaks a CR LF pair, so only a partner that comes right after is
        // swallowed.
        rl.last_nl = 0;
    }
    // The indentation just inserted stands only for the first key after it.
    rl.auto_indent_state &= uint8_t(~AUTO_INDENT_JUST_ADDED);
    return result;
}

void readline_push_history(const char *text) {
    const char **hist = QK_STATE_VM(readline_hist);
    // Empty text and a repeat of the newest entry are not stored.
    if (text[0] == '\0' || (hist[0] != nullptr && strcmp(hist[0], text) == 0)) {
        return;
    }
    size_t n = strlen(text);
    // The copy lives on the GC heap. When allocation fails, the entry is dropped.
    char *copy = static_cast<char *>(gc_alloc(n + 1, 0));
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, text, n + 1);
    // Shifts every entry one slot older; the oldest falls off the end.
    memmove(&hist[1], &hist[0], (QUOKKA_READLINE_HIST_SIZE - 1) * sizeof(hist[0]));
    hist[0] = copy;
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        // Blocks for each byte until the editor returns 0 or a control character.
        int c = qk_sys_stdin_rx_chr();
        int r = readline_process_char(c);
        if (r >= 0) {
            return r;
        }
    }
}
