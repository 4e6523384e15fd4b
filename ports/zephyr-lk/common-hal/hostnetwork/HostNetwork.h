// The host network's record: nothing to keep, the host's stack does the work.
#pragma once

#include "py/obj.h"

struct hostnetwork_hostnetwork_obj_t {
    qk_obj_base_t base;
};
