// The `random` module: fast, repeatable pseudo-random numbers for programs (not for cryptography).
#pragma once

#include "py/obj.h"

extern const struct _qk_obj_module_t random_module;
