// The compiler: a parse tree to the bytecode of a whole module.
#pragma once

#include "py/emitglue.h"
#include "py/parse.h"

// Compiles `parse_tree` (which is always cleared, whatever happens) into raw codes: the returned one is the
// module's top-level code; *context receives a new module context whose globals are the current globals
// dict and whose qstr and object tables the bytecode indexes. `is_repl` makes module-level expression
// statements print their value through __repl_print__.
// Raises SyntaxError (with a traceback entry naming file, line and scope) for the first error in the
// program, RuntimeError "bytecode overflow" when the code does not fit the format, MemoryError.
qk_raw_code_t *qk_compile_to_raw_code(qk_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      qk_module_context_t **context);

// The sizes of a compiled module's qstr and object tables (which the tables do not record).
typedef struct _qk_compile_sizes_t {
    size_t n_qstr;
    size_t n_obj;
} qk_compile_sizes_t;

// As qk_compile_to_raw_code for a whole file, also giving the sizes of its tables: what writing the
// module out as a compiled module file needs.
qk_raw_code_t *qk_compile_to_raw_code_sized(qk_parse_tree_t *parse_tree, qstr source_file,
                                            qk_module_context_t **context, qk_compile_sizes_t *sizes);
