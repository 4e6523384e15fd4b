// The displayio module: the layer types, colour conversion and release_displays.
#include "shared-bindings/displayio/__init__.h"

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/displayio/displayio.h"

namespace {

// It takes no arguments and returns None, and the release itself is done in the common layer.
qk_obj_t displayio_release_displays(void) {
    common_hal_displayio_release_displays();
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_0(displayio_release_displays_obj, displayio_release_displays);


// The module's public names, mapped to the type objects and the function from these bindings.
// __name__ gives the module its own name, and LARKSPUR_TERMINAL exposes displayio_terminal_group
// under that name.
const qk_rom_map_elem_t displayio_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_displayio)},
    {QK_ROM_QSTR(QK_QSTR_Bitmap), QK_ROM_PTR(&displayio_bitmap_type)},
    {QK_ROM_QSTR(QK_QSTR_ColorConverter), QK_ROM_PTR(&displayio_colorconverter_type)},
    {QK_ROM_QSTR(QK_QSTR_Colorspace), QK_ROM_PTR(&displayio_colorspace_type)},
    {QK_ROM_QSTR(QK_QSTR_Group), QK_ROM_PTR(&displayio_group_type)},
    {QK_ROM_QSTR(QK_QSTR_Palette), QK_ROM_PTR(&displayio_palette_type)},
    {QK_ROM_QSTR(QK_QSTR_TileGrid), QK_ROM_PTR(&displayio_tilegrid_type)},
    {QK_ROM_QSTR(QK_QSTR_release_displays), QK_ROM_PTR(&displayio_release_displays_obj)},
    {QK_ROM_QSTR(QK_QSTR_LARKSPUR_TERMINAL), QK_ROM_PTR(&displayio_terminal_group)},
};
QK_DEFINE_CONST_DICT(displayio_module_globals, displayio_module_globals_table);

} // namespace

// This defines the module object that the header declares as displayio_module.
QK_DEFINE_CONST_MODULE(displayio_module, displayio_module_globals);
