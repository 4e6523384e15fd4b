// The board's additions to what programs can reach by name (see board_modules.cpp).
#pragma once

// Called at the start of each run, after the interpreter state is set up. May allocate.
void supervisor_install_board_modules(void);
