// The workflows: the ways a host reaches the board besides the serial console (the web workflow).
//
// The web workflow is not built yet: starting the workflows only initialises the console.
#include "supervisor/shared/workflow.h"

#include "supervisor/shared/serial.h"

void supervisor_workflow_start(void) {
    serial_init();
}

void supervisor_workflow_reset(void) {
}

void supervisor_workflow_request_background(void) {
}
