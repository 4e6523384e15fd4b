// The supervisor: the board's start-up order and its endless run loop.
//
// Each program run, start-up script and REPL period gets a fresh interpreter whose Python stack
// and GC heap are taken from the port heap before and returned after, so nothing on the GC heap
// outlives a run. What does survive lives here or on the port heap: the last result, the last
// traceback text, the next-code record, the run reason and the REPL mode.
#include <cstring>

#include "extmod/vfs.h"
#include "py/malloc.h"
#include "py/mpz.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qkstate.h"
#include "py/vstr.h"
#include "shared-bindings/microcontroller/processor.h"
#include "shared-bindings/os/__init__.h"
#include "shared-module/atexit/atexit.h"
#include "shared-module/displayio/displayio.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/board.h"
#include "shared/runtime/stdout_cooked.h"
#include "supervisor/shared/console_hal.h"
#include "supervisor/shared/drive_watch.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/interpreter_files.h"
#include "supervisor/shared/interpreter_lifecycle.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_state.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/version.h"
#include "supervisor/shared/vfs_api.h"
#include "supervisor/shared/workflow.h"

// Survives interpreter runs. run_code_py reads its filename, working directory and options, and
// clears its newly-set bit before the run. Afterwards it frees the record unless an option bit
// matches how the run ended. A record set again during the run keeps its newly-set bit and so
// survives.
supervisor_next_code_info_t *next_code_configuration;

