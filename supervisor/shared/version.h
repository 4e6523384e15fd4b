// The firmware's name, version and build date, and this board's identity, as the console shows them.
#pragma once

#define LARKSPUR_VERSION "11.0.0-alpha.3"
#define LARKSPUR_BUILD_DATE "2026-11-12"
#define LARKSPUR_BOARD_NAME "Native simulator - native_sim with native (Zephyr)"
#define LARKSPUR_VERSION_BANNER \
    "Ambergate Larkspur " LARKSPUR_VERSION " on " LARKSPUR_BUILD_DATE "; " LARKSPUR_BOARD_NAME
#define LARKSPUR_BOARD_ID "native_native_sim"
