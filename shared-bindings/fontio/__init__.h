// The fontio and terminalio modules: the built-in font's type, and the terminal's font.
#pragma once

#include "py/objmodule.h"

extern const qk_obj_module_t fontio_module;
extern const qk_obj_module_t terminalio_module;
