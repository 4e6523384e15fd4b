// The `rtc` module: RTC and set_time_source. A program's time source lasts until the program ends;
// the next program reads the board's clock again.
#include "shared-bindings/rtc/__init__.h"

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "shared-bindings/rtc/RTC.h"

namespace {

// set_time_source(source): any object whose `datetime` attribute gives a struct_time.
qk_obj_t rtc_set_time_source(qk_obj_t source) {
    QK_STATE_VM(rtc_time_source) = source;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_1(rtc_set_time_source_obj, rtc_set_time_source);

const qk_rom_map_elem_t rtc_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_rtc)},
    {QK_ROM_QSTR(QK_QSTR_set_time_source), QK_ROM_PTR(&rtc_set_time_source_obj)},
    {QK_ROM_QSTR(QK_QSTR_RTC), QK_ROM_PTR(&rtc_rtc_type)},
};
QK_DEFINE_CONST_DICT(rtc_module_globals, rtc_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(rtc_module, rtc_module_globals);
