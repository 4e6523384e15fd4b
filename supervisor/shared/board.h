// Hooks of this board that the supervisor calls at fixed points of start-up and teardown.
#pragma once

void board_init(void);
void reset_board(void);
void reset_port_early(void);
void port_gc_deinit(void);
void stack_init(void);
void init_rxtx_leds(void);
void toggle_rx_led(void);
void toggle_tx_led(void);
bool port_boot_button_pressed(void);
