// The display stack's supervisor hooks: background refresh, reset between runs, GC roots.
#pragma once

// Refreshes displays that are due; main thread.
void displayio_background(void);
// Returns every display to its power-on state after a run.
void reset_displays(void);
// Marks the display stack's roots.
void displayio_gc_collect(void);
