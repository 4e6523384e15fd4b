// Version texts of the language core and the firmware, as sys, help() and the banners show them.
#pragma once

// The Python language version the core follows, as text and as numbers.
#define QUOKKA_LANGUAGE_VERSION "3.4.0"
#define QUOKKA_LANGUAGE_VERSION_MAJOR (3)
#define QUOKKA_LANGUAGE_VERSION_MINOR (4)
#define QUOKKA_LANGUAGE_VERSION_MICRO (0)

// The firmware's name, version, build date and machine.
#define CANOPY_FIRMWARE_NAME "Larkspur"
#define CANOPY_FIRMWARE_VERSION "11.0.0-alpha.3"
#define CANOPY_FIRMWARE_VERSION_MAJOR (11)
#define CANOPY_FIRMWARE_VERSION_MINOR (0)
#define CANOPY_FIRMWARE_VERSION_MICRO (0)
#define CANOPY_FIRMWARE_VERSION_RELEASE_LEVEL ""
#define CANOPY_BUILD_DATE "2026-11-12"
#define CANOPY_MACHINE "Native simulator - native_sim with native (Zephyr)"
