// The socket pool's record on this board: the host network is the only network.
#pragma once

#include "py/obj.h"

struct socketpool_socketpool_obj_t {
    qk_obj_base_t base;
};
