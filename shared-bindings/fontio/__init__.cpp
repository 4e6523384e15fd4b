// The fontio module: BuiltinFont, the type of the terminal's font (its glyph sheet and cell size).
#include "shared-bindings/fontio/__init__.h"

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/property.h"
#include "shared-module/fontio/BuiltinFont.h"
#include "shared-module/terminalio/Terminal.h"

namespace {

// Reinterprets the object as the native font record with no type check; it is reached only through
// BuiltinFont's own method and property entries.
const fontio_builtin_font_t *as_font(qk_obj_t self_in) {
    return (const fontio_builtin_font_t *)QK_OBJ_TO_PTR(self_in);
}

// Returns the glyph sheet object stored in the font record itself.
qk_obj_t builtinfont_get_bitmap(qk_obj_t self_in) {
    return QK_OBJ_FROM_PTR(as_font(self_in)->bitmap);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bitmap_obj, builtinfont_get_bitmap);
// A getter-only property, so reading `font.bitmap` calls the getter through the type's special
// accessors and assigning to it has no setter to call.
DISPLAYIO_PROPERTY_GET(builtinfont_bitmap_obj, &builtinfont_get_bitmap_obj);

// get_bounding_box() -> (width, height) of a glyph cell.
qk_obj_t builtinfont_get_bounding_box(qk_obj_t self_in) {
    // Both fields become small ints, so a font whose cells are 6 wide and 12 high gives (6, 12).
    qk_obj_t items[2] = {QK_OBJ_NEW_SMALL_INT(as_font(self_in)->width), QK_OBJ_NEW_SMALL_INT(as_font(self_in)->height)};
    return qk_obj_new_tuple(2, items);
}
QK_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bounding_box_obj, builtinfont_get_bounding_box);

// glyph_index(codepoint) -> the glyph's tile in the bitmap, or None when the font lacks it.
qk_obj_t builtinfont_glyph_index(qk_obj_t self_in, qk_obj_t codepoint) {
    (void)self_in;
    // self is ignored: the lookup always goes to the terminal's glyph table, so every BuiltinFont
    // instance gives the same answer. A negative codepoint wraps to a large uint32_t, and a
    // negative index means no glyph, which becomes None.
    int index = terminalio_glyph_index(uint32_t(qk_obj_get_int(codepoint)));
    return index < 0 ? qk_const_none : QK_OBJ_NEW_SMALL_INT(index);
}
QK_DEFINE_CONST_FUN_OBJ_2(builtinfont_glyph_index_obj, builtinfont_glyph_index);

const qk_rom_map_elem_t builtinfont_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_bitmap), QK_ROM_PTR(&builtinfont_bitmap_obj)},
    {QK_ROM_QSTR(QK_QSTR_get_bounding_box), QK_ROM_PTR(&builtinfont_get_bounding_box_obj)},
    {QK_ROM_QSTR(QK_QSTR_glyph_index), QK_ROM_PTR(&builtinfont_glyph_index_obj)},
};
QK_DEFINE_CONST_DICT(builtinfont_locals_dict, builtinfont_locals_dict_table);

const qk_rom_map_elem_t fontio_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_fontio)},
    {QK_ROM_QSTR(QK_QSTR_BuiltinFont), QK_ROM_PTR(&fontio_builtinfont_type)},
};
QK_DEFINE_CONST_DICT(fontio_module_globals, fontio_module_globals_table);

// The terminalio module's globals live here as well; its FONT entry is the terminal font object.
const qk_rom_map_elem_t terminalio_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_terminalio)},
    {QK_ROM_QSTR(QK_QSTR_FONT), QK_ROM_PTR(&fontio_terminal_font)},
};
QK_DEFINE_CONST_DICT(terminalio_module_globals, terminalio_module_globals_table);

} // namespace

// The type has no make_new, so Python code cannot create a BuiltinFont; instances come from C,
// such as terminalio.FONT.
QK_DEFINE_CONST_OBJ_TYPE(fontio_builtinfont_type, QK_QSTR_BuiltinFont, TYPE_FLAG_SPECIAL_ACCESSORS,
    locals_dict, (qk_obj_dict_t *)&builtinfont_locals_dict);

QK_DEFINE_CONST_MODULE(fontio_module, fontio_module_globals);
QK_DEFINE_CONST_MODULE(terminalio_module, terminalio_module_globals);
