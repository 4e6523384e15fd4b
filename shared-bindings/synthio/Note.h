// `synthio.Note`: the Python type.
#pragma once

#include "shared-module/synthio/Note.h"

extern const qk_obj_type_t synthio_note_type;
