// Key scanning on the supervisor tick.
#pragma once

// Called from the supervisor tick in interrupt context: queues the scanners that are due.
void keypad_tick(void);
