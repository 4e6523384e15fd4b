// Port services of the simulated board: start-up, time and idling, the saved word, reset.
#include "supervisor/port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "ports/zephyr-lk/os/cmdline.h"
#include "ports/zephyr-lk/os/event.h"
#include "ports/zephyr-lk/os/kernel_time.h"
#include "ports/zephyr-lk/os/printk.h"
#include "ports/zephyr-lk/os/process.h"
#include "ports/zephyr-lk/os/thread.h"
#include "ports/zephyr-lk/os/timer.h"
#include "common-hal/microcontroller/Pin.h"
#include "shared-module/keypad/keypad.h"
#include "ports/zephyr-lk/supervisor/module_resets.h"
#include "shared-bindings/busio/UART.h"
#include "ports/zephyr-lk/supervisor/port_state.h"
#include "supervisor/shared/tick.h"

uint32_t lk_reset_cause;

namespace {

// The retained-state file: exactly these 8 bytes, host byte order, no header.
struct lk_retained_data_t {
    uint32_t saved_word;
    uint32_t port_reset_count;
};
static_assert(sizeof(lk_retained_data_t) == 8);

constexpr int MAIN_THREAD_PRIORITY = 14;

void _tick_function(k_timer *);

// Ready before port_init, so that the tick can be enabled in any order.
k_timer tick_timer = {_tick_function, nullptr, 0, 0, false, nullptr, nullptr};

struct main_event : k_event {
    main_event() { k_event_init(this); }
} main_needed;

// The first idle returns at once; requests made before it are dropped.
k_timeout_t next_timeout = K_NO_WAIT;
k_timepoint_t next_timepoint = {0};

uint32_t lk_saved_word;
int32_t native_sim_reset_port_count;
int32_t native_sim_port_resets = 2147483647;
const char *native_sim_retained_memory;

const args_struct_t native_sim_port_args[] = {
    {"port-resets", "count", 'i', &native_sim_port_resets, nullptr,
     "Exit native_sim after this many port_reset() calls. Example: --port-resets=2"},
    {"retained-memory", "path", 's', &native_sim_retained_memory, nullptr,
     "File used to preserve some state across the process re-exec reboot. Example: "
     "--retained-memory=/tmp/lk_retained.bin"},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

bool retained_path_set() {
    return native_sim_retained_memory != nullptr && native_sim_retained_memory[0] != '\0';
}

void load_retained_state() {
    if (!retained_path_set()) {
        return;
    }
    int fd = open(native_sim_retained_memory, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    lk_retained_data_t data = {};
    ssize_t n = read(fd, &data, sizeof(data));
    (void)n;
    close(fd);
    lk_saved_word = data.saved_word;
    native_sim_reset_port_count = int32_t(data.port_reset_count);
    printk("retained state: saved word 0x%08x, port resets %d\n", unsigned(lk_saved_word),
           int(native_sim_reset_port_count));
}

// Only async-signal-safe calls: also run by the reset button.
void store_retained_state() {
    if (!retained_path_set()) {
        return;
    }
    int fd = open(native_sim_retained_memory, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    lk_retained_data_t data = {lk_saved_word, uint32_t(native_sim_reset_port_count)};
    ssize_t n = write(fd, &data, sizeof(data));
    (void)n;
    close(fd);
}

void _tick_function(k_timer *) {
    supervisor_tick();
}

} // namespace

void native_sim_register_cmdline_opts(void) {
    native_add_command_line_opts(native_sim_port_args);
}

safe_mode_t port_init(void) {
    load_retained_state();
    k_thread_priority_set(k_current_get(), MAIN_THREAD_PRIORITY);
    k_timer_init(&tick_timer, _tick_function, nullptr);
    process_set_reset_button_handler(store_retained_state);
    return SAFE_MODE_NONE;
}

void port_boot_info(void) {}

int32_t port_get_reset_count(void) {
    return native_sim_reset_port_count;
}

void reset_port(void) {
    busio_uart_reset();
    watchdog_reset();
    i2sout_reset();
    rtc_reset();
    ssl_reset();
    keypad_reset();
    reset_all_pins();
    native_sim_reset_port_count++;
    if (native_sim_port_resets > 0 && native_sim_port_resets < 2147483647 &&
        native_sim_reset_port_count > native_sim_port_resets) {
        printk("posix: exiting after %d port resets\n", int(native_sim_port_resets));
        posix_exit(0);
    }
}

void reset_cpu(void) {
    store_retained_state();
    sys_reboot(SYS_REBOOT_WARM);
}

void port_set_saved_word(uint32_t value) {
    lk_saved_word = value;
}

uint32_t port_get_saved_word(void) {
    return lk_saved_word;
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    // From the cycle counter rather than kernel ticks, so that time advances in subticks and a
    // delay measured with it is not up to a kernel tick short. The host clock runs by itself; no
    // wait is needed to see time pass. Whole seconds apart, so that no product overflows.
    uint64_t cycles = k_cycle_get_64();
    uint64_t t = cycles / K_CYCLES_PER_SEC * 32768 + cycles % K_CYCLES_PER_SEC * 32768 / K_CYCLES_PER_SEC;
    if (subticks) {
        *subticks = uint8_t(t % 32);
    }
    return t / 32;
}

void port_enable_tick(void) {
    k_timer_start(&tick_timer, K_TICKS(1), K_TICKS(1));
}

void port_disable_tick(void) {
    k_timer_stop(&tick_timer);
}

uint32_t port_raw_ticks_to_kernel_ticks(uint32_t raw_ticks) {
    return (raw_ticks * 100u) / 1024u;
}

void port_interrupt_after_ticks(uint32_t ticks) {
    uint32_t k = port_raw_ticks_to_kernel_ticks(ticks);
    k_timeout_t timeout = K_TIMEOUT_ABS_TICKS(k_uptime_ticks() + k_ticks_t(k));
    k_timepoint_t timepoint = sys_timepoint_calc(timeout);
    if (timepoint.tick < next_timepoint.tick) {
        next_timeout = timeout;
        next_timepoint = timepoint;
    }
}

void port_idle_until_interrupt(void) {
    // A wake that came since the last idle is kept and ends this one at once, so that a wake
    // between the caller's last check and this wait is not lost.
    uint32_t woken = k_event_wait(&main_needed, 0xFFFFFFFF, false, next_timeout);
    if (woken) {
        k_event_clear(&main_needed, woken);
    }
    next_timeout = K_FOREVER;
    next_timepoint = sys_timepoint_calc(K_FOREVER);
}

void port_wake_main_task(void) {
    k_event_set(&main_needed, 1);
}

void port_wake_main_task_from_isr(void) {
    port_wake_main_task();
}

void port_task_sleep_ms(int32_t milliseconds) {
    if (milliseconds < 0) {
        milliseconds = 0;
    }
    k_sleep(K_TICKS((int64_t(milliseconds) + 9) / 10));
}

void port_background_task(void) {
    // The host clock runs by itself, so the runner needs no wait to see time pass.
}

void port_start_background_tick(void) {}

void port_finish_background_tick(void) {}

void port_background_tick(void) {}

void port_gc_collect(void) {
    i2sout_gc_collect();
}
