// A checker of compiled bodies against the interpreter's stack discipline: follows every path through the
// instructions (exception, return and unwind entries into handlers included) and verifies that the value
// stack never underflows, that handler blocks are popped in order, and that the deepest stack plus the
// local slots in use fit n_state.
#pragma once

#include <string>

#include "py/emitglue.h"

namespace compile_test {

// Checks rc and all its children; on failure returns false with a description in *problem.
bool stack_discipline_holds(const qk_raw_code_t *rc, std::string *problem);

} // namespace compile_test
