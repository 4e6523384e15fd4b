// Starting and tearing down the interpreter around one run, over memory the supervisor provides.
//
// The interpreter is not built yet: a run has no interpreter state to set up, no exception to
// describe and nothing to tear down. The supervisor still takes and returns the run's memory.
#include "supervisor/shared/interpreter_lifecycle.h"

void interpreter_start(void *pystack, size_t pystack_size, void *heap, size_t heap_size) {
}

char *interpreter_traceback_text(qk_obj_t exception) {
    return nullptr;
}

void interpreter_teardown(void) {
}
