// `hostnetwork.HostNetwork`: the host's own network, the radio that socket pools are made over.
#pragma once

#include "common-hal/hostnetwork/HostNetwork.h"

extern const qk_obj_type_t hostnetwork_hostnetwork_type;
// The one host network (board.NETWORK).
extern hostnetwork_hostnetwork_obj_t common_hal_hostnetwork_obj;
