// The error every native object raises when used after deinit().
#include "shared-bindings/util/deinit.h"

#include "py/runtime.h"

void raise_deinited_error(void) {
    qk_raise_ValueError(QK_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}
