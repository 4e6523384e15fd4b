// supervisor.RunReason: why the current program run began, one constant member per run reason.
#include "shared-bindings/supervisor/RunReason.h"

#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

namespace {

// A member pairs its reason with the name used when printing; the base points at the RunReason
// type so each member is an instance of it.
struct run_reason_obj_t {
    qk_obj_base_t base;
    supervisor_run_reason_t reason;
    qstr name;
};

// Keep these in enum order: the locals dict and supervisor_run_reason_to_obj both index this array
// by the reason's numeric value.
const run_reason_obj_t members[] = {
    {{&supervisor_run_reason_type}, RUN_REASON_STARTUP, QK_QSTR_STARTUP},
    {{&supervisor_run_reason_type}, RUN_REASON_AUTO_RELOAD, QK_QSTR_AUTO_RELOAD},
    {{&supervisor_run_reason_type}, RUN_REASON_SUPERVISOR_RELOAD, QK_QSTR_SUPERVISOR_RELOAD},
    {{&supervisor_run_reason_type}, RUN_REASON_REPL_RELOAD, QK_QSTR_REPL_RELOAD},
};

void run_reason_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    const auto *self = static_cast<const run_reason_obj_t *>(QK_OBJ_TO_PTR(self_in));
    // Prints the dotted path, for example supervisor.RunReason.AUTO_RELOAD.
    qk_printf(print, "%q.%q.%q", QK_QSTR_supervisor, QK_QSTR_RunReason, self->name);
}

const qk_rom_map_elem_t run_reason_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_STARTUP), QK_ROM_PTR(&members[RUN_REASON_STARTUP])},
    {QK_ROM_QSTR(QK_QSTR_AUTO_RELOAD), QK_ROM_PTR(&members[RUN_REASON_AUTO_RELOAD])},
    {QK_ROM_QSTR(QK_QSTR_SUPERVISOR_RELOAD), QK_ROM_PTR(&members[RUN_REASON_SUPERVISOR_RELOAD])},
    {QK_ROM_QSTR(QK_QSTR_REPL_RELOAD), QK_ROM_PTR(&members[RUN_REASON_REPL_RELOAD])},
};
QK_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_dict_table);

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, QK_QSTR_RunReason, 0,
    print, run_reason_print,
    locals_dict, (qk_obj_dict_t *)&run_reason_locals_dict);

qk_obj_t supervisor_run_reason_to_obj(supervisor_run_reason_t reason) {
    // A reason past the end of the table falls back to members[0], the STARTUP member, instead of
    // reading beyond the array.
    size_t i = size_t(reason) < sizeof(members) / sizeof(members[0]) ? size_t(reason) : 0;
    return QK_OBJ_FROM_PTR(const_cast<run_reason_obj_t *>(&members[i]));
}
