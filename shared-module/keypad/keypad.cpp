// Key scanning on the supervisor tick: registration, the tick, debouncing and allocation.
#include "shared-module/keypad/keypad.h"

#include "py/gc.h"
#include "py/malloc.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/keypad/EventQueue.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/lock.h"
#include "supervisor/shared/tick.h"

namespace {

// The registered scanners live on the GC heap: the list is one of the collector's roots.
keypad_scanner_obj_t *keypad_scanners_linked_list;
// The program takes this lock when it changes the list. The tick only tries it and skips a round
// when the lock is busy.
supervisor_lock_t keypad_scanners_lock;
gc_root_callback_t keypad_roots;

// Only the list head is given as a root.
void keypad_gc_collect(void) {
    gc_collect_root((void **)&keypad_scanners_linked_list, 1);
}

void scan_now(keypad_scanner_obj_t *self, uint64_t now) {
    // Counted from this scan, so an interval shorter than the tick scans once a tick.
    self->next_scan_ticks = now + self->interval_ticks;
    // The timestamp is read once per scan and shared by all of that scanner's keys.
    self->funcs->scan_now(self, keypad_timestamp_now());
}

} // namespace

// The millisecond count plus an offset, masked to 29 bits: at 0 ms the value is 0x1FFF0000, and it
// wraps to 0 at 65536 ms.
qk_obj_t keypad_timestamp_now(void) {
    return QK_OBJ_NEW_SMALL_INT((supervisor_ticks_ms64() + 0x1FFF0000) & ((1u << 29) - 1));
}

// Registers the root callback, then pushes the scanner onto the head of the list under the lock.
// The tick is enabled only after the scanner is in the list.
void keypad_register_scanner(keypad_scanner_obj_t *scanner) {
    gc_register_root_callback(&keypad_roots, keypad_gc_collect);
    supervisor_acquire_lock(&keypad_scanners_lock);
    scanner->next = keypad_scanners_linked_list;
    keypad_scanners_linked_list = scanner;
    supervisor_release_lock(&keypad_scanners_lock);
    supervisor_enable_tick();
}

// Disables the tick before unlinking. A scanner that is not in the list is left unchanged apart
// from next.
void keypad_deregister_scanner(keypad_scanner_obj_t *scanner) {
    supervisor_disable_tick();
    supervisor_acquire_lock(&keypad_scanners_lock);
    for (keypad_scanner_obj_t **link = &keypad_scanners_linked_list; *link; link = &(*link)->next) {
        if (*link == scanner) {
            *link = scanner->next;
            break;
        }
    }
    scanner->next = nullptr;
    supervisor_release_lock(&keypad_scanners_lock);
}

// Returns at once when there are no scanners or the lock is held, rather than waiting inside the
// tick. Each scanner whose deadline has passed is scanned.
void keypad_tick(void) {
    if (keypad_scanners_linked_list == nullptr || !supervisor_try_lock(&keypad_scanners_lock)) {
        return;
    }
    uint64_t now = port_get_raw_ticks(nullptr);
    for (keypad_scanner_obj_t *s = keypad_scanners_linked_list; s; s = s->next) {
        if (now >= s->next_scan_ticks) {
            scan_now(s, now);
        }
    }
    supervisor_release_lock(&keypad_scanners_lock);
}

// The scanner's funcs and pins must already be set, since the key count comes from get_key_count.
// interval times 1024 is truncated, so 0.02 gives 20. The counter array gets at least one byte
// even for zero keys.
keypad_eventqueue_obj_t *keypad_allocate_common(keypad_scanner_obj_t *self, float interval, size_t max_events,
                                                uint8_t debounce_threshold, bool use_gc_allocator) {
    size_t keys = self->funcs->get_key_count(self);
    self->interval_ticks = uint32_t(1024.0f * interval);
    self->debounce_threshold = debounce_threshold;
    // GC path: heap objects and a queue built by its constructor.
    if (use_gc_allocator) {
        self->debounce_counter = (int8_t *)m_malloc_without_collect(keys > 0 ? keys : 1);
        keypad_eventqueue_obj_t *queue = qk_obj_malloc(keypad_eventqueue_obj_t, &keypad_eventqueue_type);
        common_hal_keypad_eventqueue_construct(queue, max_events);
        return queue;
    }
    // Port heap path: zeroed blocks, so head, used, overflowed and the handler start at zero. If
    // any allocation fails, all three blocks are freed and nullptr is returned.
    self->debounce_counter = (int8_t *)port_malloc_zero(keys > 0 ? keys : 1, false);
    keypad_eventqueue_obj_t *queue =
        (keypad_eventqueue_obj_t *)port_malloc_zero(sizeof(keypad_eventqueue_obj_t), false);
    // Six bytes per event, matching the queue's EVENT_SIZE.
    uint8_t *buffer = (uint8_t *)port_malloc_zero(6 * max_events, false);
    if (self->debounce_counter == nullptr || queue == nullptr || buffer == nullptr) {
        port_free(self->debounce_counter);
        port_free(queue);
        port_free(buffer);
        self->debounce_counter = nullptr;
        return nullptr;
    }
    queue->base.type = &keypad_eventqueue_type;
    queue->buffer = buffer;
    queue->size = 6 * max_events;
    return queue;
}

