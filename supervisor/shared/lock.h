// The supervisor's simple lock: a one-byte flag for structures shared with the tick. It lives with
// the background callbacks, which take it around their queue.
#pragma once

#include "supervisor/shared/background_callback.h"
