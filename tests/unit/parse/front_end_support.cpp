// Test support for the lexer and parser: interpreter state, runners and text forms of results.
#include "tests/unit/parse/front_end_support.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <ostream>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/qstr.h"
#include "py/stackctrl.h"

namespace front_end_test {

namespace {

// Static backing store for the collector; start_vm uses at most this many bytes of it.
constexpr size_t HEAP_MAX = 1024 * 1024;
alignas(16) uint8_t heap[HEAP_MAX];

// pthread_getattr_np returns the lowest address and size of the calling thread's stack, so addr +
// size is the end of that region, which start_vm passes to qk_stack_set_top.
char *thread_stack_top() {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return (char *)addr + size;
}

std::string qstr_text(qstr q) {
    size_t len;
    // The length comes from qstr_data, so the string keeps any embedded zero bytes.
    const uint8_t *data = qstr_data(q, &len);
    return std::string((const char *)data, len);
}

// The bytes of a str or bytes object, or of an interned string.
std::string str_text(qk_obj_t o) {
    // An interned string has no object to read, so its bytes come from the qstr table; any other
    // object is read as a str record through its data and len fields.
    if (qk_obj_is_qstr(o)) {
        return qstr_text(QK_OBJ_QSTR_VALUE(o));
    }
    const qk_obj_str_t *s = (const qk_obj_str_t *)QK_OBJ_TO_PTR(o);
    return std::string((const char *)s->data, s->len);
}

// Printable text: other bytes as \xNN.
std::string escaped(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        // Printable ASCII stays as it is and a backslash is doubled, so every \x in the output is
        // an escape; for example a newline becomes \x0a.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += (char)c;
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

raised describe_exception(qk_obj_t exc) {
    raised r;
    // The message is filled in only when the first argument is a str or interned string; otherwise
    // it stays empty.
    r.type = qstr_text(qk_obj_get_type(exc)->name);
    qk_obj_exception_t *native = qk_obj_exception_get_native(exc);
    size_t n_args;
    qk_obj_t *args;
    qk_obj_tuple_get(native->args, &n_args, &args);
    if (n_args > 0 && (qk_obj_is_qstr(args[0]) || qk_obj_is_exact_type(args[0], &qk_type_str))) {
        r.message = str_text(args[0]);
    }
    size_t n_tb;
    size_t *tb;
    qk_obj_exception_get_traceback(exc, &n_tb, &tb);
    // Traceback entries are TRACEBACK_ENTRY_LEN words long, and the line is the second word of the
    // last entry; with no full entry the line keeps its default.
    if (n_tb >= TRACEBACK_ENTRY_LEN) {
        r.line = tb[n_tb - TRACEBACK_ENTRY_LEN + 1];
    }
    return r;
}

// The text of a constant object held by a constant node.
std::string object_text(qk_obj_t o) {
    char buf[64];
    if (qk_obj_is_small_int(o)) {
        return std::to_string(QK_OBJ_SMALL_INT_VALUE(o));
    }
    if (qk_obj_is_float(o)) {
        // %g keeps six significant digits, so for example 1.5 prints as 1.5 and 1e-10 as 1e-10.
        snprintf(buf, sizeof(buf), "%g", (double)qk_obj_float_get(o));
        return buf;
    }
    if (o == qk_const_none) {
        return "None";
    }
    if (o == qk_const_true) {
        return "True";
    }
    if (o == qk_const_false) {
        return "False";
    }
    if (o == qk_const_ellipsis) {
        return "Ellipsis";
    }
    // The qstr test comes first because an interned string is not checked by exact type here.
    if (qk_obj_is_qstr(o) || qk_obj_is_exact_type(o, &qk_type_str)) {
        return "'" + escaped(str_text(o)) + "'";
    }
    if (qk_obj_is_exact_type(o, &qk_type_bytes)) {
        return "b'" + escaped(str_text(o)) + "'";
    }
    if (qk_obj_is_exact_type(o, &qk_type_tuple)) {
        size_t len;
        qk_obj_t *items;
        qk_obj_tuple_get(o, &len, &items);
        std::string out = "(";
        for (size_t i = 0; i < len; ++i) {
            out += (i ? ", " : "") + object_text(items[i]);
        }
        // A one-element tuple gets a trailing comma as in Python, for example (1,), while an empty
        // one prints as ().
        return out + (len == 1 ? ",)" : ")");
    }
    if (qk_obj_is_exact_type(o, &qk_type_int)) {
        // Big integers of any size, in decimal.
        std::string digits;
        // The sink appends each printed chunk to digits, so the whole decimal text is collected
        // whatever its length.
        qk_print_t print = {&digits, [](void *data, const char *str, size_t len) {
                                static_cast<std::string *>(data)->append(str, len);
                            }};
        // If printing raises, the jump lands here and a placeholder is returned instead of letting
        // the exception escape; nlr_pop removes the handler on the normal path.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) != 0) {
            return "int:<too big to print>";
        }
        qk_obj_print_helper(&print, o, PRINT_REPR);
        nlr_pop();
        return "int:" + digits;
    }
    // Any other constant prints as its type name in angle brackets.
    return std::string("<") + qk_obj_get_type_str(o) + ">";
}

// A null node prints as "-", a leaf as its name, quoted string or token-kind name, a constant node
// as # followed by its object, and a rule as its name with its children in parentheses, for
// example name(a b) for a rule with two id leaves.
std::string tree_text(qk_parse_node_t pn) {
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        return "-";
    }
    if (QK_PARSE_NODE_IS_SMALL_INT(pn)) {
        return std::to_string(QK_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    if (QK_PARSE_NODE_IS_LEAF(pn)) {
        size_t arg = QK_PARSE_NODE_LEAF_ARG(pn);
        switch (QK_PARSE_NODE_LEAF_KIND(pn)) {
            case QK_PARSE_NODE_ID:
                return qstr_text(arg);
            case QK_PARSE_NODE_STRING:
                return "'" + escaped(qstr_text(arg)) + "'";
            default:
                return qk_token_kind_name((qk_token_kind_t)arg);
        }
    }
    qk_parse_node_struct_t *pns = (qk_parse_node_struct_t *)pn;
    if (QK_PARSE_NODE_STRUCT_KIND(pns) == RULE_const_object) {
        return "#" + object_text((qk_obj_t)pns->nodes[0]);
    }
    std::string out = qk_parse_rule_name(QK_PARSE_NODE_STRUCT_KIND(pns));
    out += "(";
    for (size_t i = 0; i < QK_PARSE_NODE_STRUCT_NUM_NODES(pns); ++i) {
        out += (i ? " " : "") + tree_text(pns->nodes[i]);
    }
    return out + ")";
}

qstr test_source_name() {
    return qstr_from_str("<test>");
}

// Token records kept on the heap while lexing (the loop may raise).
struct token_record {
    qk_token_kind_t kind;
    size_t line;
    size_t column;
    // An offset, not a pointer, because the texts buffer may move as it grows.
    size_t text_start; // in the text vstr
    size_t text_len;
};

// Runs the lexer; C-like because a raise jumps over this frame.
bool run_lexer(const std::string *src, vstr_t *records, vstr_t *texts, qk_obj_t *exc) {
    nlr_buf_t nlr;
    // The lexer already holds the first token once it is created, so each pass records the current
    // token before qk_lexer_to_next advances.
    if (nlr_push(&nlr) == 0) {
        qk_lexer_t *lex = qk_lexer_new_from_str_len(test_source_name(), src->data(), src->size(), 0);
        for (;;) {
            token_record rec;
            rec.kind = lex->tok_kind;
            rec.line = lex->tok_line;
            rec.column = lex->tok_column;
            rec.text_start = vstr_len(texts);
            rec.text_len = vstr_len(&lex->vstr);
            vstr_add_strn(texts, vstr_str(&lex->vstr), vstr_len(&lex->vstr));
            vstr_add_strn(records, (const char *)&rec, sizeof(rec));
            // Stops after recording the end token or any kind numbered at or below
            // QK_TOKEN_MALFORMED_FSTRING, so that token is the last record.
            if (rec.kind == QK_TOKEN_END || rec.kind <= QK_TOKEN_MALFORMED_FSTRING) {
                break;
            }
            qk_lexer_to_next(lex);
        }
        qk_lexer_free(lex);
        nlr_pop();
        return true;
    }
    *exc = (qk_obj_t)nlr.ret_val;
    return false;
}

bool run_parser(const std::string *src, qk_parse_input_kind_t kind, qk_parse_tree_t *tree, qk_obj_t *exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qk_lexer_t *lex = qk_lexer_new_from_str_len(test_source_name(), src->data(), src->size(), 0);
        *tree = qk_parse(lex, kind);
        nlr_pop();
        return true;
    }
    *exc = (qk_obj_t)nlr.ret_val;
    return false;
}

} // namespace

void start_vm(size_t heap_bytes) {
    // The whole interpreter state is zeroed first, so nothing carries over from a previous test.
    memset(&qk_state_ctx, 0, sizeof(qk_state_ctx));
    qk_stack_set_top(thread_stack_top());
    qk_stack_set_limit(1024 * 1024);
    // The requested heap is clamped to HEAP_MAX; for example a request for 2 MiB gets 1 MiB.
    gc_init(heap, heap + (heap_bytes < HEAP_MAX ? heap_bytes : HEAP_MAX));
    qstr_init();
    qk_obj_exception_init_vm_state();
}

void stop_vm() {
    gc_deinit();
    // Clears the handler chain, so no handler in a frame that has already returned stays linked
    // for the next test.
    qk_state_ctx.thread.nlr_top = nullptr;
}

// Builds a space-separated list of token-kind names, adding :text for names, numbers, strings and
// bytes and @line:column when positions is set; on a lexer error it returns only the exception
// description with ok false.
outcome lex(const std::string &src, bool positions) {
    outcome out;
    vstr_t records;
    vstr_t texts;
    vstr_init(&records, 64);
    vstr_init(&texts, 64);
    qk_obj_t exc = QK_OBJ_NULL;
    if (!run_lexer(&src, &records, &texts, &exc)) {
        out.error = describe_exception(exc);
        return out;
    }
    out.ok = true;
    // The records buffer holds whole token_record structs back to back, so its byte length divided
    // by the struct size gives the count.
    size_t n = vstr_len(&records) / sizeof(token_record);
    for (size_t i = 0; i < n; ++i) {
        token_record rec;
        // Copied out with memcpy, because the bytes inside the vstr need not be aligned for
        // token_record.
        memcpy(&rec, vstr_str(&records) + i * sizeof(rec), sizeof(rec));
        if (i > 0) {
            out.text += ' ';
        }
        out.text += qk_token_kind_name(rec.kind);
        switch (rec.kind) {
            case QK_TOKEN_NAME:
            case QK_TOKEN_INTEGER:
            case QK_TOKEN_FLOAT_OR_IMAG:
            case QK_TOKEN_STRING:
            case QK_TOKEN_BYTES:
                out.text += ":" + escaped(std::string(vstr_str(&texts) + rec.text_start, rec.text_len));
                break;
            default:
                break;
        }
        if (positions) {
            out.text += "@" + std::to_string(rec.line) + ":" + std::to_string(rec.column);
        }
    }
    vstr_clear(&records);
    vstr_clear(&texts);
    return out;
}

outcome parse(const std::string &src, qk_parse_input_kind_t kind) {
    outcome out;
    qk_parse_tree_t tree = {};
    qk_obj_t exc = QK_OBJ_NULL;
    if (!run_parser(&src, kind, &tree, &exc)) {
        out.error = describe_exception(exc);
        return out;
    }
    out.ok = true;
    // The text is built before the tree is cleared, since tree_text reads the nodes.
    out.text = tree_text(tree.root);
    qk_parse_tree_clear(&tree);
    return out;
}

outcome parse_printed(const std::string &src, qk_parse_input_kind_t kind) {
    outcome out;
    qk_parse_tree_t tree = {};
    qk_obj_t exc = QK_OBJ_NULL;
    if (!run_parser(&src, kind, &tree, &exc)) {
        out.error = describe_exception(exc);
        return out;
    }
    out.ok = true;
    qk_print_t print = {
        &out.text, [](void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }};
    // Uses the library's own node printer, starting at indent 0, in place of tree_text.
    qk_parse_node_print(&print, tree.root, 0);
    qk_parse_tree_clear(&tree);
    return out;
}

// A failure prints the exception type, its message in quotes and its line.
std::ostream &operator<<(std::ostream &os, const outcome &o) {
    if (o.ok) {
        return os << "ok: " << o.text;
    }
    return os << o.error.type << " \"" << o.error.message << "\" line " << o.error.line;
}

} // namespace front_end_test
