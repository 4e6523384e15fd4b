// `keypad.ShiftRegisterKeys`: chains of parallel-in shift registers read bit by bit.
#include "py/malloc.h"
#include "shared-module/keypad/scanners.h"

namespace {

keypad_shiftregisterkeys_obj_t *chain(keypad_scanner_obj_t *self) {
    return static_cast<keypad_shiftregisterkeys_obj_t *>(self);
}

// Unchecked cast: clock and latch must still hold pin objects, not none.
digitalio_digitalinout_obj_t *dio(qk_obj_t obj) {
    return (digitalio_digitalinout_obj_t *)QK_OBJ_TO_PTR(obj);
}

// Holds the latch at value_to_latch during the read and sets the opposite level at the end. Pass s
// reads bit s from every chain still long enough while the clock is low, then raises the clock.
void shiftregisterkeys_scan_now(keypad_scanner_obj_t *self_in, qk_obj_t timestamp) {
    keypad_shiftregisterkeys_obj_t *self = chain(self_in);
    common_hal_digitalio_digitalinout_set_value(dio(self->latch), self->value_to_latch);
    for (size_t s = 0; s < self->max_key_count; s++) {
        common_hal_digitalio_digitalinout_set_value(dio(self->clock), false);
        size_t offset = 0;
        for (size_t d = 0; d < self->num_key_counts; d++) {
            if (self->key_counts[d] > s) {
                bool value = common_hal_digitalio_digitalinout_get_value(keypad_dio_at(self->data_pins, d));
                // Chains are numbered one after another. With key_counts {8, 4}, chain 0 has keys
                // 0 to 7 and chain 1 has keys 8 to 11, so bit 2 of chain 1 is key 10.
                keypad_record_if_changed(self, s + offset, value == self->value_when_pressed, timestamp);
            }
            // offset grows even for chains that have run out, so later chains keep their numbers.
            offset += self->key_counts[d];
        }
        // The first bit was read before any clock edge; each rising edge brings the next.
        common_hal_digitalio_digitalinout_set_value(dio(self->clock), true);
    }
    common_hal_digitalio_digitalinout_set_value(dio(self->latch), !self->value_to_latch);
}

// The sum over all chains: {8, 4} gives 12. key_counts is kept through deinit, so this count does
// not drop to zero.
size_t shiftregisterkeys_get_key_count(keypad_scanner_obj_t *self_in) {
    keypad_shiftregisterkeys_obj_t *self = chain(self_in);
    size_t total = 0;
    for (size_t d = 0; d < self->num_key_counts; d++) {
        total += self->key_counts[d];
    }
    return total;
}

// Does nothing when already deinited. Otherwise it deregisters before releasing the clock, latch
// and data pins, then stores none in their place.
void shiftregisterkeys_deinit(keypad_scanner_obj_t *self_in) {
    keypad_shiftregisterkeys_obj_t *self = chain(self_in);
    if (common_hal_keypad_deinited(self)) {
        return;
    }
    common_hal_keypad_deinit_core(self);
    common_hal_digitalio_digitalinout_deinit(dio(self->clock));
    common_hal_digitalio_digitalinout_deinit(dio(self->latch));
    keypad_deinit_digitalinouts(self->data_pins);
    self->clock = qk_const_none;
    self->latch = qk_const_none;
    self->data_pins = qk_const_none;
}

const keypad_scanner_funcs_t shiftregisterkeys_funcs = {shiftregisterkeys_scan_now, shiftregisterkeys_get_key_count,
                                                        shiftregisterkeys_deinit};

} // namespace

// Pins and key_counts are set before keypad_allocate_common, whose key count is the sum of
// key_counts. key_counts is copied into the scanner's own array, and max_key_count sets how many
// clock pulses a scan takes: {8, 4} gives 8.
void common_hal_keypad_shiftregisterkeys_construct(keypad_shiftregisterkeys_obj_t *self, const mcu_pin_obj_t *clock,
                                                   size_t num_data_pins, const mcu_pin_obj_t **data_pins,
                                                   const mcu_pin_obj_t *latch, bool value_to_latch,
                                                   const size_t *key_counts, bool value_when_pressed,
                                                   const keypad_common_args_t *common) {
    self->funcs = &shiftregisterkeys_funcs;
    self->clock = keypad_make_digitalinout(clock);
    self->latch = keypad_make_digitalinout(latch);
    self->data_pins = keypad_make_digitalinouts(num_data_pins, data_pins);
    self->key_counts = (size_t *)m_malloc_without_collect(sizeof(size_t) * num_data_pins);
    self->num_key_counts = num_data_pins;
    self->max_key_count = 0;
    for (size_t d = 0; d < num_data_pins; d++) {
        self->key_counts[d] = key_counts[d];
        if (key_counts[d] > self->max_key_count) {
            self->max_key_count = key_counts[d];
        }
    }
    self->value_when_pressed = value_when_pressed;
    self->value_to_latch = value_to_latch;
    keypad_eventqueue_obj_t *events =
        keypad_allocate_common(self, common->interval, common->max_events, common->debounce_threshold, true);
    // The clock starts low and the latch high; data pins are plain inputs with no pull.
    common_hal_digitalio_digitalinout_switch_to_output(dio(self->clock), false, DRIVE_MODE_PUSH_PULL);
    common_hal_digitalio_digitalinout_switch_to_output(dio(self->latch), true, DRIVE_MODE_PUSH_PULL);
    for (size_t d = 0; d < num_data_pins; d++) {
        common_hal_digitalio_digitalinout_switch_to_input(keypad_dio_at(self->data_pins, d), PULL_NONE);
    }
    keypad_start_common(self, events);
}
