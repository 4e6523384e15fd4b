// `microcontroller.Pin` and the pin validators that every hardware module uses.
//
// A module that takes pins validates each argument here (type, then free), then claims the pin in
// the port's broker, then configures it; see digitalio for the pattern.
#pragma once

#include "common-hal/microcontroller/Pin.h"
#include "py/obj.h"

extern const qk_obj_type_t mcu_pin_type;

// TypeError unless obj is a Pin.
const mcu_pin_obj_t *validate_obj_is_pin(qk_obj_t obj, qstr arg_name);
// The same for a pin found inside a sequence argument.
const mcu_pin_obj_t *validate_obj_is_pin_in(qk_obj_t obj, qstr arg_name);
// Null for None.
const mcu_pin_obj_t *validate_obj_is_pin_or_none(qk_obj_t obj, qstr arg_name);
// A pin that nobody has claimed; ValueError "<pin name> in use" otherwise.
const mcu_pin_obj_t *validate_obj_is_free_pin(qk_obj_t obj, qstr arg_name);
// Null for None.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(qk_obj_t obj, qstr arg_name);
// ValueError "<pin name> in use" for a claimed pin; nothing for null or a free pin.
void assert_pin_free(const mcu_pin_obj_t *pin);
// Every element of the sequence must be a pin, and no pin may appear twice.
void validate_no_duplicate_pins(qk_obj_t seq, qstr arg_name);
// Both sequences as above, and no pin in both.
void validate_no_duplicate_pins_2(qk_obj_t seq1, qk_obj_t seq2, qstr arg_name1, qstr arg_name2);
// Fills pins_out with the free pins of a sequence (at most max_pins, else a length error naming
// arg_name) and returns their count.
size_t validate_list_is_free_pins(qstr arg_name, const mcu_pin_obj_t **pins_out, size_t max_pins, qk_obj_t seq);
[[noreturn]] void raise_ValueError_invalid_pin(void);
[[noreturn]] void raise_ValueError_invalid_pins(void);

// The name a pin goes by: its first entry in `board`, else its `microcontroller.pin` entry.
// *in_board tells which (may be null).
qstr mcu_pin_get_name(const mcu_pin_obj_t *pin, bool *in_board);
