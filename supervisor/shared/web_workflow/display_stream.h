// The display stream's supervisor hook.
#pragma once

// Called from the supervisor tick in interrupt context.
void display_stream_tick(void);
