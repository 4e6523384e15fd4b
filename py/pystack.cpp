// The Python stack: LIFO allocation of frames and argument arrays from one region.
#include "py/pystack.h"

#include <assert.h>

#include "py/qkstate.h"
#include "py/runtime.h"

void qk_pystack_init(void *start, void *end) {
    QK_STATE_THREAD(pystack_start) = (uint8_t *)start;
    QK_STATE_THREAD(pystack_end) = (uint8_t *)end;
    QK_STATE_THREAD(pystack_cur) = (uint8_t *)start;
}

void qk_pystack_raise_exhausted(void) {
    // The text is an interned string (found in the static pools, so no allocation is needed).
    qk_raise_type_arg(&qk_type_RuntimeError, QK_OBJ_NEW_QSTR(qstr_from_str("pystack exhausted")));
}

void qk_pystack_free_all(void) {
    QK_STATE_THREAD(pystack_cur) = QK_STATE_THREAD(pystack_start);
}

size_t qk_pystack_usage(void) {
    return (size_t)(QK_STATE_THREAD(pystack_cur) - QK_STATE_THREAD(pystack_start));
}

size_t qk_pystack_limit(void) {
    return (size_t)(QK_STATE_THREAD(pystack_end) - QK_STATE_THREAD(pystack_start));
}
