// The console's view of the keys typed into the display stream.
//
// These two live apart from the stream itself so that nothing in the stream pulls them in: a
// program that brings its own console sources (as the console's tests do) links without them.
#include "supervisor/shared/console_sinks.h"
#include "supervisor/shared/web_workflow/display_stream.h"

uint32_t display_stream_available(void) {
    return display_stream_key_count();
}

char display_stream_read_char(void) {
    if (display_stream_key_count() == 0) {
        return char(0xFF);
    }
    return char(display_stream_key_take());
}
