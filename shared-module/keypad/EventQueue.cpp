// The event queue of a scanner: a byte ring buffer written by the tick and read by the program.
//
// Each side changes the ring only with interrupts disabled, so the tick never sees a half-taken
// event and the program never a half-written one.
#include "shared-bindings/keypad/EventQueue.h"

#include "py/malloc.h"
#include "shared-bindings/microcontroller/microcontroller.h"

namespace {
// Each event takes six bytes: a two-byte key word followed by four timestamp bytes.
constexpr size_t EVENT_SIZE = 6;
}

// The ring holds max_events whole events. head and used move only in steps of EVENT_SIZE, so no
// event straddles the buffer end. With max_events 0 the size is 0, and every record overflows
// before any modulo is taken.
void common_hal_keypad_eventqueue_construct(keypad_eventqueue_obj_t *self, size_t max_events) {
    self->buffer = (uint8_t *)m_malloc_without_collect(EVENT_SIZE * max_events);
    self->size = EVENT_SIZE * max_events;
    self->head = 0;
    self->used = 0;
    self->overflowed = false;
    self->event_handler = nullptr;
}

// Drops the event and sets overflowed when fewer than six bytes are free; with size 12 and used 12
// the new event is lost. The handler runs only for a stored event, and only after interrupts are
// back on.
bool keypad_eventqueue_record(keypad_eventqueue_obj_t *queue, uint16_t key_number, bool pressed, qk_obj_t timestamp) {
    common_hal_mcu_disable_interrupts();
    if (queue->size - queue->used < EVENT_SIZE) {
        queue->overflowed = true;
        common_hal_mcu_enable_interrupts();
        return false;
    }
    // Bit 15 is the press flag, so key numbers are kept to 15 bits. The word is stored high byte
    // first and the timestamp low byte first, and take decodes them in the same order.
    uint16_t word = uint16_t((key_number & 0x7FFF) | (pressed ? 0x8000 : 0));
    uintptr_t ts = (uintptr_t)timestamp;
    uint8_t bytes[EVENT_SIZE] = {uint8_t(word >> 8), uint8_t(word),     uint8_t(ts),
                                 uint8_t(ts >> 8),   uint8_t(ts >> 16), uint8_t(ts >> 24)};
    for (size_t i = 0; i < EVENT_SIZE; i++) {
        queue->buffer[(queue->head + queue->used + i) % queue->size] = bytes[i];
    }
    queue->used += EVENT_SIZE;
    common_hal_mcu_enable_interrupts();
    if (queue->event_handler) {
        queue->event_handler(queue);
    }
    return true;
}

// Returns false on an empty queue. Otherwise it copies the oldest event out under the lock and
// decodes it after interrupts are back on.
bool keypad_eventqueue_take(keypad_eventqueue_obj_t *queue, uint16_t *key_number, bool *pressed, qk_obj_t *timestamp) {
    common_hal_mcu_disable_interrupts();
    if (queue->used < EVENT_SIZE) {
        common_hal_mcu_enable_interrupts();
        return false;
    }
    uint8_t bytes[EVENT_SIZE];
    for (size_t i = 0; i < EVENT_SIZE; i++) {
        bytes[i] = queue->buffer[(queue->head + i) % queue->size];
    }
    queue->head = (queue->head + EVENT_SIZE) % queue->size;
    queue->used -= EVENT_SIZE;
    common_hal_mcu_enable_interrupts();
    uint16_t word = uint16_t((bytes[0] << 8) | bytes[1]);
    *key_number = word & 0x7FFF;
    *pressed = (word & 0x8000) != 0;
    uintptr_t ts =
        uintptr_t(bytes[2]) | (uintptr_t(bytes[3]) << 8) | (uintptr_t(bytes[4]) << 16) | (uintptr_t(bytes[5]) << 24);
    *timestamp = (qk_obj_t)ts;
    return true;
}

size_t keypad_eventqueue_length(keypad_eventqueue_obj_t *queue) {
    return queue->used / EVENT_SIZE;
}

// Also clears overflowed, so the flag reports only losses since the last clear.
void keypad_eventqueue_clear(keypad_eventqueue_obj_t *queue) {
    common_hal_mcu_disable_interrupts();
    queue->head = 0;
    queue->used = 0;
    queue->overflowed = false;
    common_hal_mcu_enable_interrupts();
}
