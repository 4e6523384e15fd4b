// Changes a host tool makes to the drive while the board runs.
#pragma once

// Starts watching the drive's flash image. Once a program has handed writing to the host side
// (storage.remount("/", readonly=True)), every change the host writes makes the board read the
// volume afresh and triggers an autoreload; before that the host has no business writing, and
// its changes are not acted on.
void supervisor_drive_watch_start(void);