// Setting events marks the scanner live for common_hal_keypad_deinited; the first scan then sets
// next_scan_ticks.
void keypad_start_common(keypad_scanner_obj_t *self, keypad_eventqueue_obj_t *events) {
    self->events = events;
    keypad_register_scanner(self);
    scan_now(self, port_get_raw_ticks(nullptr));
}

// The counter runs from -threshold (released) to threshold (pressed). It reports a change only
// when it reaches zero, then jumps to the far end. With threshold 3 and a released counter at -3,
// three pressed reads go -2, -1, 0, report, and leave 3; a released read in between moves it back
// one step.
bool keypad_debounce(keypad_scanner_obj_t *self, size_t key_number, bool current) {
    int8_t &c = self->debounce_counter[key_number];
    int8_t t = int8_t(self->debounce_threshold);
    if (current) {
        if (c < t) {
            c++;
            if (c == 0) {
                c = t;
                return true;
            }
        }
    } else {
        if (c > -t) {
            c--;
            if (c == 0) {
                c = int8_t(-t);
                return true;
            }
        }
    }
    return false;
}

// The queue's result is not checked; a full queue sets its own overflowed flag.
void keypad_record_if_changed(keypad_scanner_obj_t *self, size_t key_number, bool current, qk_obj_t timestamp) {
    if (keypad_debounce(self, key_number, current)) {
        keypad_eventqueue_record(self->events, uint16_t(key_number), current, timestamp);
    }
}

// Puts every key back in a stable released state, then rescans under the lock so the tick cannot
// scan at the same time.
void common_hal_keypad_generic_reset(keypad_scanner_obj_t *self) {
    size_t keys = self->funcs->get_key_count(self);
    for (size_t i = 0; i < keys; i++) {
        self->debounce_counter[i] = int8_t(-self->debounce_threshold);
    }
    supervisor_acquire_lock(&keypad_scanners_lock);
    scan_now(self, port_get_raw_ticks(nullptr));
    supervisor_release_lock(&keypad_scanners_lock);
}

// events becomes nullptr, which is what marks the scanner as deinited.
void common_hal_keypad_deinit_core(keypad_scanner_obj_t *self) {
    keypad_deregister_scanner(self);
    self->events = nullptr;
}

bool common_hal_keypad_deinited(keypad_scanner_obj_t *self) {
    return self->events == nullptr;
}

size_t common_hal_keypad_generic_get_key_count(keypad_scanner_obj_t *self) {
    return self->funcs->get_key_count(self);
}

void keypad_reset(void) {
    // The scanners' objects are about to go with the heap: the tick must not reach them any more.
    while (keypad_scanners_linked_list != nullptr) {
        // Each deinit deregisters the head, so the loop ends when the list is empty.
        keypad_scanners_linked_list->funcs->deinit(keypad_scanners_linked_list);
    }
}

// Allocated with a finaliser. If the pin cannot be taken, it raises ValueError saying Pin is in
// use.
qk_obj_t keypad_make_digitalinout(const mcu_pin_obj_t *pin) {
    digitalio_digitalinout_obj_t *dio =
        qk_obj_malloc_with_finaliser(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    if (common_hal_digitalio_digitalinout_construct(dio, pin) != DIGITALINOUT_OK) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q in use"), (qstr)QK_QSTR_Pin);
    }
    return QK_OBJ_FROM_PTR(dio);
}

// Null and none are ignored, so a tuple can be released and then replaced with none without a
// later call acting on it.
void keypad_deinit_digitalinouts(qk_obj_t tuple) {
    if (tuple == QK_OBJ_NULL || tuple == qk_const_none) {
        return;
    }
    size_t n;
    qk_obj_t *items;
    qk_obj_tuple_get(tuple, &n, &items);
    for (size_t i = 0; i < n; i++) {
        common_hal_digitalio_digitalinout_deinit((digitalio_digitalinout_obj_t *)QK_OBJ_TO_PTR(items[i]));
    }
}
