// The `busio` module: serial buses.
#pragma once

extern const struct _qk_obj_module_t busio_module;
