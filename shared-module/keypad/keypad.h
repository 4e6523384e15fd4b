// Key scanning on the supervisor tick: the engine shared by every scanner type.
//
// A scanner registers itself; the tick (interrupt context, every 10 ms) scans each scanner whose
// interval has passed, feeds every key's reading to the debouncer and records the changes in the
// scanner's event queue with one time stamp per scan. Nothing on the tick path allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct keypad_eventqueue_obj_t {
    qk_obj_base_t base;
    uint8_t *buffer; // 6 bytes an event: key word (bit 15 pressed) high byte first, time-stamp word
    size_t size;     // bytes
    size_t head;     // the oldest event's first byte
    size_t used;     // bytes
    bool overflowed;
    void (*event_handler)(keypad_eventqueue_obj_t *queue); // native hook after each event; may be null
};

struct keypad_scanner_obj_t;

struct keypad_scanner_funcs_t {
    void (*scan_now)(keypad_scanner_obj_t *self, qk_obj_t timestamp);
    size_t (*get_key_count)(keypad_scanner_obj_t *self);
    // Deregisters and releases the type's pins; nothing when already deinitialised.
    void (*deinit)(keypad_scanner_obj_t *self);
};

// The head of every scanner type; each type adds its own fields after it.
struct keypad_scanner_obj_t {
    qk_obj_base_t base;
    keypad_scanner_obj_t *next;
    const keypad_scanner_funcs_t *funcs;
    uint64_t next_scan_ticks;
    int8_t *debounce_counter;
    keypad_eventqueue_obj_t *events; // null once deinitialised
    uint32_t interval_ticks;
    uint8_t debounce_threshold;
};

void keypad_register_scanner(keypad_scanner_obj_t *scanner);
void keypad_deregister_scanner(keypad_scanner_obj_t *scanner);
// Called from the supervisor tick in interrupt context: scans the scanners that are due.
void keypad_tick(void);
// Deinitialises every registered scanner (after each program run).
void keypad_reset(void);

// Sizes the counters and makes the queue; interval in seconds, on the GC heap or the port heap.
// May raise (MemoryError) only with use_gc_allocator.
keypad_eventqueue_obj_t *keypad_allocate_common(keypad_scanner_obj_t *self, float interval, size_t max_events,
                                                uint8_t debounce_threshold, bool use_gc_allocator);
// Stores the queue, registers the scanner and scans it once at once.
void keypad_start_common(keypad_scanner_obj_t *self, keypad_eventqueue_obj_t *events);
// Feeds one reading of a key; true when it makes a reported change.
bool keypad_debounce(keypad_scanner_obj_t *self, size_t key_number, bool current);
// Debounces and records in one step.
void keypad_record_if_changed(keypad_scanner_obj_t *self, size_t key_number, bool current, qk_obj_t timestamp);

// A digital I/O object over a free pin on the GC heap (ValueError "Pin in use" when the broker
// refuses it). Main thread.
qk_obj_t keypad_make_digitalinout(const mcu_pin_obj_t *pin);
// Deinitialises each digital I/O object of a tuple (None is skipped).
void keypad_deinit_digitalinouts(qk_obj_t tuple);

// The current `supervisor.ticks_ms()` value: always a small integer.
qk_obj_t keypad_timestamp_now(void);

// Every counter to the settled release, then a scan.
void common_hal_keypad_generic_reset(keypad_scanner_obj_t *self);
// Deregisters and forgets the queue; the type releases its own pins.
void common_hal_keypad_deinit_core(keypad_scanner_obj_t *self);
bool common_hal_keypad_deinited(keypad_scanner_obj_t *self);
size_t common_hal_keypad_generic_get_key_count(keypad_scanner_obj_t *self);

// ---- The event queue ----

// False (and overflowed set) when there is no room.
bool keypad_eventqueue_record(keypad_eventqueue_obj_t *queue, uint16_t key_number, bool pressed, qk_obj_t timestamp);
// Takes the oldest event; false when empty. Safe against the tick.
bool keypad_eventqueue_take(keypad_eventqueue_obj_t *queue, uint16_t *key_number, bool *pressed, qk_obj_t *timestamp);
size_t keypad_eventqueue_length(keypad_eventqueue_obj_t *queue);
void keypad_eventqueue_clear(keypad_eventqueue_obj_t *queue);
