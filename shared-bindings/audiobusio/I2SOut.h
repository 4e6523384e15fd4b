// `audiobusio.I2SOut`: the Python type, over the port's output.
#pragma once

#include "common-hal/audiobusio/I2SOut.h"
#include "shared-bindings/audiobusio/__init__.h"
