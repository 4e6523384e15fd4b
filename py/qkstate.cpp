// The one instance of the interpreter state.
#include "py/qkstate.h"

qk_state_ctx_t qk_state_ctx;
