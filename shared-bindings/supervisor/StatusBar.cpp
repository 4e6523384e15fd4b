// The `StatusBar` type: `console` and `display` (bool, read/write) choose where the status bar is
// shown; `updated` (read-only) tells whether it has been drawn at least once.
#include "shared-bindings/supervisor/StatusBar.h"

#include "py/runtime.h"
#include "supervisor/shared/status_bar.h"

// The settings live with the status bar itself; the object only gives Python access to them.
struct _supervisor_status_bar_obj_t {
    qk_obj_base_t base;
};

namespace {

void status_bar_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    (void)self_in;
    if (dest[0] == QK_OBJ_NULL) {
        if (attr == QK_QSTR_console) {
            dest[0] = qk_obj_new_bool(supervisor_status_bar_get_console());
        } else if (attr == QK_QSTR_display) {
            dest[0] = qk_obj_new_bool(supervisor_status_bar_get_display());
        } else if (attr == QK_QSTR_updated) {
            dest[0] = qk_obj_new_bool(supervisor_status_bar_get_updated());
        }
        return;
    }
    if (dest[0] != QK_OBJ_SENTINEL || dest[1] == QK_OBJ_NULL) {
        return; // deleting an attribute: not supported
    }
    if (attr == QK_QSTR_console) {
        supervisor_status_bar_set_console(qk_obj_is_true(dest[1]));
        dest[0] = QK_OBJ_NULL;
    } else if (attr == QK_QSTR_display) {
        supervisor_status_bar_set_display(qk_obj_is_true(dest[1]));
        dest[0] = QK_OBJ_NULL;
    }
}

} // namespace

QK_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, QK_QSTR_StatusBar, 0,
    attr, status_bar_attr);

const _supervisor_status_bar_obj_t supervisor_status_bar_obj = {{&supervisor_status_bar_type}};
