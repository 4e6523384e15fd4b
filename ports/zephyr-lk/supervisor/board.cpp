// Hooks of this board that the supervisor calls at fixed points; this board needs none of them
// except board_init, which creates the board's display, and reset_board, which frees the board's
// own buses for the next program.
#include "supervisor/shared/board.h"

#include "ports/zephyr-lk/common-hal/zephyr_display/Display.h"

void board_i2c_reset(void);

void board_init(void) {
    zephyr_display_board_init();
}

void reset_board(void) {
    board_i2c_reset();
}

void reset_port_early(void) {}

void port_gc_deinit(void) {}

void stack_init(void) {}

void init_rxtx_leds(void) {}

void toggle_rx_led(void) {}

void toggle_tx_led(void) {}

bool port_boot_button_pressed(void) {
    return false;
}
