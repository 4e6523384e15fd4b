// Key scanning on the supervisor tick.
//
// The key-scanning module is not built yet: there are no scanners to queue.
#include "shared-module/keypad/keypad.h"

void keypad_tick(void) {
}
