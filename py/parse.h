// The parser: tokens to a parse tree of one-word nodes, with the tree simplified as it is built.
#pragma once

#include "py/lexer.h"
#include "py/obj.h"
#include "grammar_rules.h"

// Rule ids are fixed: the compiler compiles rules 0..57 with functions of their own, and tables
// elsewhere record these numbers.
static_assert(QK_PARSE_NUM_RULES == 176 && RULE_const_object == 58 && RULE_generic_colon_test == 59,
              "rule ids follow py/grammar.txt");

// ---- Parse nodes ----
//
// A parse node is one word:
//   0                        null: an absent optional part
//   xxxx...xxx1              small integer leaf (the small-integer object word)
//   xxxx...xxxx 0010         identifier leaf, qstr above the low four bits
//   xxxx...xxxx 0110         string leaf, qstr above the low four bits (the qstr object word)
//   xxxx...xxxx 1010         token leaf, token kind above the low four bits
//   xxxx...xx00 (not 0)      pointer to a qk_parse_node_struct_t
typedef uintptr_t qk_parse_node_t;

#define QK_PARSE_NODE_NULL (0)
#define QK_PARSE_NODE_SMALL_INT (0x1)
#define QK_PARSE_NODE_ID (0x02)
#define QK_PARSE_NODE_STRING (0x06)
#define QK_PARSE_NODE_TOKEN (0x0a)

// A rule's node: its children follow in source order. A RULE_const_object node has one child slot,
// which holds an object word rather than a parse node.
typedef struct _qk_parse_node_struct_t {
    uint32_t source_line;    // line of the rule's first token
    uint32_t kind_num_nodes; // rule id in the low 8 bits, child count above
    qk_parse_node_t nodes[];
} qk_parse_node_struct_t;

#define QK_PARSE_NODE_IS_NULL(pn) ((pn) == QK_PARSE_NODE_NULL)
#define QK_PARSE_NODE_IS_LEAF(pn) ((pn)&3)
#define QK_PARSE_NODE_IS_STRUCT(pn) ((pn) != QK_PARSE_NODE_NULL && ((pn)&3) == 0)
#define QK_PARSE_NODE_IS_STRUCT_KIND(pn, k) \
    (QK_PARSE_NODE_IS_STRUCT(pn) && QK_PARSE_NODE_STRUCT_KIND((qk_parse_node_struct_t *)(pn)) == (k))

#define QK_PARSE_NODE_IS_SMALL_INT(pn) (((pn)&0x1) == QK_PARSE_NODE_SMALL_INT)
#define QK_PARSE_NODE_IS_ID(pn) (((pn)&0x0f) == QK_PARSE_NODE_ID)
#define QK_PARSE_NODE_IS_STRING(pn) (((pn)&0x0f) == QK_PARSE_NODE_STRING)
#define QK_PARSE_NODE_IS_TOKEN(pn) (((pn)&0x0f) == QK_PARSE_NODE_TOKEN)
#define QK_PARSE_NODE_IS_TOKEN_KIND(pn, k) ((pn) == qk_parse_node_new_leaf(QK_PARSE_NODE_TOKEN, (k)))

// The kind (low four bits) and argument (the rest) of a leaf other than a small integer.
#define QK_PARSE_NODE_LEAF_KIND(pn) ((pn)&0x0f)
#define QK_PARSE_NODE_LEAF_ARG(pn) (((uintptr_t)(pn)) >> 4)
#define QK_PARSE_NODE_LEAF_SMALL_INT(pn) (((qk_int_t)(intptr_t)(pn)) >> 1)
#define QK_PARSE_NODE_STRUCT_KIND(pns) ((pns)->kind_num_nodes & 0xff)
#define QK_PARSE_NODE_STRUCT_NUM_NODES(pns) ((pns)->kind_num_nodes >> 8)

static inline qk_parse_node_t qk_parse_node_new_small_int(qk_int_t val) {
    return (qk_parse_node_t)(((uintptr_t)val << 1) | QK_PARSE_NODE_SMALL_INT);
}
static inline qk_parse_node_t qk_parse_node_new_leaf(size_t kind, qk_int_t arg) {
    return (qk_parse_node_t)(kind | ((uintptr_t)arg << 4));
}

