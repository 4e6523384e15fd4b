// The inertial measurement unit at 0x68 ("bmi160"): a six-axis accelerometer and gyroscope with the
// register map of the common BMI160 part, so that ordinary driver code finds and reads it. The board
// lies still and level: the accelerometer reads +1 g on Z at its configured range, the gyroscope
// reads no rotation. Both start suspended and read zero until the driver powers them up.
#include "ports/zephyr-lk/internal-modules/i2c/i2c_devices.h"

#include <time.h>

#include <cstring>

#include "ports/zephyr-lk/os/emul.h"
#include "ports/zephyr-lk/os/i2c.h"

namespace {

enum bmi160_reg : uint8_t {
    REG_CHIP_ID = 0x00,
    REG_ERR = 0x02,
    REG_PMU_STATUS = 0x03,
    REG_DATA_GYR_X = 0x0C,
    REG_DATA_ACC_X = 0x12,
    REG_SENSORTIME = 0x18,
    REG_STATUS = 0x1B,
    REG_TEMPERATURE = 0x20,
    REG_ACC_CONF = 0x40,
    REG_ACC_RANGE = 0x41,
    REG_GYR_CONF = 0x42,
    REG_GYR_RANGE = 0x43,
    REG_CMD = 0x7E,
};

constexpr uint8_t chip_id = 0xD1;

struct bmi160_state {
    uint8_t regs[128];
    uint8_t pointer;
};

bmi160_state imu;

void bmi160_reset(void) {
    memset(imu.regs, 0, sizeof imu.regs);
    imu.regs[REG_CHIP_ID] = chip_id;
    imu.regs[REG_ACC_CONF] = 0x28;
    imu.regs[REG_ACC_RANGE] = 0x03;
    imu.regs[REG_GYR_CONF] = 0x28;
    imu.regs[REG_GYR_RANGE] = 0x00;
    imu.pointer = 0;
}

// Counts per g of the accelerometer's range setting (±2, 4, 8 or 16 g).
int accel_counts_per_g(void) {
    switch (imu.regs[REG_ACC_RANGE]) {
        case 0x05:
            return 8192;
        case 0x08:
            return 4096;
        case 0x0C:
            return 2048;
        default:
            return 16384;
    }
}

void put16(uint8_t reg, int value) {
    imu.regs[reg] = (uint8_t)(value & 0xFF);
    imu.regs[reg + 1] = (uint8_t)((value >> 8) & 0xFF);
}

// Refreshes the data registers before a read, from the power modes and ranges in force.
void bmi160_sample(void) {
    uint8_t acc_mode = (imu.regs[REG_PMU_STATUS] >> 4) & 3;
    uint8_t gyr_mode = (imu.regs[REG_PMU_STATUS] >> 2) & 3;
    put16(REG_DATA_GYR_X, 0);
    put16(REG_DATA_GYR_X + 2, 0);
    put16(REG_DATA_GYR_X + 4, 0);
    put16(REG_DATA_ACC_X, 0);
    put16(REG_DATA_ACC_X + 2, 0);
    put16(REG_DATA_ACC_X + 4, acc_mode != 0 ? accel_counts_per_g() : 0);
    imu.regs[REG_STATUS] = (uint8_t)((acc_mode != 0 ? 0x80 : 0) | (gyr_mode == 1 ? 0x40 : 0));
    // Sensor time counts 39.0625 µs units in 24 bits.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t units = ((uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec) * 16 / 625000;
    imu.regs[REG_SENSORTIME] = (uint8_t)units;
    imu.regs[REG_SENSORTIME + 1] = (uint8_t)(units >> 8);
    imu.regs[REG_SENSORTIME + 2] = (uint8_t)(units >> 16);
    put16(REG_TEMPERATURE, 0); // 23 °C
}

void bmi160_command(uint8_t cmd) {
    uint8_t &pmu = imu.regs[REG_PMU_STATUS];
    switch (cmd) {
        case 0x10:
        case 0x11:
        case 0x12: // accelerometer suspend, normal, low power
            pmu = (uint8_t)((pmu & ~0x30) | ((cmd & 3) << 4));
            break;
        case 0x14:
        case 0x15:
        case 0x17: // gyroscope suspend, normal, fast start-up
            pmu = (uint8_t)((pmu & ~0x0C) | ((cmd & 3) << 2));
            break;
        case 0xB6: // soft reset
            bmi160_reset();
            break;
        default:
            imu.regs[REG_ERR] = 0x02; // the command was not understood
            break;
    }
}

bool writable(uint8_t reg) {
    return reg >= REG_ACC_CONF && reg != REG_CMD;
}

void bmi160_write(const uint8_t *data, uint32_t length) {
    if (length == 0) {
        return;
    }
    imu.pointer = data[0] & 0x7F;
    for (uint32_t i = 1; i < length; i++) {
        uint8_t reg = imu.pointer;
        if (reg == REG_CMD) {
            bmi160_command(data[i]);
        } else if (reg == REG_ACC_RANGE) {
            uint8_t v = data[i] & 0x0F;
            if (v == 0x03 || v == 0x05 || v == 0x08 || v == 0x0C) {
                imu.regs[reg] = v;
            }
        } else if (writable(reg)) {
            imu.regs[reg] = data[i];
        }
        imu.pointer = (uint8_t)((imu.pointer + 1) & 0x7F);
    }
}

void bmi160_read(uint8_t *data, uint32_t length) {
    bmi160_sample();
    for (uint32_t i = 0; i < length; i++) {
        data[i] = imu.regs[imu.pointer];
        if (imu.pointer == REG_ERR) {
            imu.regs[REG_ERR] = 0; // cleared on read
        }
        imu.pointer = (uint8_t)((imu.pointer + 1) & 0x7F);
    }
}

int bmi160_transfer(const emul *target, i2c_msg *msgs, int num_msgs, int addr) {
    (void)target;
    (void)addr;
    for (int i = 0; i < num_msgs; i++) {
        if (msgs[i].flags & I2C_MSG_READ) {
            bmi160_read(msgs[i].buf, msgs[i].len);
        } else {
            bmi160_write(msgs[i].buf, msgs[i].len);
        }
    }
    return 0;
}

emul bmi160_emul = {"bmi160", EMUL_BUS_TYPE_I2C, 0x68, bmi160_transfer, &imu, nullptr, nullptr};

} // namespace

emul *bmi160_init(void) {
    bmi160_reset();
    return &bmi160_emul;
}
