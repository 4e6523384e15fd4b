// Test support for the execution engine: a fresh interpreter per test (heap, Python stack, state) and
// runners that execute source text and report what it left behind or raised.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "py/obj.h"

namespace engine_test {

// What running some source did.
struct outcome {
    bool ok = false;        // finished without an exception
    std::string type;       // otherwise: the exception's type name
    std::string message;    // its str() form
    qk_obj_t exc = nullptr; // the exception object itself (valid until the test ends)
};

// Starts an interpreter with a GC heap of heap_bytes and a Python stack of pystack_bytes (both from
// static storage).
void start_vm(size_t heap_bytes = 256 * 1024, size_t pystack_bytes = 16 * 1024);
void stop_vm();

// Runs src as the __main__ module (source name "<test>").
outcome run(const std::string &src);
// The str() of a global of __main__ after run(), or "<missing>".
std::string global_str(const char *name);
// The str() / repr() of any object.
std::string str_of(qk_obj_t o);
std::string repr_of(qk_obj_t o);
// The traceback of exc printed with the given limit.
std::string traceback_text(qk_obj_t exc, int limit);

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override { start_vm(); }
    void TearDown() override { stop_vm(); }
};

} // namespace engine_test