namespace {

// Asks cleanup_after_vm to keep the previous traceback text.
qk_obj_t const OBJ_SENTINEL = reinterpret_cast<qk_obj_t>(4);

// Fallback sizes for the Python stack and GC heap. They apply in safe mode, when the setting is
// absent or not above 0, and when the configured size cannot be allocated.
constexpr size_t DEFAULT_PYSTACK_SIZE = 2048;
constexpr size_t DEFAULT_HEAP_SIZE = 8192;

// maybe_run_list tries each list in order and runs the first name that exists. For example, with
// code.py and main.py both present and no code.txt, code.py runs.
const char *const boot_py_filenames[] = {"boot.py", "boot.txt"};
const char *const supported_filenames[] = {"code.txt", "code.py", "main.py", "main.txt"};
// Searched only when no plain name exists; a match still runs but prints a warning.
const char *const double_extension_filenames[] = {
    "code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
    "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py",
};
const char *const repl_py_filenames[] = {"repl.py"};

// Takes the element count from the array type, so adding a filename needs no separate count.
template <size_t N>
constexpr size_t count_of(const char *const (&)[N]) {
    return N;
}

// Outlives cleanup_after_vm, so the status text and the waiting loop's LED colour can still read
// return_code. The exception pointer is set to null right after each cleanup, because the heap it
// pointed into is gone by then.
pyexec_result_t _exec_result;
// Non-null only while a file or the friendly REPL runs; supervisor_execution_status prints it.
const char *_current_executing_filename;
bool _vm_is_running;
// Port-heap blocks owned between start_qk and cleanup_after_vm; cleanup frees them and sets them
// to null.
void *_heap;
void *_pystack;
// Kept on the port heap so it survives interpreter teardown. Each cleanup replaces it, except one
// passed OBJ_SENTINEL.
char *prev_traceback_string;

// A block for the run: the size set in the settings file (outside safe mode) when it is above 0
// and can be had, else the default; no memory at all resets into safe mode.
void *allocate_run_block(safe_mode_t safe_mode, const char *key, size_t default_size, size_t *size_out) {
    // Example: with the setting at 16384 and that allocation failing, a second try asks for the
    // default 8192.
    size_t size = default_size;
    int32_t configured = 0;
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(key, &configured) == SETTINGS_OK && configured > 0) {
        size = (size_t)configured;
    }
    void *block = port_malloc(size, false);
    // No retry when the first try already asked for the default, since it would ask for the same
    // size again.
    if (block == nullptr && size != default_size) {
        size = default_size;
        block = port_malloc(size, false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    *size_out = size;
    return block;
}

// The Python stack is allocated before the heap, and both exist before interpreter_start is given
// their sizes. Every call is later paired with one cleanup_after_vm, which frees both blocks.
void start_qk(safe_mode_t safe_mode) {
    supervisor_workflow_reset();
    interpreter_set_stack_limits();
    filesystem_flush();
    readline_init0();
    size_t pystack_size = 0;
    size_t heap_size = 0;
    _pystack = allocate_run_block(safe_mode, "CANOPY_PYSTACK_SIZE", DEFAULT_PYSTACK_SIZE, &pystack_size);
    _heap = allocate_run_block(safe_mode, "CANOPY_HEAP_START_SIZE", DEFAULT_HEAP_SIZE, &heap_size);
    interpreter_start(_pystack, pystack_size, _heap, heap_size);
    _vm_is_running = true;
}

void cleanup_after_vm(qk_obj_t exception) {
    reset_port_early();
    // The traceback text must be made here, before interpreter_teardown and the heap being freed,
    // because the exception object lives on the GC heap. A null exception clears the old text and
    // stores none.
    if (exception != OBJ_SENTINEL) {
        port_free(prev_traceback_string);
        prev_traceback_string = nullptr;
        if (exception != nullptr) {
            prev_traceback_string = interpreter_traceback_text(exception);
        }
    }
    atexit_reset();
    reset_displays();
    reset_port();
    reset_board();
    filesystem_flush();
    // Cleared before the run volumes are unmounted and the interpreter is torn down.
    _vm_is_running = false;
    interpreter_unmount_run_volumes();
    background_callback_reset();
    interpreter_teardown();
    // The GC is shut down before its heap block goes back to the port heap.
    port_gc_deinit();
    port_free(_heap);
    _heap = nullptr;
    port_free(_pystack);
    _pystack = nullptr;
    supervisor_workflow_reset();
}

// Makes `path` the current directory for the coming run; a directory that has gone since it was
// chosen leaves the root current.
void change_directory(const char *path) {
    // A null path leaves the current directory as it is.
    if (path == nullptr) {
        return;
    }
    // An exception raised by the change is caught here and dropped, so the run still starts.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir(qk_obj_new_str(path, strlen(path)));
        nlr_pop();
    }
}

bool maybe_run_list(const char *const *filenames, size_t count) {
    // The result is zeroed first, so a list with no existing file leaves return_code 0 and no
    // exception.
    _exec_result = {};
    _current_executing_filename = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (supervisor_program_file_exists(filenames[i])) {
            _current_executing_filename = filenames[i];
            break;
        }
    }
    if (_current_executing_filename == nullptr) {
        return false;
    }
    // ANSI sequence: erase the whole line and move the cursor to column 0.
    serial_write("\x1b[2K\x1b[0G");
    qk_hal_stdout_tx_strn(_current_executing_filename, strlen(_current_executing_filename));
    // 10 is the length of " output:\r\n".
    qk_hal_stdout_tx_strn(" output:\r\n", 10);
    supervisor_status_bar_update();
    pyexec_file(_current_executing_filename, &_exec_result);
    // The atexit handlers run after the file, while the filename is still set.
    shared_module_atexit_execute(&_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

// Whether /boot_out.txt holds exactly the captured text.
bool boot_out_unchanged(fs_user_mount_t *drive, const vstr_t *captured) {
    supervisor_vfs_file_t file;
    if (supervisor_vfs_open_file(drive, "/boot_out.txt", VFS_OPEN_READ, 0, &file) != FR_OK) {
        return false;
    }
    // One byte more than captured shows a longer file.
    char *old = static_cast<char *>(m_malloc_maybe_without_collect(captured->alloc + 1));
    if (old == nullptr) {
        supervisor_vfs_close_file(&file);
        return false;
    }
    uint32_t n = 0;
    // Example: for 40 captured bytes, a 41-byte file reads n = 41 and a 39-byte file reads n = 39.
    // Both differ from 40, so only an exact match passes.
    fat_result_t r = supervisor_vfs_read_file(&file, old, (uint32_t)captured->len + 1, &n);
    supervisor_vfs_close_file(&file);
    bool same = r == FR_OK && n == captured->len && memcmp(old, captured->buf, n) == 0;
    m_free(old);
    return same;
}

// Rewrites /boot_out.txt when the start-up output changed, after a pause that spares the flash
// when the board is being reset repeatedly. Errors are ignored.
void write_boot_out(fs_user_mount_t *drive, const vstr_t *captured) {
    if (boot_out_unchanged(drive, captured)) {
        return;
    }
    // The write is skipped entirely when unchanged, so this pause happens only when the file
    // really changes.
    qk_hal_delay_ms(1000);
    supervisor_vfs_file_t file;
    if (supervisor_vfs_open_file(drive, "/boot_out.txt", VFS_OPEN_WRITE | VFS_OPEN_CREATE | VFS_OPEN_TRUNCATE, 0,
                                 &file) == FR_OK) {
        uint32_t written;
        // The write result is ignored; the flush below runs even if the open failed.
        supervisor_vfs_write_file(&file, captured->buf, (uint32_t)captured->len, &written);
        supervisor_vfs_close_file(&file);
    }
    filesystem_flush();
}

void print_boot_banner(void) {
    qk_printf(&supervisor_cooked_print, "%s\nBoard ID:%s\n", LARKSPUR_VERSION_BANNER, LARKSPUR_BOARD_ID);
    uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(uid);
    qk_print_str(&supervisor_cooked_print, "UID:");
    // Each UID byte is printed in array order as two upper-case hex digits.
    for (uint8_t byte : uid) {
        qk_printf(&supervisor_cooked_print, "%02X", byte);
    }
    qk_print_str(&supervisor_cooked_print, "\n");
}

void run_boot_py(safe_mode_t safe_mode) {
    // With no heap, no interpreter is started and nothing is cleaned up.
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    // The start-up script, its banner and boot_out.txt need a mounted drive.
    bool ok_to_run = safe_mode == SAFE_MODE_NONE && filesystem_present() && QK_STATE_VM(vfs_mount_table) != nullptr;
    // Started even when the script cannot run, so the cleanup below always pairs with a start.
    start_qk(safe_mode);
    if (ok_to_run) {
        supervisor_status_bar_suspend();
        // The capture lives in this frame, so the collector sees its buffer while the script runs.
        vstr_t captured;
        vstr_init(&captured, BOOT_OUTPUT_CAPACITY);
        // Capture begins just before the banner and ends before the status bar resumes. Only the
        // banner, the port info and the script's output reach the capture.
        boot_output = &captured;
        fs_user_mount_t *drive = filesystem_canopy();
        // Lifted only around the boot_out.txt write and restored afterwards.
        filesystem_set_ignore_write_protection(drive, true);
        print_boot_banner();
        port_boot_info();
        maybe_run_list(boot_py_filenames, count_of(boot_py_filenames));
        boot_output = nullptr;
        supervisor_status_bar_resume();
        write_boot_out(drive, &captured);
        filesystem_set_ignore_write_protection(drive, false);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = nullptr;
}

void print_waiting_message(safe_mode_t safe_mode) {
    serial_write("\x1b[2K\x1b[0G");
    if (autoreload_is_enabled()) {
        serial_write("Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n");
    } else {
        serial_write("Auto-reload is off.\r\n");
    }
    if (safe_mode != SAFE_MODE_NONE) {
        serial_write("Running in safe mode! Not running saved code.\r\n");
    }
    print_safe_mode_message(safe_mode);
    serial_write("\r\n");
    serial_write("Press any key to enter the REPL. Use CTRL-D to reload.\r\n");
}

bool run_code_py(safe_mode_t safe_mode) {
    // Starts with the newly-set bit, and one outcome bit is added per run. At the end, the record
    // is freed when its options share no bit with this value. Example: a record with
    // sticky-on-success after a run that returned 0 is kept.
    uint8_t next_code_stickiness_situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    bool skip_repl = false;
    bool skip_wait = false;
    bool found_main = false;

    if (safe_mode == SAFE_MODE_NONE) {
        filesystem_flush();
    }
    // In safe mode, or with an auto-reload already pending, no code runs. Control goes straight to
    // the waiting loop.
    if (safe_mode == SAFE_MODE_NONE && !autoreload_pending()) {
        start_qk(SAFE_MODE_NONE);
        uint8_t next_code_options = 0;
        if (next_code_configuration != nullptr) {
            // Cleared before the run, so only a record set by the code during this run still has
            // the bit.
            next_code_configuration->options &= uint8_t(~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET);
            next_code_options = next_code_configuration->options;
            const char *name = next_code_configuration->filename;
            // An empty filename means no specific file was asked for, and the default names are
            // searched.
            if (name[0] != '\0') {
                change_directory(next_code_configuration->working_directory);
                const char *const list[] = {name};
                found_main = maybe_run_list(list, 1);
                if (!found_main) {
                    serial_write(name);
                    serial_write(" not found.\r\n");
                }
            }
        }
        if (!found_main) {
            found_main = maybe_run_list(supported_filenames, count_of(supported_filenames));
            if (!found_main && maybe_run_list(double_extension_filenames, count_of(double_extension_filenames))) {
                found_main = true;
                serial_write("WARNING: Your code filename has two extensions\r\n");
            }
        }
        if ((_exec_result.return_code & RESULT_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
            serial_write("\r\nCode stopped by auto-reload. Reloading soon.\r\n");
        } else {
            serial_write("\r\nCode done running.\r\n");
        }
        _vm_is_running = false;
        cleanup_after_vm(_exec_result.exception);
        _exec_result.exception = nullptr;

        // After a reload request, waiting and the REPL are skipped unless the run reason is
        // auto-reload. In that case the waiting loop sees the reload. Success and error each skip
        // both only when the record asks to reload on that outcome.
        if (_exec_result.return_code & RESULT_RELOAD) {
            next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            skip_repl = skip_wait = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
        } else if (_exec_result.return_code == 0) {
            next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
            skip_repl = skip_wait = next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
        } else {
            next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
            skip_repl = skip_wait = next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
        }
        // Checked last so it overrides the branches above. The loop returns at once with skip_repl
        // false, and the main loop then enters the REPL.
        if (_exec_result.return_code & RESULT_SYSTEM_EXIT) {
            skip_wait = true;
            skip_repl = false;
        }
    }

    if (!skip_wait) {
        status_led_init();
        uint32_t color;
        uint32_t blinks;
        // Blink count marks the outcome: 2 for an error, 3 for safe mode, 1 otherwise.
        if (_exec_result.return_code == PYEXEC_RESULT_ERROR) {
            color = STATUS_COLOR_ERROR;
            blinks = 2;
        } else if (safe_mode != SAFE_MODE_NONE) {
            color = STATUS_COLOR_SAFE_MODE;
            blinks = 3;
        } else {
            color = STATUS_COLOR_DONE;
            blinks = 1;
        }
        // The pattern is `blinks` periods of 400 ms, each lit for its first 100 ms, then 5000 ms
        // dark before restarting. Example with 2 blinks: elapsed 450 gives position 50, so the LED
        // is lit and the next change is 50 ms away. Elapsed 850 is dark, with the next change 4950
        // ms away.
        constexpr uint32_t BLINK_ON_MS = 100;
        constexpr uint32_t BLINK_PERIOD_MS = 400;
        constexpr uint32_t PAUSE_MS = 5000;
        bool printed_press_any_key = false;
        bool led_on = false;
        uint32_t pattern_start = supervisor_ticks_ms32();
        for (;;) {
            background_callback_run_all();
            // A ready auto-reload leaves the loop to rerun the code, skipping the REPL.
            if (autoreload_ready()) {
                next_code_stickiness_situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
                skip_repl = true;
                autoreload_reset();
                break;
            }
            // Any key ends the wait. Ctrl-D (0x04) reruns the code; any other key leads to the
            // REPL, since skip_repl is false here.
            if (serial_connected() && serial_bytes_available() && !autoreload_pending()) {
                char c = serial_read();
                if (c == 0x04) {
                    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                    skip_repl = true;
                }
                break;
            }
            // Printed once per connection; a disconnect resets the flag so a new connection sees
            // the message again.
            if (!printed_press_any_key && serial_connected() && !autoreload_pending()) {
                print_waiting_message(safe_mode);
                if (safe_mode != SAFE_MODE_NONE) {
                    reset_port();
                }
                printed_press_any_key = true;
            }
            if (!serial_connected()) {
                printed_press_any_key = false;
            }

            uint32_t elapsed = supervisor_ticks_ms32() - pattern_start;
            uint32_t next_change = 0;
            if (elapsed < blinks * BLINK_PERIOD_MS) {
                uint32_t position = elapsed % BLINK_PERIOD_MS;
                if (position < BLINK_ON_MS) {
                    if (!led_on) {
                        new_status_color(color);
                        led_on = true;
                    }
                    next_change = BLINK_ON_MS - position;
                } else {
                    if (led_on) {
                        new_status_color(STATUS_COLOR_OFF);
                        led_on = false;
                    }
                    next_change = BLINK_PERIOD_MS - position;
                }
            } else if (elapsed >= blinks * BLINK_PERIOD_MS + PAUSE_MS) {
                // Restarting leaves next_change at 0, so the loop runs again without sleeping.
                pattern_start = supervisor_ticks_ms32();
            } else {
                if (led_on) {
                    new_status_color(STATUS_COLOR_OFF);
                    led_on = false;
                }
                next_change = blinks * BLINK_PERIOD_MS + PAUSE_MS - elapsed;
            }
            if (next_change > 0) {
                // Milliseconds passed as raw ticks: the sleep is slightly short, and any
                // interrupt ends it early.
                port_interrupt_after_ticks(next_change);
                port_idle_until_interrupt();
            }
        }
    }

    if (next_code_configuration != nullptr &&
        (next_code_configuration->options & next_code_stickiness_situation) == 0) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
    // The LED is left off whichever way the loop ended.
    if (current_status_color() != STATUS_COLOR_OFF) {
        new_status_color(STATUS_COLOR_OFF);
    }
    status_led_deinit();
    return skip_repl;
}

int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_qk(safe_mode);
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    if (safe_mode == SAFE_MODE_NONE) {
        // repl.py runs before the prompt, and only outside safe mode.
        maybe_run_list(repl_py_filenames, count_of(repl_py_filenames));
    }
    new_status_color(STATUS_COLOR_REPL);
    int exit_code;
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        exit_code = pyexec_friendly_repl();
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
    }
    pyexec_result_t result = {};
    // Atexit handlers get a fresh result, so the REPL never changes _exec_result.
    shared_module_atexit_execute(&result);
    // The sentinel keeps the traceback from the last program run available after the REPL session.
    cleanup_after_vm(OBJ_SENTINEL);
    new_status_color(STATUS_COLOR_OFF);
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    // Set so the next code run reports that it came from the REPL.
    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
    return exit_code;
}

void serial_print_strn(void *data, const char *text, size_t length) {
    (void)data;
    serial_write_substring(text, uint32_t(length));
}

// Supervisor text for the console only: never captured into boot_out.txt.
const qk_print_t serial_print = {nullptr, serial_print_strn};

} // namespace

const char pyexec_version_banner[] = LARKSPUR_VERSION_BANNER;

void supervisor_execution_status(void) {
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
    } else if (_exec_result.return_code == PYEXEC_RESULT_ERROR && _exec_result.exception != nullptr &&
               _exec_result.exception_line > 0) {
        qk_printf(&serial_print, "%d@%s %q", int(_exec_result.exception_line), _exec_result.exception_filename,
                  qstr(qk_obj_get_type(_exec_result.exception)->name));
    } else {
        serial_write("Done");
    }
}

