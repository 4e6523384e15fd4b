// `keypad.Event`: one key's press or release, with its time stamp in milliseconds.
#pragma once

#include "py/obj.h"

typedef struct {
    qk_obj_base_t base;
    uint16_t key_number;
    bool pressed;
    qk_obj_t timestamp;
} keypad_event_obj_t;

extern const qk_obj_type_t keypad_event_type;

void common_hal_keypad_event_construct(keypad_event_obj_t *self, uint16_t key_number, bool pressed, qk_obj_t timestamp);
