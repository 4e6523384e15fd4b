// Where the web workflow meets the rest of the supervisor: a change to the drive made over the web
// restarts the program after the autoreload debounce, like any change from the host side.
#include "supervisor/shared/web_workflow/web_hooks.h"

#include "supervisor/shared/reload.h"

void web_workflow_drive_changed(void) {
    autoreload_trigger();
}
