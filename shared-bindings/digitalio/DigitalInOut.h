// `digitalio.DigitalInOut`, and the hardware layer under it that every port provides.
//
// The pattern every hardware module follows: the binding validates arguments and the pin (free),
// the port's construct claims the pin in the broker and configures the controller, and result
// codes become exceptions here only (check_result).
#pragma once

#include "common-hal/digitalio/DigitalInOut.h"
#include "py/obj.h"

extern const qk_obj_type_t digitalio_digitalinout_type;

typedef enum {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_PULL = 2,
} digitalinout_result_t;

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value,
                                                                         digitalio_drive_mode_t drive_mode);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);
// Keeps the pin claimed across the resets between programs (for the supervisor's own outputs).
void common_hal_digitalio_digitalinout_never_reset(digitalio_digitalinout_obj_t *self);

// For other modules that take "a pin or a DigitalInOut": a new DigitalInOut over a free pin
// (None when allow_none and obj is None), on the port heap when use_port_allocation (for objects
// that outlive the interpreter) or on the GC heap. *owns_pin becomes true when one was made.
qk_obj_t digitalinout_protocol_from_pin(qk_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin);
void digitalinout_deinit(qk_obj_t obj);
digitalinout_result_t digitalinout_switch_to_input(qk_obj_t obj, digitalio_pull_t pull);
digitalinout_result_t digitalinout_switch_to_output(qk_obj_t obj, bool value, digitalio_drive_mode_t drive_mode);
void digitalinout_set_value(qk_obj_t obj, bool value);
void digitalinout_get_value(qk_obj_t obj, bool *value);
