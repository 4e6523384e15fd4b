// Where the web workflow meets parts of the supervisor that are still being built.
//
// The autoreload debounce (autoreload_trigger) comes with the reload work; until it is in, a
// change made over the web only counts the change, and the program keeps running.
#include "supervisor/shared/web_workflow/web_hooks.h"

#include <cstdint>

namespace {
uint32_t drive_changes;
}

void web_workflow_drive_changed(void) {
    drive_changes++;
}
