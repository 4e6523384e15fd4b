// The status bar: a one-line summary (window title, display top line) of what the board does.
#pragma once

void supervisor_status_bar_init(void);
void supervisor_status_bar_update(void);
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
void supervisor_status_bar_clear(void);
