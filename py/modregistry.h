// The registry of built-in modules: the two constant tables that import consults.
//
// `qk_builtin_module_map` holds the modules that no file can shadow; `qk_builtin_extensible_module_map`
// those that a file of the same name on sys.path replaces (import looks at the files first). Each
// owner of a built-in module adds its one line to the table in py/modregistry.cpp.
#pragma once

#include "py/map.h"
#include "py/objmodule.h"

extern const qk_map_t qk_builtin_module_map;
extern const qk_map_t qk_builtin_extensible_module_map;

// Further modules that no file can shadow, given by the firmware around the core (the board's file
// system modules, which the host interpreter does not have); null when there are none. Consulted
// after `qk_builtin_module_map`.
extern const qk_map_t *qk_builtin_board_module_map;

// `__main__`: a module over the interpreter's main namespace.
extern const qk_obj_module_t qk_module_main;
