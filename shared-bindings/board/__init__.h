// The `board` module: the board's pins under their board names and its default buses.
//
// The table itself belongs to the board (ports/zephyr-lk/boards/<board>/pins.cpp). Each bus entry
// is a function in a file of its own beside it (board_i2c.cpp, board_spi.cpp, board_uart.cpp,
// board_i2sout.cpp) that returns the board-wide bus object, making it on first use and again after
// it was deinitialised.
#pragma once

#include "py/objfun.h"
#include "py/objmodule.h"

extern const qk_obj_module_t board_module;
extern const qk_obj_dict_t board_module_globals;

extern const qk_obj_fun_builtin_fixed_t board_i2c_obj;
extern const qk_obj_fun_builtin_fixed_t board_spi_obj;
extern const qk_obj_fun_builtin_fixed_t board_uart_obj;
extern const qk_obj_fun_builtin_fixed_t board_i2sout_obj;
