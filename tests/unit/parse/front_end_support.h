// Test support for the lexer and parser: a fresh interpreter state per test, and runners that turn
// token streams, parse trees and raised exceptions into text that tests compare.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "py/lexer.h"
#include "py/parse.h"

namespace front_end_test {

// Starts an interpreter state over a static heap of `heap_bytes` (at most 1 MiB); the heap may
// still grow through the port heap like the board's.
void start_vm(size_t heap_bytes);
void stop_vm();

// An exception that left the code under test: type name, message, and the line of its newest
// traceback entry (0 when there is none).
struct raised {
    std::string type;
    std::string message;
    size_t line = 0;
};

// What a run produced: the text on success, or the exception.
struct outcome {
    bool ok = false;
    std::string text;
    raised error;
};

// The tokens of `src`, space separated, up to and including END or the first error kind. Each is
// its kind name (without QK_TOKEN_), with `:text` for names, numbers and literals (non-printable
// bytes as \xNN). With `positions`, every token is followed by @line:column.
outcome lex(const std::string &src, bool positions = false);

// The parse tree of `src` in the compact form: a struct node is `rule(child child ...)`, a small
// integer its value, a name its text, a string leaf 'text', a token leaf its kind name, null `-`,
// and a constant object `#` followed by its value (`#(1, 2)`, `#1.5`, `#b'x'`, `#'text'`, `#None`).
outcome parse(const std::string &src, qk_parse_input_kind_t kind = QK_PARSE_FILE_INPUT);

// The parse tree of `src` as printed by qk_parse_node_print.
outcome parse_printed(const std::string &src, qk_parse_input_kind_t kind = QK_PARSE_FILE_INPUT);

// A test with a fresh interpreter state and a 64 KiB heap.
class FrontEndTest : public ::testing::Test {
  protected:
    void SetUp() override { start_vm(64 * 1024); }
    void TearDown() override { stop_vm(); }
};

// Prints an outcome in failure messages.
std::ostream &operator<<(std::ostream &os, const outcome &o);

} // namespace front_end_test
