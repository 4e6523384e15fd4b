// The display terminal as the console's display sink. Kept apart from the terminal itself so that
// a build with its own sink (the console's unit tests) links the terminal without this file.
#include "supervisor/shared/display.h"

bool supervisor_terminal_started(void) {
    return supervisor_display_terminal_started();
}

size_t supervisor_terminal_write(const char *text, size_t length) {
    return supervisor_display_terminal_write(text, length);
}