pyexec_result_t *pyexec_result(void) {
    return &_exec_result;
}

bool vm_is_running(void) {
    return _vm_is_running;
}

const char *supervisor_previous_traceback(void) {
    return prev_traceback_string;
}

int larkspur_main(void) {
    // The safe mode reported by port_init is recorded first, and later steps read it. A filesystem
    // that fails to start forces safe mode.
    set_safe_mode(port_init());
    port_heap_init();
    interpreter_register_gc_roots();
    mpz_background_hook = background_callback_run_all;
    init_rxtx_leds();
    serial_early_init();
    serial_write("\x1b[2K\x1b[0G");
    stack_init();
    supervisor_status_bar_init();
    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_CANOPY);
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        // The safe-mode reset wait happens only when no other safe mode is already set.
        set_safe_mode(wait_for_safe_mode_reset());
    }
    reset_port();
    reset_board();
    board_init();
    serial_write("\x1b[2K\x1b[0G");
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        // Auto-reload is enabled only in normal mode.
        autoreload_enable();
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(false);
    run_boot_py(get_safe_mode());
    supervisor_workflow_start();
    supervisor_drive_watch_start();
    supervisor_status_bar_request_update(true);

    int exit_code = RESULT_SYSTEM_EXIT;
    bool skip_repl = true;
    // first_run keeps "soft reboot" from being printed before the first code run.
    bool first_run = true;
    for (;;) {
        if (exit_code & PYEXEC_LEAVE_REPL_MASK) {
            if (!first_run) {
                serial_write("soft reboot\r\n");
            }
            first_run = false;
            // In raw-REPL mode, code is not run and control returns to the REPL.
            if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                skip_repl = false;
            } else {
                skip_repl = run_code_py(get_safe_mode());
            }
            // When code asked to skip the REPL, the loop goes round with exit_code unchanged, so
            // the code runs again.
            if (skip_repl) {
                continue;
            }
        } else if (skip_repl) {
            continue;
        }
        // The REPL's exit code decides whether the next pass runs code or returns to the REPL.
        exit_code = run_repl(get_safe_mode());
        skip_repl = false;
    }
}
