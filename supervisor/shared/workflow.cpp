// The workflows: the ways a host reaches the board besides the serial console (the web workflow).
#include "supervisor/shared/workflow.h"

#include "shared-bindings/socketpool/SocketPool.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/web_workflow/web_workflow.h"

namespace {
// Shared by all three functions below: its fun stays null until the web workflow first starts, and
// that null tells request_background which path to take.
background_callback_t workflow_background_cb;
}

void supervisor_workflow_start(void) {
    serial_init();
    if (supervisor_start_web_workflow()) {
        workflow_background_cb.fun = supervisor_web_workflow_background;
        supervisor_workflow_request_background();
    }
}

void supervisor_workflow_reset(void) {
    if (supervisor_start_web_workflow()) {
        // Keeps a callback that is already set; it is filled in here only when start did not start
        // the web workflow.
        if (workflow_background_cb.fun == nullptr) {
            workflow_background_cb.fun = supervisor_web_workflow_background;
        }
        supervisor_workflow_request_background();
    }
}

void supervisor_workflow_request_background(void) {
    if (workflow_background_cb.fun != nullptr) {
        // The data is cleared before each queueing, so the callback always runs with null data.
        workflow_background_cb.data = nullptr;
        background_callback_add_core(&workflow_background_cb);
    } else {
        // With no workflow callback, socket polling is resumed directly instead.
        socketpool_socket_poll_resume();
    }
}
