// The `sys` module: its standard streams and the attributes a program may replace.
#pragma once

#include "py/obj.h"
#include "py/print.h"

// The next byte of console input (blocking), or Ctrl-D (4) when the program links no console input.
int qk_sys_stdin_rx_chr(void);

// The print target behind one of sys.stdin, sys.stdout, sys.stderr, or null for any other object.
const qk_print_t *qk_sys_console_print(qk_obj_t stream);
// Where sys.stderr writes: the console (the default), or a separate error stream where the port has
// one (the host interpreter replaces this with its standard error).
const qk_print_t *qk_sys_stderr_print(void);

// The attributes of `sys` that live in the interpreter state (`path`): load when dest[0] is null,
// store dest[1] when dest[0] is QK_OBJ_SENTINEL (dest[0] becomes null on success). Other names are
// left alone.
void qk_module_sys_attr(qstr attr, qk_obj_t *dest);
