// The process entry of the simulated board: command line, devices, then the firmware's main.
#include "ports/zephyr-lk/internal-modules/i2c/i2c_devices.h"
#include "ports/zephyr-lk/os/audio_device.h"
#include "ports/zephyr-lk/os/cmdline.h"
#include "ports/zephyr-lk/os/display_device.h"
#include "ports/zephyr-lk/os/flash.h"
#include "ports/zephyr-lk/os/hwinfo.h"
#include "ports/zephyr-lk/os/irq.h"
#include "ports/zephyr-lk/os/process.h"
#include "ports/zephyr-lk/os/uart.h"
#include "ports/zephyr-lk/supervisor/pin_control_socket.h"
#include "ports/zephyr-lk/supervisor/port_state.h"

int larkspur_main(void);

namespace {

// The application entry once the board is up: the reset cause, then the supervisor.
int lk_main() {
    if (hwinfo_get_reset_cause(&lk_reset_cause) == 0) {
        hwinfo_clear_reset_cause();
    }
    return larkspur_main();
}

} // namespace

int main(int argc, char **argv) {
    process_init(argc, argv);
    native_sim_register_cmdline_opts();
    uart_register_cmdline_opts();
    flash_register_cmdline_opts();
    pin_control_register_cmdline_opts();
    display_device_register_cmdline_opts();
    i2c_emul_register_cmdline_opts();
    audio_device_register_cmdline_opts();
    cmdline_parse(argc, argv);
    if (!uart_console_open() || !uart_board_open() || !pin_control_socket_start()) {
        return 1;
    }
    i2c_emul_board_init();
    irq_controller_start();
    return lk_main();
}
