// The parser: a table-driven loop over the grammar that builds and simplifies the parse tree.
//
// Theory of operation. The grammar (py/grammar.txt) is compiled into three tables: one action byte
// per rule, the rules' arguments, and each rule's first argument. One loop interprets them with two
// explicit stacks, so that parsing uses no native recursion and deep nesting costs only stack
// entries on the heap:
//   - the rule stack holds the rules being matched, each with the index of its next argument and the
//     line of its first token. A rule that needs a child rule pushes itself back (with the next
//     index) and then the child; the child's outcome is seen when the parent is popped again.
//   - the result stack holds the nodes built so far. A finished rule pops its children from it and
//     pushes its own node (or a simplified replacement).
// A rule fails "cleanly" (backtrack) when its first argument does not match the current token: no
// token has been consumed, so the enclosing `or` rule may try its next alternative, an optional
// argument may be left out, or a list may end. A failure after the first argument of an `and` rule
// (or on a list item after a separator) is a syntax error: there is one token of look-ahead and no
// backtracking over consumed tokens.
//
// Nodes are one word (py/parse.h). Struct nodes are bump-allocated from chunks that grow in place
// when they can; a full chunk is retired to the tree's chunk list, and qk_parse_tree_clear frees them
// all together.
//
// Simplifications made while building nodes: parentheses around a single expression vanish and
// statements that are a lone constant (doc strings) are dropped outside the REPL (here); constant
// logic and arithmetic are folded, tuples of constants become constant objects, and names declared
// with `const(...)` are replaced by their values (parsefold.cpp).
#include "py/parse.h"

#include <assert.h>
#include <string.h>

#include "py/malloc.h"
#include "py/map.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parse_internal.h"
#include "py/parsenumhelper.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/runtime.h"

#include "grammar_tables.h"

// Initial sizes of the two stacks.
#define RULE_STACK_INIT (64)
#define RESULT_STACK_INIT (32)
// Smallest data area of a node chunk.
#define CHUNK_MIN_ALLOC (16)
// Strings up to this length are interned; longer ones only when they already are.
#define STRING_INTERN_MAX_LEN (10)

static const uint16_t *get_rule_arg(uint8_t rule_id) {
    size_t off = rule_arg_offset_table[rule_id];
    if (rule_id >= QK_PARSE_FIRST_RULE_WITH_OFFSET_ABOVE_255) {
        off |= 0x100;
    }
    return &rule_arg_combined_table[off];
}

const char *qk_parse_rule_name(size_t rule_id) {
    return rule_id < QK_PARSE_NUM_RULES ? rule_name_table[rule_id] : "?";
}

// ---- Node memory ----

