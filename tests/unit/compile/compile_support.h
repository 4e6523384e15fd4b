// Test support for the compiler: a fresh interpreter state per test, and a runner that compiles source
// and returns its disassembly or the exception it raised.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "py/emitglue.h"
#include "py/parse.h"

namespace compile_test {

// Starts an interpreter state over a static heap of `heap_bytes` (at most 1 MiB) with the given
// optimisation level.
void start_vm(size_t heap_bytes, uint8_t opt_level = 0);
void stop_vm();

struct outcome {
    bool ok = false;
    std::string listing; // the disassembly, normalised (see normalise)
    std::string type;    // on failure: the exception's type name,
    std::string message; // its message
    size_t line = 0;     // and the line of its newest traceback entry
    std::string block;   // and that entry's block name
};

// Lexes, parses and compiles `src` (source name "<test>") and disassembles the result.
outcome compile(const std::string &src, qk_parse_input_kind_t kind = QK_PARSE_FILE_INPUT, bool is_repl = false);

// Compiles `src` and returns its module context (null when compiling raised).
qk_module_context_t *compile_context(const std::string &src);
// Compiles `src` and returns the module's raw code (null when compiling raised).
qk_raw_code_t *compile_raw(const std::string &src);

// Compiles a parse tree made by the test (no chunks) and disassembles the result.
outcome compile_tree(qk_parse_node_t root);

// A listing with each line trimmed and runs of spaces collapsed to one, so that expectations need not
// reproduce the disassembler's column padding.
std::string normalise(const std::string &listing);

std::ostream &operator<<(std::ostream &os, const outcome &o);

// One instruction line of a listing.
struct insn {
    unsigned offset;
    std::string bytes; // hex, space separated
    std::string text;  // name and operands
};

// The instructions of the raw code called `name` in a normalised listing (the first one of that name).
std::vector<insn> instructions(const std::string &listing, const std::string &name);
// Their texts only.
std::vector<std::string> instruction_texts(const std::string &listing, const std::string &name);
// The header and prelude lines of the raw code called `name`.
std::string header(const std::string &listing, const std::string &name);

// A test with a fresh interpreter state, a 256 KiB heap and optimisation level 0.
class CompileTest : public ::testing::Test {
  protected:
    void SetUp() override { start_vm(256 * 1024); }
    void TearDown() override { stop_vm(); }
};

} // namespace compile_test
