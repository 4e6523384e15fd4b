// The board's I2C devices on "i2c@100", and --disable-i2c, which lets a program be tried against a
// missing device: a hook in front of each disabled device fails its transfers with an I/O error.
#include "ports/zephyr-lk/internal-modules/i2c/i2c_devices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ports/zephyr-lk/os/cmdline.h"
#include "ports/zephyr-lk/os/device.h"
#include "ports/zephyr-lk/os/emul.h"
#include "ports/zephyr-lk/os/flash.h"
#include "ports/zephyr-lk/os/i2c.h"
#include "ports/zephyr-lk/os/printk.h"

namespace {

// Bounds both the table of disabled devices and the list of names requested on the command line.
constexpr int max_disabled = 16;

// Each device gets one entry and one hook. Disabling the same device again reuses its existing
// entry.
struct disabled_entry {
    const char *name;
    emul *target;
    bool disabled;
};

disabled_entry disabled_table[max_disabled];
int disabled_count = 0;

// Names are kept until i2c_emul_board_init, because the devices do not exist yet while the command
// line is parsed.
const char *requested[max_disabled];
int requested_count = 0;
const char *eeprom_path = nullptr;

// Called for each --disable-i2c given. Names beyond 16 are reported and dropped.
void collect_disable(const char *value) {
    if (requested_count >= max_disabled) {
        printk("i2c_emul_control: Too many --disable-i2c arguments, ignoring: %s\n", value);
        return;
    }
    requested[requested_count++] = value;
}

const char *disable_value = nullptr;

const args_struct_t i2c_args[] = {
    {"disable-i2c", "name", 's', &disable_value, collect_disable,
     "Disable an emulated I2C device by name (can be repeated). Example: --disable-i2c=bmi160"},
    {"eeprom", "FILE", 's', &eeprom_path, nullptr,
     "File holding the contents of the I2C EEPROM at 0x50 (default: the flash image's name with .eeprom added)"},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

int disabled_hook(const emul *target, i2c_msg *msgs, int num_msgs, int addr, void *hook_data) {
    (void)target;
    (void)msgs;
    (void)num_msgs;
    (void)addr;
    // hook_data is the entry that i2c_emul_control_disable_device registered together with this
    // hook.
    const disabled_entry *entry = (const disabled_entry *)hook_data;
    return entry->disabled ? -EIO : -ENOSYS;
}

} // namespace

void i2c_emul_register_cmdline_opts(void) {
    native_add_command_line_opts(i2c_args);
}

int i2c_emul_control_disable_device(const char *name) {
    emul *target = emul_get_binding(name);
    if (target == nullptr) {
        printk("Emulator '%s' not found\n", name);
        return -ENODEV;
    }
    if (target->bus_type != EMUL_BUS_TYPE_I2C) {
        printk("Emulator '%s' is not an I2C device\n", name);
        return -EINVAL;
    }
    // Runs before the capacity check, so a device that is already listed can still be disabled
    // when the table is full.
    for (int i = 0; i < disabled_count; i++) {
        if (disabled_table[i].target == target) {
            disabled_table[i].disabled = true;
            return 0;
        }
    }
    if (disabled_count >= max_disabled) {
        printk("Too many disabled devices\n");
        return -ENOMEM;
    }
    disabled_entry *entry = &disabled_table[disabled_count++];
    *entry = {target->name, target, true};
    i2c_emul_set_transfer_hook(target, disabled_hook, entry);
    return 0;
}

void i2c_emul_board_init(void) {
    // Static, so the c_str stored in eeprom_path stays valid after this function returns.
    static std::string default_eeprom_path;
    if (eeprom_path == nullptr) {
        default_eeprom_path = std::string(flash_image_path()) + ".eeprom";
        eeprom_path = default_eeprom_path.c_str();
    }
    const device *bus = device_get_binding("i2c@100");
    // The devices are registered before any disabling, because disabling finds them by name
    // through emul_get_binding.
    emul *devices[] = {eeprom_24c256_init(eeprom_path), bmi160_init()};
    for (emul *device : devices) {
        emul_register(device);
        i2c_bus_attach(bus, device);
    }
    for (int i = 0; i < requested_count; i++) {
        int result = i2c_emul_control_disable_device(requested[i]);
        if (result != 0) {
            // A failure is only reported, and the board starts anyway. The result is negated so
            // that a positive errno is printed.
            printk("Failed to disable I2C device '%s': %d\n", requested[i], -result);
        }
    }
}
