// Helpers of the interactive prompt: whether an input needs more lines, and tab completion.
#pragma once

#include <stddef.h>

#include "py/print.h"

// Whether `text` (the lines entered so far, joined by "\n") needs another line: an open bracket
// or triple-quoted string, a final backslash, or a compound statement not yet ended by an empty
// line.
bool qk_repl_continue_with_input(const char *text);

// Completes the word that ends `text` (len bytes): returns the number of bytes to insert (at
// *completion), 0 when there is nothing to add, or -1 after printing the candidates to `print`.
int qk_repl_autocomplete(const char *text, size_t len, const qk_print_t *print, const char **completion);
