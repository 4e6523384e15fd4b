// The simulated board's I2C devices and the command-line switch that turns them off.
#pragma once

struct emul;

// The EEPROM at 0x50, with its contents in the host file at path (null: in memory only).
emul *eeprom_24c256_init(const char *path);
// The inertial measurement unit at 0x68.
emul *bmi160_init(void);

// Registers --disable-i2c and --eeprom. Call before the command line is parsed.
void i2c_emul_register_cmdline_opts(void);
// Puts the devices on the board's bus "i2c@100" and switches off those named on the command line.
void i2c_emul_board_init(void);
// Switches a device off: every transfer to it fails as if nothing answered. 0, -ENODEV for an
// unknown name, -EINVAL for a device on another bus, -ENOMEM when the table is full.
int i2c_emul_control_disable_device(const char *name);
