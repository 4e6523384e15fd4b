// The display stack's supervisor hooks: background refresh, reset between runs, GC roots.
//
// The display stack is not built yet: there is no display to refresh, reset or keep alive.
#include "shared-module/displayio/displayio.h"

void displayio_background(void) {
}

void reset_displays(void) {
}

void displayio_gc_collect(void) {
}
