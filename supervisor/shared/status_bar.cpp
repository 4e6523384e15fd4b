// The status bar: a one-line summary (window title, display top line) of what the board does.
//
// On the serial side the bar is an operating-system-command sequence that sets the terminal's
// window title; the display terminal routes the same sequence to its status line. Each side is
// written with the other side's sink disabled, so a title never lands in the display's scroll
// area and the display's fitted text never goes to the UART.
#include "supervisor/shared/status_bar.h"

#include <cstring>

#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/console_sinks.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/version.h"

namespace {

bool _suspended;
bool _forced_dirty;
background_callback_t status_bar_background_cb;

// The Python-visible settings (supervisor.status_bar).
bool show_console = true;
bool show_display = true;
bool updated;

constexpr char TITLE_START[] = "\x1b]0;";
constexpr char TITLE_END[] = "\x1b\\";
constexpr char SNAKE[] = "\xF0\x9F\x90\x8D"; // U+1F40D
constexpr uint32_t VERSION_WHOLE_MIN = 14;   // columns from which the version is never cut

void write_title(void) {
    serial_write(TITLE_START);
    serial_write(SNAKE);
    supervisor_web_workflow_status();
    serial_write(" ");
    supervisor_execution_status();
    serial_write(" ");
}

void draw_console_side(void) {
    bool display_was_disabled = serial_display_write_disable(true);
    write_title();
    serial_write(LARKSPUR_VERSION);
    serial_write(TITLE_END);
    serial_display_write_disable(display_was_disabled);
}

void draw_display_side(void) {
    uint16_t width = 0;
    uint16_t x = 0;
    bool row_inside = false;
    if (!supervisor_terminal_status_cursor(&width, &x, &row_inside)) {
        return;
    }
    bool console_was_disabled = serial_console_write_disable(true);
    write_title();
    // The title moved the status cursor: fit the version into what is left.
    supervisor_terminal_status_cursor(&width, &x, &row_inside);
    bool move_cursor = false;
    bool ellipsis = false;
    uint32_t n = supervisor_status_bar_fit_version(width, x, row_inside, uint32_t(strlen(LARKSPUR_VERSION)),
                                                   &move_cursor, &ellipsis);
    if (move_cursor) {
        supervisor_terminal_status_move_cursor(uint16_t(width - 2), 0);
    }
    serial_write_substring(LARKSPUR_VERSION, n);
    if (ellipsis) {
        serial_write("..");
    }
    serial_write(TITLE_END);
    serial_console_write_disable(console_was_disabled);
}

void status_bar_background(void *data) {
    (void)data;
    if (_suspended) {
        return;
    }
    if (_forced_dirty || supervisor_web_workflow_status_dirty()) {
        supervisor_status_bar_update();
    }
}

} // namespace

// The run loop supplies the real status word; a program without one (a test) shows this.
__attribute__((weak)) void supervisor_execution_status(void) {
    serial_write("Done");
}

uint32_t supervisor_status_bar_fit_version(uint16_t width, uint16_t x, bool row_inside, uint32_t version_length,
                                           bool *move_cursor, bool *ellipsis) {
    int32_t left = int32_t(width) - int32_t(x);
    *move_cursor = false;
    *ellipsis = false;
    if (!row_inside || left <= 1) {
        *move_cursor = true;
        *ellipsis = true;
        return 0;
    }
    if (uint32_t(left) >= VERSION_WHOLE_MIN) {
        return version_length;
    }
    *ellipsis = true;
    uint32_t n = uint32_t(left - 2);
    return n < version_length ? n : version_length;
}

void supervisor_status_bar_init(void) {
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = nullptr;
}

void supervisor_status_bar_update(void) {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    _forced_dirty = false;
    updated = true;
    if (show_console && serial_connected()) {
        draw_console_side();
    }
    if (show_display) {
        draw_display_side();
    }
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        _forced_dirty = true;
    }
    background_callback_add(&status_bar_background_cb, status_bar_background, nullptr);
}

void supervisor_status_bar_suspend(void) {
    _suspended = true;
}

void supervisor_status_bar_resume(void) {
    _suspended = false;
    supervisor_status_bar_request_update(false);
}

void supervisor_status_bar_clear(void) {
    if (!_suspended) {
        serial_write(TITLE_START);
        serial_write(TITLE_END);
    }
}

bool supervisor_status_bar_get_console(void) {
    return show_console;
}

bool supervisor_status_bar_get_display(void) {
    return show_display;
}

bool supervisor_status_bar_get_updated(void) {
    return updated;
}

void supervisor_status_bar_set_console(bool enabled) {
    if (enabled == show_console) {
        return;
    }
    if (updated) {
        // Only the serial side gets the empty title.
        bool display_was_disabled = serial_display_write_disable(true);
        supervisor_status_bar_clear();
        serial_display_write_disable(display_was_disabled);
    }
    show_console = enabled;
    supervisor_status_bar_update();
}

void supervisor_status_bar_set_display(bool enabled) {
    if (enabled == show_display) {
        return;
    }
    if (updated) {
        supervisor_terminal_status_clear();
    }
    show_display = enabled;
    supervisor_status_bar_update();
}