// The next num_bytes of the current chunk: grown in place when possible, else retired for a new one.
// May raise MemoryError.
void *parser_alloc(parser_t *parser, size_t num_bytes) {
    qk_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        qk_parse_chunk_t *grown =
            (qk_parse_chunk_t *)m_realloc_maybe(chunk, sizeof(qk_parse_chunk_t) + chunk->alloc + num_bytes, false);
        if (grown == nullptr) {
            // Give back the unused tail and retire the chunk to the tree's list.
            (void)m_realloc_maybe(chunk, sizeof(qk_parse_chunk_t) + chunk->union_.used, false);
            chunk->alloc = chunk->union_.used;
            chunk->union_.next = parser->tree.chunk;
            parser->tree.chunk = chunk;
            chunk = nullptr;
        } else {
            chunk->alloc += num_bytes;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = num_bytes > CHUNK_MIN_ALLOC ? num_bytes : CHUNK_MIN_ALLOC;
        // Cleared first: a collection inside m_malloc must not see a stale chunk.
        parser->cur_chunk = nullptr;
        chunk = (qk_parse_chunk_t *)m_malloc(sizeof(qk_parse_chunk_t) + alloc);
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    byte *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

// Gives a struct node's memory back when it was the last allocation of the current chunk.
void parser_free_last(parser_t *parser, qk_parse_node_t pn) {
    qk_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr || !QK_PARSE_NODE_IS_STRUCT(pn)) {
        return;
    }
    qk_parse_node_struct_t *pns = (qk_parse_node_struct_t *)pn;
    size_t size = sizeof(qk_parse_node_struct_t) + sizeof(qk_parse_node_t) * QK_PARSE_NODE_STRUCT_NUM_NODES(pns);
    if ((byte *)pns + size == chunk->data + chunk->union_.used) {
        chunk->union_.used -= size;
    }
}

void qk_parse_tree_clear(qk_parse_tree_t *tree) {
    qk_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        qk_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
}

// ---- Errors ----

[[noreturn]] void parser_raise_syntax_error(qk_lexer_t *lex, const qk_obj_type_t *type, qk_rom_error_text_t msg,
                                            size_t line) {
    qk_obj_t exc = qk_obj_new_exception_msg(type, msg);
    // No function name: the error belongs to the source, not to a scope.
    qk_obj_exception_add_traceback(exc, lex->source_name, line, QK_QSTRnull);
    nlr_raise(exc);
}

// The error for the current token, which the grammar does not allow here.
[[noreturn]] static void raise_unexpected_token(qk_lexer_t *lex) {
    switch (lex->tok_kind) {
        case QK_TOKEN_INDENT:
            parser_raise_syntax_error(lex, &qk_type_IndentationError, QK_ERROR_TEXT("unexpected indent"),
                                      lex->tok_line);
        case QK_TOKEN_DEDENT_MISMATCH:
            parser_raise_syntax_error(lex, &qk_type_IndentationError,
                                      QK_ERROR_TEXT("unindent doesn't match any outer indent level"), lex->tok_line);
        case QK_TOKEN_MALFORMED_FSTRING:
            parser_raise_syntax_error(lex, &qk_type_SyntaxError, QK_ERROR_TEXT("malformed f-string"), lex->tok_line);
        default:
            parser_raise_syntax_error(lex, &qk_type_SyntaxError, QK_ERROR_TEXT("invalid syntax"), lex->tok_line);
    }
}

// ---- The stacks ----

static void push_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        parser->rule_stack = m_renew(rule_stack_t, parser->rule_stack, parser->rule_stack_alloc,
                                     parser->rule_stack_alloc + PARSER_STACK_GROW);
        parser->rule_stack_alloc += PARSER_STACK_GROW;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = (uint32_t)src_line;
    rs->rule_id = rule_id;
    rs->arg_i = (uint32_t)arg_i;
}

static void push_rule_from_arg(parser_t *parser, uint16_t arg) {
    assert((arg & RULE_ARG_KIND_MASK) == RULE_ARG_RULE || (arg & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE);
    push_rule(parser, parser->lexer->tok_line, (uint8_t)(arg & RULE_ARG_ARG_MASK), 0);
}

static uint8_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    parser->rule_stack_top -= 1;
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
    return (uint8_t)rs->rule_id;
}

// ---- Constants ----

bool qk_parse_node_is_const(qk_parse_node_t pn) {
    if (QK_PARSE_NODE_IS_SMALL_INT(pn) || QK_PARSE_NODE_IS_STRING(pn)) {
        return true;
    }
    if (QK_PARSE_NODE_IS_TOKEN(pn)) {
        size_t kind = QK_PARSE_NODE_LEAF_ARG(pn);
        return kind == QK_TOKEN_ELLIPSIS || kind == QK_TOKEN_KW_FALSE || kind == QK_TOKEN_KW_NONE ||
            kind == QK_TOKEN_KW_TRUE;
    }
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        return true;
    }
    // () is the empty tuple.
    return QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren) &&
        QK_PARSE_NODE_IS_NULL(((qk_parse_node_struct_t *)pn)->nodes[0]);
}

