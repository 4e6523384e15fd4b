// Where the web workflow meets parts of the supervisor that are still being built.
#pragma once

// Called after a request that may have changed the drive: asks for an autoreload.
void web_workflow_drive_changed(void);
