// The keyboard-interrupt character that the console receive paths watch for.
#include "supervisor/shared/interrupt_char.h"

#include "supervisor/shared/interpreter_hooks.h"

volatile int qk_interrupt_char = -1;

void qk_hal_set_interrupt_char(int c) {
    qk_interrupt_char = c;
}

bool qk_hal_is_interrupted(void) {
    return supervisor_interpreter_has_pending_exception();
}
