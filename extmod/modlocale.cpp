// The `locale` module: getlocale(), the build's language tag and text encoding.
#include <assert.h>

#include "extmod/modules.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "supervisor/shared/translate/compressed_string.h"

namespace {

// getlocale(): (language tag, "utf-8"). The tag is the build's own message, decoded on each call.
qk_obj_t locale_getlocale(void) {
    qk_rom_error_text_t tag = QK_ERROR_TEXT("en_US");
    char buf[16];
    size_t size = decompress_length(tag);
    assert(size <= sizeof(buf));
    decompress(tag, buf);
    qk_obj_t items[2] = {qk_obj_new_str(buf, size - 1), QK_OBJ_NEW_QSTR(QK_QSTR_utf_dash_8)};
    return qk_obj_new_tuple(2, items);
}
QK_DEFINE_CONST_FUN_OBJ_0(locale_getlocale_obj, locale_getlocale);

const qk_rom_map_elem_t locale_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_locale)},
    {QK_ROM_QSTR(QK_QSTR_getlocale), QK_ROM_PTR(&locale_getlocale_obj)},
};
QK_DEFINE_CONST_DICT(locale_module_globals, locale_module_globals_table);

} // namespace

QK_DEFINE_CONST_MODULE(qk_module_locale, locale_module_globals);
