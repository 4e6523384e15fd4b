// `keypad.Keys`: one pin per key, read in pin order.
#include "py/objtuple.h"
#include "shared-module/keypad/scanners.h"

namespace {

keypad_keys_obj_t *keys(keypad_scanner_obj_t *self) {
    return static_cast<keypad_keys_obj_t *>(self);
}

// Key k is the k-th pin; a pin counts as pressed when it reads value_when_pressed.
void keys_scan_now(keypad_scanner_obj_t *self_in, qk_obj_t timestamp) {
    keypad_keys_obj_t *self = keys(self_in);
    size_t n = keypad_tuple_len(self->digitalinouts);
    for (size_t k = 0; k < n; k++) {
        bool value = common_hal_digitalio_digitalinout_get_value(keypad_dio_at(self->digitalinouts, k));
        keypad_record_if_changed(self, k, value == self->value_when_pressed, timestamp);
    }
}

size_t keys_get_key_count(keypad_scanner_obj_t *self) {
    return keypad_tuple_len(keys(self)->digitalinouts);
}

// Does nothing when already deinited. Otherwise it stops scanning, releases the pins and stores
// none, so the key count becomes zero.
void keys_deinit(keypad_scanner_obj_t *self_in) {
    keypad_keys_obj_t *self = keys(self_in);
    if (common_hal_keypad_deinited(self)) {
        return;
    }
    common_hal_keypad_deinit_core(self);
    keypad_deinit_digitalinouts(self->digitalinouts);
    self->digitalinouts = qk_const_none;
}

const keypad_scanner_funcs_t keys_funcs = {keys_scan_now, keys_get_key_count, keys_deinit};

} // namespace

// funcs and the pins come first because keypad_allocate_common asks get_key_count for the number
// of keys.
void common_hal_keypad_keys_construct(keypad_keys_obj_t *self, size_t num_pins, const mcu_pin_obj_t **pins,
                                      bool value_when_pressed, bool pull, const keypad_common_args_t *common) {
    self->funcs = &keys_funcs;
    self->digitalinouts = keypad_make_digitalinouts(num_pins, pins);
    self->value_when_pressed = value_when_pressed;
    keypad_eventqueue_obj_t *events =
        keypad_allocate_common(self, common->interval, common->max_events, common->debounce_threshold, true);
    // With pull requested, the pull opposes the pressed level so a released key reads the other
    // value: keys pressed high get a pull-down. Without pull, no internal pull is set.
    digitalio_pull_t p = !pull ? PULL_NONE : value_when_pressed ? PULL_DOWN : PULL_UP;
    for (size_t k = 0; k < num_pins; k++) {
        common_hal_digitalio_digitalinout_switch_to_input(keypad_dio_at(self->digitalinouts, k), p);
    }
    keypad_start_common(self, events);
}

// ---- Tuples of digital I/O objects, for every type ----

digitalio_digitalinout_obj_t *keypad_dio_at(qk_obj_t tuple, size_t i) {
    // The caller keeps i below the tuple's length, and a none tuple must not reach here.
    size_t n;
    qk_obj_t *items;
    qk_obj_tuple_get(tuple, &n, &items);
    return (digitalio_digitalinout_obj_t *)QK_OBJ_TO_PTR(items[i]);
}

// Null and none both count as empty, which is how deinited scanners report zero keys.
size_t keypad_tuple_len(qk_obj_t tuple) {
    if (tuple == QK_OBJ_NULL || tuple == qk_const_none) {
        return 0;
    }
    size_t n;
    qk_obj_t *items;
    qk_obj_tuple_get(tuple, &n, &items);
    return n;
}

qk_obj_t keypad_make_digitalinouts(size_t n, const mcu_pin_obj_t **pins) {
    // Built in a tuple that the collector can see, in case making one allocates a collection.
    qk_obj_t tuple = qk_obj_new_tuple(n, nullptr);
    size_t len;
    qk_obj_t *items;
    qk_obj_tuple_get(tuple, &len, &items);
    for (size_t i = 0; i < n; i++) {
        items[i] = qk_const_none;
    }
    for (size_t i = 0; i < n; i++) {
        items[i] = keypad_make_digitalinout(pins[i]);
    }
    return tuple;
}
