// Raw-code records: creation and hand-over of a compiled body.
#include "py/emitglue.h"

#include "py/bc.h"
#include "py/malloc.h"

// Zero-fills the record, so proto_fun_indicator is 0 and the body and children start null; it
// stays QK_CODE_RESERVED until the body is assigned.
qk_raw_code_t *qk_emit_glue_new_raw_code(void) {
    qk_raw_code_t *rc = m_new0(qk_raw_code_t, 1);
    rc->kind = QK_CODE_RESERVED;
    return rc;
}

// Stores the fun_data and children pointers as given rather than copying them; generator and async
// bits come from the scope flags.
void qk_emit_glue_assign_bytecode(qk_raw_code_t *rc, const uint8_t *fun_data, size_t fun_data_len,
                                  qk_raw_code_t **children, size_t n_children, uint16_t scope_flags) {
    rc->kind = QK_CODE_BYTECODE;
    rc->is_generator = (scope_flags & QK_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & QK_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = fun_data;
    rc->fun_data_len = (uint32_t)fun_data_len;
    rc->children = children;
    rc->n_children = (uint32_t)n_children;
}
