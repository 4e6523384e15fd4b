// The workflows: the ways a host reaches the board besides the serial console (the web workflow).
#pragma once

void supervisor_workflow_start(void);
void supervisor_workflow_reset(void);
void supervisor_workflow_request_background(void);