qk_obj_t qk_parse_node_convert_to_obj(qk_parse_node_t pn) {
    assert(qk_parse_node_is_const(pn));
    if (QK_PARSE_NODE_IS_SMALL_INT(pn)) {
        return QK_OBJ_NEW_SMALL_INT(QK_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    if (QK_PARSE_NODE_IS_STRING(pn)) {
        return QK_OBJ_NEW_QSTR(QK_PARSE_NODE_LEAF_ARG(pn));
    }
    if (QK_PARSE_NODE_IS_TOKEN(pn)) {
        switch (QK_PARSE_NODE_LEAF_ARG(pn)) {
            case QK_TOKEN_KW_NONE:
                return qk_const_none;
            case QK_TOKEN_KW_TRUE:
                return qk_const_true;
            case QK_TOKEN_KW_FALSE:
                return qk_const_false;
            default:
                return qk_const_ellipsis;
        }
    }
    qk_parse_node_struct_t *pns = (qk_parse_node_struct_t *)pn;
    if (QK_PARSE_NODE_STRUCT_KIND(pns) == RULE_const_object) {
        return (qk_obj_t)pns->nodes[0];
    }
    return qk_const_empty_tuple;
}

// The truth of a constant node, without a runtime call for the common leaves.
bool parser_const_truth(qk_parse_node_t pn) {
    if (QK_PARSE_NODE_IS_SMALL_INT(pn)) {
        return QK_PARSE_NODE_LEAF_SMALL_INT(pn) != 0;
    }
    if (QK_PARSE_NODE_IS_STRING(pn)) {
        return qstr_len(QK_PARSE_NODE_LEAF_ARG(pn)) != 0;
    }
    if (QK_PARSE_NODE_IS_TOKEN(pn)) {
        size_t kind = QK_PARSE_NODE_LEAF_ARG(pn);
        return kind == QK_TOKEN_KW_TRUE || kind == QK_TOKEN_ELLIPSIS;
    }
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren)) {
        // The empty tuple.
        return false;
    }
    qk_obj_t o = qk_parse_node_convert_to_obj(pn);
    if (qk_obj_is_small_int(o)) {
        return QK_OBJ_SMALL_INT_VALUE(o) != 0;
    }
    if (qk_obj_is_float(o)) {
        return qk_obj_float_get(o) != 0;
    }
    if (qk_obj_is_exact_type(o, &qk_type_tuple)) {
        return ((qk_obj_tuple_t *)QK_OBJ_TO_PTR(o))->len != 0;
    }
    if (qk_obj_is_exact_type(o, &qk_type_str) || qk_obj_is_exact_type(o, &qk_type_bytes)) {
        return ((qk_obj_str_t *)QK_OBJ_TO_PTR(o))->len != 0;
    }
    return qk_obj_is_true(o);
}

bool qk_parse_node_is_const_false(qk_parse_node_t pn) {
    return qk_parse_node_is_const(pn) && !parser_const_truth(pn);
}

bool qk_parse_node_is_const_true(qk_parse_node_t pn) {
    return qk_parse_node_is_const(pn) && parser_const_truth(pn);
}

