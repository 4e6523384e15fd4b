// What the run loop keeps between program runs that other parts of the supervisor read: the
// next-code record, the last traceback text and the last run's result.
#pragma once

#include <cstdint>

#include "shared/runtime/pyexec.h"

// The next program to run instead of the main program list, kept in one port-heap block (the
// record, then the file name and, when given, the working directory, each NUL-terminated).
struct supervisor_next_code_info_t {
    uint8_t options;
    const char *working_directory; // null when none was given
    const char *filename;          // empty when none was given
};

enum : uint8_t {
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS = 0x01,
    SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR = 0x02,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS = 0x04,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR = 0x08,
    SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD = 0x10,
    SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET = 0x20,
};

// Null when no next program is set.
extern supervisor_next_code_info_t *next_code_configuration;

// The text of the last uncaught exception with its traceback, or null.
const char *supervisor_previous_traceback(void);
pyexec_result_t *pyexec_result(void);
bool vm_is_running(void);
