// `keypad.EventQueue`: the debounced key events of one scanner, oldest first.
#pragma once

#include "shared-module/keypad/keypad.h"

extern const qk_obj_type_t keypad_eventqueue_type;

// A queue with room for max_events events (on the GC heap; may raise MemoryError).
void common_hal_keypad_eventqueue_construct(keypad_eventqueue_obj_t *self, size_t max_events);
