// The parser's state and the helpers shared by its two files: the parse loop (parse.cpp) and the
// simplifications made while building nodes (parsefold.cpp). Not for use outside the parser.
#pragma once

#include <assert.h>

#include "py/malloc.h"
#include "py/map.h"
#include "py/parse.h"
#include "supervisor/shared/translate/compressed_string.h"

// Growth of the rule and result stacks, in entries.
#define PARSER_STACK_GROW (16)

typedef struct _rule_stack_t {
    uint32_t src_line : 24;
    uint32_t rule_id : 8;
    uint32_t arg_i; // the next argument to try
} rule_stack_t;
static_assert(sizeof(rule_stack_t) == 8, "rule stack entries are two words");

typedef struct _parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    qk_parse_node_t *result_stack;

    qk_lexer_t *lexer;
    qk_parse_tree_t tree;
    qk_parse_chunk_t *cur_chunk;

    // Names declared with const(...) in this parse: identifier (qstr object) -> value.
    qk_map_t consts;
} parser_t;


// ---- The result stack ----

// May raise MemoryError.
static inline void parser_push_result(parser_t *parser, qk_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        parser->result_stack = m_renew(qk_parse_node_t, parser->result_stack, parser->result_stack_alloc,
                                       parser->result_stack_alloc + PARSER_STACK_GROW);
        parser->result_stack_alloc += PARSER_STACK_GROW;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

static inline qk_parse_node_t parser_pop_result(parser_t *parser) {
    assert(parser->result_stack_top > 0);
    return parser->result_stack[--parser->result_stack_top];
}

static inline qk_parse_node_t parser_peek_result(parser_t *parser, size_t pos) {
    assert(parser->result_stack_top > pos);
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// The rule n entries below the top of the rule stack.
static inline uint8_t parser_peek_rule(parser_t *parser, size_t n) {
    assert(parser->rule_stack_top > n);
    return (uint8_t)parser->rule_stack[parser->rule_stack_top - 1 - n].rule_id;
}

// ---- Nodes (parse.cpp) ----

// The next num_bytes of node memory. May raise MemoryError.
void *parser_alloc(parser_t *parser, size_t num_bytes);
// Gives a struct node's memory back when it was the last allocation of the current chunk.
void parser_free_last(parser_t *parser, qk_parse_node_t pn);
// A constant-object node holding obj. May raise MemoryError.
qk_parse_node_t parser_make_const_object(parser_t *parser, size_t src_line, qk_obj_t obj);
// A small integer leaf, a string leaf for an interned string, else a constant-object node.
qk_parse_node_t parser_make_const_object_optimised(parser_t *parser, size_t src_line, qk_obj_t obj);
// Pops num_args children (the last pushed is the last child) into a new struct node.
qk_parse_node_struct_t *parser_make_struct(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args);
// The truth of a constant node (qk_parse_node_is_const).
bool parser_const_truth(qk_parse_node_t pn);
// Raises type with msg and a traceback entry at line of the lexer's source.
[[noreturn]] void parser_raise_syntax_error(qk_lexer_t *lex, const qk_obj_type_t *type, qk_rom_error_text_t msg,
                                            size_t line);

// ---- Simplifications (parsefold.cpp) ----
// Each works on the num_args children of rule_id on the result stack and returns true when it has
// replaced them by the rule's result; otherwise the node is built as usual.

// or_test, and_test and not_test_2 with constant operands; may reduce *num_args.
bool parser_fold_logical_constants(parser_t *parser, uint8_t rule_id, size_t *num_args);
// Arithmetic on numbers, const(...) declarations, attributes of compile-time modules.
bool parser_fold_constants(parser_t *parser, uint8_t rule_id, size_t num_args);
// Tuples of constants become one constant object.
bool parser_build_tuple_from_stack(parser_t *parser, uint8_t rule_id, size_t num_args);
