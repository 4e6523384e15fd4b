// The `gc` module: explicit collection, switching automatic collection, and heap figures.
#include "py/gc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qkstate.h"

namespace {

// collect(): a full collection. Runs finalisers.
qk_obj_t gc_collect_fun(void) {
    gc_collect();
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fun);

// disable(): an allocation that finds no room adds a heap area instead of collecting first.
qk_obj_t gc_disable_fun(void) {
    QK_STATE_MEM(gc_auto_collect_enabled) = 0;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable_fun);

qk_obj_t gc_enable_fun(void) {
    QK_STATE_MEM(gc_auto_collect_enabled) = 1;
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable_fun);

qk_obj_t gc_isenabled_fun(void) {
    return qk_obj_new_bool(QK_STATE_MEM(gc_auto_collect_enabled) != 0);
}
QK_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled_fun);

// mem_free(): the free bytes of the heap plus what the port heap could still lend.
qk_obj_t gc_mem_free_fun(void) {
    gc_info_t info;
    gc_info(&info);
    return qk_obj_new_int_from_uint((qk_uint_t)(info.free + info.max_new_split));
}
QK_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free_fun);

qk_obj_t gc_mem_alloc_fun(void) {
    gc_info_t info;
    gc_info(&info);
    return qk_obj_new_int_from_uint((qk_uint_t)info.used);
}
QK_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc_fun);

const qk_rom_map_elem_t gc_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_gc)},
    {QK_ROM_QSTR(QK_QSTR_collect), QK_ROM_PTR(&gc_collect_obj)},
    {QK_ROM_QSTR(QK_QSTR_disable), QK_ROM_PTR(&gc_disable_obj)},
    {QK_ROM_QSTR(QK_QSTR_enable), QK_ROM_PTR(&gc_enable_obj)},
    {QK_ROM_QSTR(QK_QSTR_isenabled), QK_ROM_PTR(&gc_isenabled_obj)},
    {QK_ROM_QSTR(QK_QSTR_mem_free), QK_ROM_PTR(&gc_mem_free_obj)},
    {QK_ROM_QSTR(QK_QSTR_mem_alloc), QK_ROM_PTR(&gc_mem_alloc_obj)},
};
QK_DEFINE_CONST_DICT(gc_module_globals, gc_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_gc, gc_module_globals);
