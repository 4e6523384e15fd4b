// The two object entries of `board` that other modules own: the host network object (NETWORK) and
// the first display slot (DISPLAY). Until those modules exist both are None; each becomes the
// address of that module's constant object here.
#pragma once

#include "common-hal/zephyr_display/Display.h"
#include "py/obj.h"
#include "shared-bindings/hostnetwork/HostNetwork.h"

#define BOARD_NETWORK_ENTRY QK_ROM_PTR(&common_hal_hostnetwork_obj)
#define BOARD_DISPLAY_ENTRY QK_ROM_PTR(&zephyr_display_board_display)
