// The error every native object raises when used after deinit().
#pragma once

// ValueError "Object has been deinitialized and can no longer be used. Create a new object."
[[noreturn]] void raise_deinited_error(void);
