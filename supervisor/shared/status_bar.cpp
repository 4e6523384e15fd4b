// The status bar: a one-line summary (window title, display top line) of what the board does.
//
// Drawing the bar comes with the console work; until then nothing is drawn and only the
// suspension state is kept.
#include "supervisor/shared/status_bar.h"

namespace {
bool _suspended;
}

void supervisor_status_bar_init(void) {
}

void supervisor_status_bar_update(void) {
}

void supervisor_status_bar_request_update(bool force_dirty) {
}

void supervisor_status_bar_suspend(void) {
    _suspended = true;
}

void supervisor_status_bar_resume(void) {
    _suspended = false;
    supervisor_status_bar_request_update(false);
}

void supervisor_status_bar_clear(void) {
}