// ---- Grammar tables ----
//
// rule_act_table, one byte per rule: the argument count (for lists, the list variant) in bits 0..3,
// the kind in bits 4..5, and two flags.
#define RULE_ACT_ARG_MASK (0x0f)
#define RULE_ACT_KIND_MASK (0x30)
#define RULE_ACT_OR (0x10)
#define RULE_ACT_AND (0x20)
#define RULE_ACT_LIST (0x30)
#define RULE_ACT_ALLOW_IDENT (0x40) // an and rule with exactly one non-null child becomes that child
#define RULE_ACT_ADD_BLANK (0x80)   // one extra null child at the end (the compiler keeps a scope there)
// List variants.
#define RULE_LIST_PLAIN (1)       // item (separator item)*
#define RULE_LIST_ONE_OR_MORE (2) // item+
#define RULE_LIST_WITH_END (3)    // item (separator item)* [separator]
// rule_arg_combined_table, 16 bits per argument: the kind in bits 12..15, a token kind or rule id below.
#define RULE_ARG_KIND_MASK (0xf000)
#define RULE_ARG_ARG_MASK (0x0fff)
#define RULE_ARG_TOK (0x1000)
#define RULE_ARG_RULE (0x2000)
#define RULE_ARG_OPT_RULE (0x3000)

// ---- Parse trees ----

// A block of struct nodes. While it is being filled, `used` counts its bytes in use; once retired
// to a tree's list, the same word links to the next chunk.
typedef struct _qk_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        struct _qk_parse_chunk_t *next;
    } union_;
    byte data[];
} qk_parse_chunk_t;

typedef struct _qk_parse_tree_t {
    qk_parse_node_t root;
    qk_parse_chunk_t *chunk; // every chunk holding the tree's struct nodes
} qk_parse_tree_t;

typedef enum _qk_parse_input_kind_t {
    QK_PARSE_SINGLE_INPUT = 0, // one interactive statement
    QK_PARSE_FILE_INPUT = 1,   // a module
    QK_PARSE_EVAL_INPUT = 2,   // an expression
} qk_parse_input_kind_t;

// Parses everything `lex` reads. Takes ownership of the lexer and frees it, also when raising.
// Raises SyntaxError or IndentationError with the line of the offending token, MemoryError, and
// (from a \N escape) NotImplementedError.
qk_parse_tree_t qk_parse(qk_lexer_t *lex, qk_parse_input_kind_t input_kind);
// Frees every chunk of the tree; objects held by constant nodes are left to the collector.
void qk_parse_tree_clear(qk_parse_tree_t *tree);

// ---- Queries on nodes, for the compiler ----

// A small integer, string, `...`/False/None/True token, constant-object node or empty tuple.
bool qk_parse_node_is_const(qk_parse_node_t pn);
// A constant whose truth value is false / true.
bool qk_parse_node_is_const_false(qk_parse_node_t pn);
bool qk_parse_node_is_const_true(qk_parse_node_t pn);
// The children of pn as a list: 0 for null, pn itself for a leaf or a struct of another rule,
// otherwise the struct's children.
size_t qk_parse_node_extract_list(qk_parse_node_t *pn, size_t pn_kind, qk_parse_node_t **nodes);
// A small integer leaf, or a constant-object node holding an int or a float: its object in *o.
bool qk_parse_node_get_number_maybe(qk_parse_node_t pn, qk_obj_t *o);
// The object of a constant node (qk_parse_node_is_const). May allocate.
qk_obj_t qk_parse_node_convert_to_obj(qk_parse_node_t pn);

// The name of a rule, for diagnostics and tools.
const char *qk_parse_rule_name(size_t rule_id);
// Prints a parse tree, one node per line indented by depth (a developer tool):
//   `  arith_expr(39) line 1 [3]` for a struct node, then its children; leaves as `int(7)`,
//   `id(x)`, `str(abc)`, `tok(NEWLINE)`, `obj(<repr>)` for a constant object, `NULL`.
void qk_parse_node_print(const qk_print_t *print, qk_parse_node_t pn, size_t indent);
