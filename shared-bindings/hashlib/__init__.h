// The `hashlib` module: digest objects by algorithm name.
#pragma once

#include "common-hal/hashlib/Hash.h"
#include "py/map.h"

extern const qk_obj_dict_t hashlib_module_globals;

// Sets self up for "sha1", "sha256" or "md5"; false for any other name.
bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *algorithm);
