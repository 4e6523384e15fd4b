// The display stream's supervisor hook.
//
// The display stream is not built yet: the tick has nothing to send.
#include "supervisor/shared/web_workflow/display_stream.h"

void display_stream_tick(void) {
}
