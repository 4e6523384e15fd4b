// The EEPROM at 0x50 ("eeprom@50"), a 32 KiB part with 64-byte pages like the common 24C256: a
// write sets the two-byte address pointer and stores what follows, wrapping inside its page; reads
// run on from the pointer through the whole array. The contents live in a host file, written
// through on every write, so they survive resets and power cuts.
#include "ports/zephyr-lk/internal-modules/i2c/i2c_devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ports/zephyr-lk/os/emul.h"
#include "ports/zephyr-lk/os/i2c.h"
#include "ports/zephyr-lk/os/printk.h"

namespace {

constexpr uint32_t eeprom_size = 32768;
constexpr uint32_t eeprom_page = 64;

struct eeprom_state {
    uint8_t memory[eeprom_size];
    uint16_t pointer;
    int fd;
};

eeprom_state eeprom;

void eeprom_persist(uint32_t offset, uint32_t length) {
    if (eeprom.fd >= 0 && pwrite(eeprom.fd, eeprom.memory + offset, length, offset) != (ssize_t)length) {
        printk("eeprom@50: cannot write its file: %s\n", strerror(errno));
    }
}

void eeprom_write(const uint8_t *data, uint32_t length) {
    if (length == 0) {
        return; // a probe
    }
    if (length == 1) {
        eeprom.pointer = (uint16_t)((data[0] << 8) & (eeprom_size - 1));
        return;
    }
    eeprom.pointer = (uint16_t)(((data[0] << 8) | data[1]) & (eeprom_size - 1));
    data += 2;
    length -= 2;
    if (length == 0) {
        return; // the address of a read that follows
    }
    // A page write wraps to the start of its page; the page is written back as a whole.
    uint32_t page_start = eeprom.pointer - eeprom.pointer % eeprom_page;
    uint32_t in_page = eeprom.pointer - page_start;
    for (uint32_t i = 0; i < length; i++) {
        eeprom.memory[page_start + in_page] = data[i];
        in_page = (in_page + 1) % eeprom_page;
    }
    eeprom.pointer = (uint16_t)(page_start + in_page);
    eeprom_persist(page_start, eeprom_page);
}

void eeprom_read(uint8_t *data, uint32_t length) {
    for (uint32_t i = 0; i < length; i++) {
        data[i] = eeprom.memory[eeprom.pointer];
        eeprom.pointer = (uint16_t)((eeprom.pointer + 1) % eeprom_size);
    }
}

int eeprom_transfer(const emul *target, i2c_msg *msgs, int num_msgs, int addr) {
    (void)target;
    (void)addr;
    for (int i = 0; i < num_msgs; i++) {
        if (msgs[i].flags & I2C_MSG_READ) {
            eeprom_read(msgs[i].buf, msgs[i].len);
        } else {
            eeprom_write(msgs[i].buf, msgs[i].len);
        }
    }
    return 0;
}

emul eeprom_emul = {"eeprom@50", EMUL_BUS_TYPE_I2C, 0x50, eeprom_transfer, &eeprom, nullptr, nullptr};

} // namespace

emul *eeprom_24c256_init(const char *path) {
    memset(eeprom.memory, 0xFF, sizeof eeprom.memory);
    eeprom.pointer = 0;
    eeprom.fd = path != nullptr ? open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (path != nullptr && eeprom.fd < 0) {
        printk("eeprom@50: cannot open %s: %s\n", path, strerror(errno));
    }
    if (eeprom.fd >= 0) {
        ssize_t got = pread(eeprom.fd, eeprom.memory, eeprom_size, 0);
        if (got < (ssize_t)eeprom_size) {
            // A new or short file: the rest is erased, as a new part's cells are.
            uint32_t from = got > 0 ? (uint32_t)got : 0;
            memset(eeprom.memory + from, 0xFF, eeprom_size - from);
            eeprom_persist(from, eeprom_size - from);
        }
    }
    return &eeprom_emul;
}