bool qk_parse_node_get_number_maybe(qk_parse_node_t pn, qk_obj_t *o) {
    if (QK_PARSE_NODE_IS_SMALL_INT(pn)) {
        *o = QK_OBJ_NEW_SMALL_INT(QK_PARSE_NODE_LEAF_SMALL_INT(pn));
        return true;
    }
    if (QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        qk_obj_t obj = (qk_obj_t)((qk_parse_node_struct_t *)pn)->nodes[0];
        if (qk_obj_is_int(obj) || qk_obj_is_float(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

size_t qk_parse_node_extract_list(qk_parse_node_t *pn, size_t pn_kind, qk_parse_node_t **nodes) {
    if (QK_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (QK_PARSE_NODE_IS_LEAF(*pn) || QK_PARSE_NODE_STRUCT_KIND((qk_parse_node_struct_t *)*pn) != pn_kind) {
        *nodes = pn;
        return 1;
    }
    qk_parse_node_struct_t *pns = (qk_parse_node_struct_t *)*pn;
    *nodes = pns->nodes;
    return QK_PARSE_NODE_STRUCT_NUM_NODES(pns);
}

// ---- Building nodes ----

qk_parse_node_t parser_make_const_object(parser_t *parser, size_t src_line, qk_obj_t obj) {
    qk_parse_node_struct_t *pns =
        (qk_parse_node_struct_t *)parser_alloc(parser, sizeof(qk_parse_node_struct_t) + sizeof(qk_parse_node_t));
    pns->source_line = (uint32_t)src_line;
    pns->kind_num_nodes = RULE_const_object | (1 << 8);
    pns->nodes[0] = (qk_parse_node_t)obj;
    return (qk_parse_node_t)pns;
}

// A small integer leaf, a string leaf for an interned string, else a constant-object node.
qk_parse_node_t parser_make_const_object_optimised(parser_t *parser, size_t src_line, qk_obj_t obj) {
    if (qk_obj_is_small_int(obj)) {
        return qk_parse_node_new_small_int(QK_OBJ_SMALL_INT_VALUE(obj));
    }
    if (qk_obj_is_qstr(obj)) {
        return qk_parse_node_new_leaf(QK_PARSE_NODE_STRING, QK_OBJ_QSTR_VALUE(obj));
    }
    return parser_make_const_object(parser, src_line, obj);
}

// Strings hold valid UTF-8: every sequence complete, shortest form, no surrogates, at most U+10FFFF.
static bool text_is_utf8(const byte *p, size_t len) {
    static const uint32_t min_code_point[4] = {0, 0x80, 0x800, 0x10000};
    const byte *end = p + len;
    while (p < end) {
        byte c = *p++;
        if (c < 0x80) {
            continue;
        }
        size_t more = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 0;
        if (more == 0 || (size_t)(end - p) < more) {
            return false;
        }
        uint32_t cp = c & (0x3f >> more);
        for (size_t i = 0; i < more; ++i, ++p) {
            if ((*p & 0xc0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (*p & 0x3f);
        }
        if (cp < min_code_point[more] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            return false;
        }
    }
    return true;
}

// The leaf (or constant node) for the current token, matched by rule_id.
static void push_result_token(parser_t *parser, uint8_t rule_id) {
    qk_lexer_t *lex = parser->lexer;
    const char *text = vstr_str(&lex->vstr);
    size_t len = vstr_len(&lex->vstr);
    qk_parse_node_t pn;
    switch (lex->tok_kind) {
        case QK_TOKEN_NAME: {
            qstr id = qstr_from_strn(text, len);
            qk_map_elem_t *elem;
            if (rule_id == RULE_atom &&
                (elem = qk_map_lookup(&parser->consts, QK_OBJ_NEW_QSTR(id), QK_MAP_LOOKUP)) != nullptr) {
                pn = parser_make_const_object_optimised(parser, lex->tok_line, elem->value);
            } else {
                pn = qk_parse_node_new_leaf(QK_PARSE_NODE_ID, (qk_int_t)id);
            }
            break;
        }
        case QK_TOKEN_INTEGER:
            pn = parser_make_const_object_optimised(parser, lex->tok_line, qk_parse_helper_integer(lex));
            break;
        case QK_TOKEN_FLOAT_OR_IMAG:
            pn = parser_make_const_object(parser, lex->tok_line, qk_parse_helper_decimal(lex));
            break;
        case QK_TOKEN_STRING: {
            // Source bytes pass through the lexer as they are; a string literal must still be text.
            if (!text_is_utf8((const byte *)text, len)) {
                parser_raise_syntax_error(lex, &qk_type_SyntaxError, QK_ERROR_TEXT("invalid syntax"), lex->tok_line);
            }
            // Short strings are interned; long ones (mostly doc strings, dropped later) only if they
            // already are.
            qstr qst = len <= STRING_INTERN_MAX_LEN ? qstr_from_strn(text, len) : qstr_find_strn(text, len);
            if (qst != QK_QSTRnull) {
                pn = qk_parse_node_new_leaf(QK_PARSE_NODE_STRING, (qk_int_t)qst);
            } else {
                pn = parser_make_const_object(parser, lex->tok_line,
                                              qk_obj_new_str_copy(&qk_type_str, (const byte *)text, len));
            }
            break;
        }
        case QK_TOKEN_BYTES:
            pn = parser_make_const_object(parser, lex->tok_line, qk_obj_new_bytes((const byte *)text, len));
            break;
        default:
            pn = qk_parse_node_new_leaf(QK_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    parser_push_result(parser, pn);
}

// Pops num_args children (the last pushed is the last child) into a new struct node.
qk_parse_node_struct_t *parser_make_struct(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    qk_parse_node_struct_t *pns = (qk_parse_node_struct_t *)parser_alloc(
        parser, sizeof(qk_parse_node_struct_t) + sizeof(qk_parse_node_t) * num_args);
    pns->source_line = (uint32_t)src_line;
    pns->kind_num_nodes = rule_id | (uint32_t)(num_args << 8);
    for (size_t i = num_args; i > 0;) {
        --i;
        pns->nodes[i] = parser_pop_result(parser);
    }
    return pns;
}

// Builds the node of a finished rule from its num_args children on the result stack, applying the
// simplifications in order; the result goes on the result stack.
static void push_result_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    if (rule_id == RULE_atom_paren) {
        // (x) is just x; () and tuples keep their node.
        qk_parse_node_t pn = parser_peek_result(parser, 0);
        if (!QK_PARSE_NODE_IS_NULL(pn) && !QK_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
            return;
        }
    } else if (rule_id == RULE_testlist_comp) {
        // testlist_comp: testlist_comp_2 [testlist_comp_3]
        assert(num_args == 2);
        qk_parse_node_t pn = parser_peek_result(parser, 0);
        if (QK_PARSE_NODE_IS_STRUCT(pn)) {
            qk_parse_node_struct_t *pns = (qk_parse_node_struct_t *)pn;
            if (QK_PARSE_NODE_STRUCT_KIND(pns) == RULE_testlist_comp_3b) {
                // One item and a trailing comma.
                parser_pop_result(parser);
                --num_args;
            } else if (QK_PARSE_NODE_STRUCT_KIND(pns) == RULE_testlist_comp_3c) {
                // The testlist_comp_3c node already holds every item, the first one included, and
                // also stands in the first item's place: it becomes this node.
                parser_pop_result(parser);
                pns->kind_num_nodes = RULE_testlist_comp | (pns->kind_num_nodes & ~0xffu);
                return;
            }
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        // Takes in the first item of the enclosing testlist_comp, still on the result stack.
        ++num_args;
    }

    if (parser_fold_logical_constants(parser, rule_id, &num_args)) {
        return;
    }
    if (parser_fold_constants(parser, rule_id, num_args)) {
        return;
    }
    if (parser_build_tuple_from_stack(parser, rule_id, num_args)) {
        return;
    }

    qk_parse_node_struct_t *pns = parser_make_struct(parser, src_line, rule_id, num_args);
    parser_push_result(parser, (qk_parse_node_t)pns);
    if (rule_id == RULE_testlist_comp_3c) {
        // It also replaces the first item, taken from the enclosing rule's children.
        parser_push_result(parser, (qk_parse_node_t)pns);
    }
}

// ---- The parse loop ----

typedef struct _parse_unwind_t {
    nlr_jump_callback_node_t node;
    parser_t *parser;
} parse_unwind_t;

// Runs when an exception leaves qk_parse: the lexer goes; the partial tree is left to the collector.
static void parse_unwind(void *node) {
    parse_unwind_t *unwind = (parse_unwind_t *)node;
    parser_t *parser = unwind->parser;
    qk_lexer_free(parser->lexer);
    parser->lexer = nullptr;
}

// Allocates an initial stack, halving the size on failure down to one entry.
static void *alloc_stack(size_t *alloc, size_t entry_size) {
    for (;;) {
        void *p = m_malloc_maybe(*alloc * entry_size);
        if (p != nullptr || *alloc == 1) {
            return p;
        }
        *alloc /= 2;
    }
}

qk_parse_tree_t qk_parse(qk_lexer_t *lex, qk_parse_input_kind_t input_kind) {
    parser_t parser;
    memset(&parser, 0, sizeof(parser));
    parser.lexer = lex;

    parse_unwind_t unwind;
    unwind.parser = &parser;
    nlr_push_jump_callback(&unwind.node, parse_unwind);

    parser.rule_stack_alloc = RULE_STACK_INIT;
    parser.rule_stack = (rule_stack_t *)alloc_stack(&parser.rule_stack_alloc, sizeof(rule_stack_t));
    parser.result_stack_alloc = RESULT_STACK_INIT;
    parser.result_stack = (qk_parse_node_t *)alloc_stack(&parser.result_stack_alloc, sizeof(qk_parse_node_t));
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        qk_raise_msg(&qk_type_MemoryError, QK_ERROR_TEXT("Unable to init parser"));
    }
    qk_map_init(&parser.consts, 0);

    uint8_t top_rule;
    switch (input_kind) {
        case QK_PARSE_SINGLE_INPUT:
            top_rule = RULE_single_input;
            break;
        case QK_PARSE_EVAL_INPUT:
            top_rule = RULE_eval_input;
            break;
        default:
            top_rule = RULE_file_input;
            break;
    }
    push_rule(&parser, lex->tok_line, top_rule, 0);

    // Set when the rule just popped failed at its first token, having consumed nothing.
    bool backtrack = false;

    while (parser.rule_stack_top > 0) {
        size_t i;
        size_t rule_src_line;
        uint8_t rule_id = pop_rule(&parser, &i, &rule_src_line);
        uint8_t rule_act = rule_act_table[rule_id];
        const uint16_t *rule_arg = get_rule_arg(rule_id);
        size_t n = rule_act & RULE_ACT_ARG_MASK;

        switch (rule_act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR: {
                // or: the first argument that matches
                if (i > 0 && !backtrack) {
                    // The child just popped matched.
                    break;
                }
                backtrack = false;
                bool pushed = false;
                for (; i < n; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                            push_result_token(&parser, rule_id);
                            qk_lexer_to_next(lex);
                            pushed = true;
                            break;
                        }
                    } else {
                        if (i + 1 < n) {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                        }
                        push_rule_from_arg(&parser, arg);
                        pushed = true;
                        break;
                    }
                }
                if (!pushed) {
                    backtrack = true;
                }
                break;
            }

            case RULE_ACT_AND: {
                // and: every argument in order
                if (i > 0 && backtrack) {
                    // Argument i - 1 did not match.
                    --i;
                    if ((rule_arg[i] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                        parser_push_result(&parser, QK_PARSE_NODE_NULL);
                        backtrack = false;
                        ++i;
                    } else if (i == 0) {
                        // The first argument failed: so does the rule, and the failure goes on up.
                        break;
                    } else {
                        raise_unexpected_token(lex);
                    }
                }

                bool descended = false;
                for (; i < n; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        qk_token_kind_t tok_kind = (qk_token_kind_t)(arg & RULE_ARG_ARG_MASK);
                        if (lex->tok_kind != tok_kind) {
                            if (i > 0) {
                                raise_unexpected_token(lex);
                            }
                            backtrack = true;
                            break;
                        }
                        if (tok_kind == QK_TOKEN_NAME) {
                            push_result_token(&parser, rule_id);
                        }
                        qk_lexer_to_next(lex);
                    } else {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, arg);
                        descended = true;
                        break;
                    }
                }
                if (backtrack || descended) {
                    break;
                }
                assert(i == n);

                // Every argument matched.
                if (input_kind != QK_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt &&
                    QK_PARSE_NODE_IS_NULL(parser_peek_result(&parser, 0))) {
                    qk_parse_node_t p = parser_peek_result(&parser, 1);
                    if ((QK_PARSE_NODE_IS_LEAF(p) && !QK_PARSE_NODE_IS_ID(p)) ||
                        QK_PARSE_NODE_IS_STRUCT_KIND(p, RULE_const_object)) {
                        // A lone constant (a doc string, say) does nothing: it becomes `pass`.
                        parser_pop_result(&parser);
                        parser_pop_result(&parser);
                        push_result_rule(&parser, rule_src_line, RULE_pass_stmt, 0);
                        break;
                    }
                }

                // Children: each NAME token and each rule argument; count those that are not null.
                size_t num_args = 0;
                size_t num_not_nil = 0;
                for (size_t x = n; x > 0;) {
                    --x;
                    uint16_t arg = rule_arg[x];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if ((arg & RULE_ARG_ARG_MASK) == QK_TOKEN_NAME) {
                            ++num_not_nil;
                            ++num_args;
                        }
                    } else {
                        if (!QK_PARSE_NODE_IS_NULL(parser_peek_result(&parser, num_args))) {
                            ++num_not_nil;
                        }
                        ++num_args;
                    }
                }

                if (num_not_nil == 1 && (rule_act & RULE_ACT_ALLOW_IDENT)) {
                    // The one child stands for the rule.
                    qk_parse_node_t pn = QK_PARSE_NODE_NULL;
                    for (size_t x = 0; x < num_args; ++x) {
                        qk_parse_node_t pn2 = parser_pop_result(&parser);
                        if (!QK_PARSE_NODE_IS_NULL(pn2)) {
                            pn = pn2;
                        }
                    }
                    parser_push_result(&parser, pn);
                } else {
                    if (rule_act & RULE_ACT_ADD_BLANK) {
                        parser_push_result(&parser, QK_PARSE_NODE_NULL);
                        ++num_args;
                    }
                    push_result_rule(&parser, rule_src_line, rule_id, num_args);
                }
                break;
            }

            default: {
                // list, one_or_more, list_with_end: items at even positions, separators at odd ones
                assert((rule_act & RULE_ACT_KIND_MASK) == RULE_ACT_LIST);
                bool had_trailing_sep = false;
                if (!backtrack) {
                    for (;;) {
                        uint16_t arg = n == RULE_LIST_ONE_OR_MORE ? rule_arg[0] : rule_arg[i & 1];
                        if ((arg & RULE_ARG_KIND_MASK) != RULE_ARG_TOK) {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                            push_rule_from_arg(&parser, arg);
                            break;
                        }
                        if (lex->tok_kind != (arg & RULE_ARG_ARG_MASK)) {
                            // Element i failed; as for a failed child rule, i counts it.
                            ++i;
                            backtrack = true;
                            break;
                        }
                        if (n == RULE_LIST_ONE_OR_MORE || (i & 1) == 0) {
                            push_result_token(&parser, rule_id);
                        }
                        qk_lexer_to_next(lex);
                        ++i;
                    }
                    if (!backtrack) {
                        // Descended into a child rule.
                        break;
                    }
                }

                // Element i - 1 failed.
                if (i == 1) {
                    // The first item: the list fails.
                    break;
                }
                if (n != RULE_LIST_ONE_OR_MORE && (i & 1) == 1) {
                    // An item after a separator.
                    if (n == RULE_LIST_WITH_END) {
                        had_trailing_sep = true;
                    } else {
                        raise_unexpected_token(lex);
                    }
                }
                backtrack = false;

                size_t num_matched = i - 1;
                size_t num_items = num_matched;
                if (n != RULE_LIST_ONE_OR_MORE && (rule_arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    // Separator tokens are not stored.
                    num_items = (num_matched + 1) / 2;
                }
                if (num_items == 1 && !had_trailing_sep) {
                    // One item without a trailing separator is not wrapped.
                } else {
                    push_result_rule(&parser, rule_src_line, rule_id, num_items);
                }
                break;
            }
        }
    }

    qk_map_deinit(&parser.consts);

    // Retire the current chunk, shrunk to what it holds.
    if (parser.cur_chunk != nullptr) {
        qk_parse_chunk_t *chunk = parser.cur_chunk;
        (void)m_realloc_maybe(chunk, sizeof(qk_parse_chunk_t) + chunk->union_.used, false);
        chunk->alloc = chunk->union_.used;
        chunk->union_.next = parser.tree.chunk;
        parser.tree.chunk = chunk;
        parser.cur_chunk = nullptr;
    }

    if (backtrack || lex->tok_kind != QK_TOKEN_END) {
        // The input does not match, or has more after a complete one.
        raise_unexpected_token(lex);
    }
    assert(parser.result_stack_top == 1);
    parser.tree.root = parser.result_stack[0];

    m_del(rule_stack_t, parser.rule_stack, parser.rule_stack_alloc);
    m_del(qk_parse_node_t, parser.result_stack, parser.result_stack_alloc);

    nlr_pop_jump_callback(true);
    return parser.tree;
}

// ---- Printing trees ----

void qk_parse_node_print(const qk_print_t *print, qk_parse_node_t pn, size_t indent) {
    for (size_t i = 0; i < indent; ++i) {
        qk_print_str(print, "  ");
    }
    if (QK_PARSE_NODE_IS_NULL(pn)) {
        qk_print_str(print, "NULL\n");
    } else if (QK_PARSE_NODE_IS_SMALL_INT(pn)) {
        qk_printf(print, "int(%d)\n", (int)QK_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (QK_PARSE_NODE_IS_LEAF(pn)) {
        size_t arg = QK_PARSE_NODE_LEAF_ARG(pn);
        switch (QK_PARSE_NODE_LEAF_KIND(pn)) {
            case QK_PARSE_NODE_ID:
                qk_printf(print, "id(%s)\n", qstr_str(arg));
                break;
            case QK_PARSE_NODE_STRING:
                qk_printf(print, "str(%s)\n", qstr_str(arg));
                break;
            default:
                qk_printf(print, "tok(%s)\n", qk_token_kind_name((qk_token_kind_t)arg));
                break;
        }
    } else {
        // A struct node: its children follow, one level deeper (recursively: this is a developer tool
        // for trees of ordinary depth).
        qk_parse_node_struct_t *pns = (qk_parse_node_struct_t *)pn;
        size_t kind = QK_PARSE_NODE_STRUCT_KIND(pns);
        if (kind == RULE_const_object) {
            qk_print_str(print, "obj(");
            qk_obj_print_helper(print, (qk_obj_t)pns->nodes[0], PRINT_REPR);
            qk_printf(print, ") line %u\n", (unsigned)pns->source_line);
            return;
        }
        size_t n = QK_PARSE_NODE_STRUCT_NUM_NODES(pns);
        qk_printf(print, "%s(%u) line %u [%u]\n", qk_parse_rule_name(kind), (unsigned)kind, (unsigned)pns->source_line,
                  (unsigned)n);
        for (size_t i = 0; i < n; ++i) {
            qk_parse_node_print(print, pns->nodes[i], indent + 1);
        }
    }
}
