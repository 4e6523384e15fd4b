// The emulated GPIO controller: levels as board, host, pulls, switches and parts make them.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "ports/zephyr-lk/os/gpio.h"

namespace {

// SetUp finds the emulated controller by name, disconnects every line, removes all wiring and
// restores open-drain support; TearDown reruns it so no test's state reaches the next.
class GpioEmul : public ::testing::Test {
  protected:
    const device *port = nullptr;
    void SetUp() override {
        port = device_get_binding("gpio_emul");
        ASSERT_NE(port, nullptr);
        for (int i = 0; i < GPIO_EMUL_LINES; i++) {
            gpio_pin_configure(port, gpio_pin_t(i), GPIO_DISCONNECTED);
        }
        gpio_emul_unwire(port);
        gpio_emul_set_open_drain_supported(port, true);
    }
    void TearDown() override { SetUp(); }
    // Reads the raw port register and takes the pin's bit, e.g. v = 0b100 gives 1 for pin 2 and 0
    // for pin 1.
    int level(int pin) {
        gpio_port_value_t v = 0;
        EXPECT_EQ(gpio_port_get_raw(port, &v), 0);
        return int((v >> pin) & 1);
    }
};

// Each bad argument gives -EINVAL: pin 32, both pulls at once, both initial levels at once, host
// level 2, a host level on pin 32, and a null device.
TEST_F(GpioEmul, IsTheNamedReadyDeviceAndChecksItsArguments) {
    EXPECT_EQ(port, gpio_emul_device());
    EXPECT_TRUE(device_is_ready(port));
    EXPECT_EQ(gpio_pin_configure(port, 32, GPIO_INPUT), -EINVAL);
    EXPECT_EQ(gpio_pin_configure(port, 1, GPIO_INPUT | GPIO_PULL_UP | GPIO_PULL_DOWN), -EINVAL);
    EXPECT_EQ(gpio_pin_configure(port, 1, GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH), -EINVAL);
    EXPECT_EQ(gpio_emul_input_set(port, 32, 1), -EINVAL);
    EXPECT_EQ(gpio_emul_input_set(port, 3, 2), -EINVAL);
    EXPECT_EQ(gpio_pin_configure(nullptr, 1, GPIO_INPUT), -EINVAL);
}

TEST_F(GpioEmul, LevelsOfOneLine) {
    struct step {
        gpio_flags_t flags;
        int host;  // host drive
        int set;   // -1: leave the output register, else set or clear it
        int level; // expected level
        int board; // expected gpio_emul_output_get
    };
    const step steps[] = {
        {GPIO_INPUT, GPIO_EMUL_HOST_NONE, -1, 0, -1}, // floating reads low
        {GPIO_INPUT | GPIO_PULL_UP, GPIO_EMUL_HOST_NONE, -1, 1, -1},
        {GPIO_INPUT | GPIO_PULL_UP, 0, -1, 0, -1}, // the host beats a pull
        {GPIO_INPUT | GPIO_PULL_DOWN, 1, -1, 1, -1},
        {GPIO_INPUT | GPIO_PULL_DOWN, GPIO_EMUL_HOST_NONE, -1, 0, -1},
        {GPIO_OUTPUT_HIGH, GPIO_EMUL_HOST_NONE, -1, 1, 1},
        {GPIO_OUTPUT_HIGH, GPIO_EMUL_HOST_NONE, 0, 0, 0},
        {GPIO_OUTPUT_LOW, 1, -1, 0, 0},                   // the board wins a contention
        {GPIO_OUTPUT_LOW | GPIO_OPEN_DRAIN, 1, 1, 1, -1}, // let go: the host's level
        {GPIO_OUTPUT_LOW | GPIO_OPEN_DRAIN, GPIO_EMUL_HOST_NONE, 1, 0, -1},
        {GPIO_OUTPUT_LOW | GPIO_OPEN_DRAIN | GPIO_PULL_UP, GPIO_EMUL_HOST_NONE, 1, 1, -1},
        {GPIO_OUTPUT_LOW | GPIO_OPEN_DRAIN | GPIO_PULL_UP, GPIO_EMUL_HOST_NONE, 0, 0, 0},
        {GPIO_DISCONNECTED, 1, -1, 1, -1},
    };
    // The steps run in order on one line, each reconfiguring it, so the output register carries
    // over between steps, as where set 0 follows GPIO_OUTPUT_HIGH.
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
        const step &s = steps[i];
        ASSERT_EQ(gpio_pin_configure(port, 7, s.flags), 0) << i;
        ASSERT_EQ(gpio_emul_input_set(port, 7, s.host), 0) << i;
        if (s.set == 1) {
            gpio_port_set_bits_raw(port, 1u << 7);
        } else if (s.set == 0) {
            gpio_port_clear_bits_raw(port, 1u << 7);
        }
        EXPECT_EQ(level(7), s.level) << "step " << i;
        EXPECT_EQ(gpio_emul_output_get(port, 7), s.board) << "step " << i;
        gpio_emul_line_t line;
        ASSERT_EQ(gpio_emul_line_get(port, 7, &line), 0);
        EXPECT_EQ(line.level, s.level) << i;
        // Contention is expected only where both sides drive and differ, e.g. the GPIO_OUTPUT_LOW
        // step with the host at 1 gives board 0 and host 1, so contention.
        EXPECT_EQ(line.contention, s.board >= 0 && s.host >= 0 && s.board != s.host) << i;
    }
    EXPECT_EQ(level(6), 0) << "a neighbour is untouched";
}

// Without open-drain support only configurations that ask for it fail, with -ENOTSUP; plain output
// and pulled input still return 0.
TEST_F(GpioEmul, OpenDrainCanBeWithdrawn) {
    gpio_emul_set_open_drain_supported(port, false);
    EXPECT_EQ(gpio_pin_configure(port, 2, GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN), -ENOTSUP);
    EXPECT_EQ(gpio_pin_configure(port, 2, GPIO_OUTPUT_HIGH), 0);
    EXPECT_EQ(gpio_pin_configure(port, 2, GPIO_INPUT | GPIO_PULL_UP), 0);
}

TEST_F(GpioEmul, MatrixKeysWithDiodesCarryOnlyTheRowThatIsDriven) {
    // Rows 0..1 on lines 0..1, columns on 2..3, pulled up; keys (0,0) and (1,1) down, diode anode
    // on the column. Only the driven-low row pulls columns low.
    for (int c : {2, 3}) {
        gpio_pin_configure(port, gpio_pin_t(c), GPIO_INPUT | GPIO_PULL_UP);
    }
    // The two key switches are set before any row is driven, so each level check below sees both
    // keys in place.
    ASSERT_EQ(gpio_emul_switch_set(port, 2, 0, true, true), 0);
    ASSERT_EQ(gpio_emul_switch_set(port, 3, 1, true, true), 0);
    gpio_pin_configure(port, 0, GPIO_OUTPUT_LOW);
    gpio_pin_configure(port, 1, GPIO_INPUT | GPIO_PULL_UP);
    EXPECT_EQ(level(2), 0);
    EXPECT_EQ(level(3), 1);
    gpio_pin_configure(port, 0, GPIO_INPUT | GPIO_PULL_UP);
    gpio_pin_configure(port, 1, GPIO_OUTPUT_LOW);
    EXPECT_EQ(level(2), 1);
    EXPECT_EQ(level(3), 0);
    // A high row does not pass through a diode the wrong way; without the diode it would.
    gpio_pin_configure(port, 1, GPIO_OUTPUT_HIGH);
    gpio_pin_configure(port, 3, GPIO_INPUT | GPIO_PULL_DOWN);
    EXPECT_EQ(level(3), 0);
    // After this call the high row 1 reaches column 3 against its pull-down, so it reads 1; the
    // next call, with the lines in the other order and the last argument false, returns column 3
    // to 0.
    ASSERT_EQ(gpio_emul_switch_set(port, 3, 1, false, true), 0);
    EXPECT_EQ(level(3), 1);
    ASSERT_EQ(gpio_emul_switch_set(port, 1, 3, false, false), 0);
    EXPECT_EQ(level(3), 0);
    EXPECT_EQ(gpio_emul_switch_set(port, 3, 3, false, true), -EINVAL);
    EXPECT_EQ(gpio_emul_switch_set(port, 3, 40, false, true), -EINVAL);
}

TEST_F(GpioEmul, DecoderOutputsAreActiveLow) {
    const gpio_pin_t address[] = {10, 11};
    ASSERT_EQ(gpio_emul_decoder_attach(port, address, 2), 0);
    gpio_pin_configure(port, 12, GPIO_INPUT | GPIO_PULL_UP);
    ASSERT_EQ(gpio_emul_switch_set(port, 12, GPIO_EMUL_DECODER_OUTPUT + 2, true, true), 0);
    for (int a = 0; a < 4; a++) {
        gpio_pin_configure(port, 10, (a & 1) ? GPIO_OUTPUT_HIGH : GPIO_OUTPUT_LOW);
        gpio_pin_configure(port, 11, (a & 2) ? GPIO_OUTPUT_HIGH : GPIO_OUTPUT_LOW);
        EXPECT_EQ(level(12), a == 2 ? 0 : 1) << a;
    }
}

TEST_F(GpioEmul, ShiftRegisterChainShiftsOnRisingClockAfterTheCapture) {
    // clock 20, latch 21, data 22; capture on latch high.
    ASSERT_GE(gpio_emul_shift_attach(port, 20, 21, 22, 4, true), 0);
    ASSERT_EQ(gpio_emul_shift_inputs_set(port, 22, 0b1011), 0);
    gpio_pin_configure(port, 20, GPIO_OUTPUT_LOW);
    gpio_pin_configure(port, 21, GPIO_OUTPUT_LOW);
    gpio_pin_configure(port, 22, GPIO_INPUT);
    gpio_port_set_bits_raw(port, 1u << 21);                // capture
    ASSERT_EQ(gpio_emul_shift_inputs_set(port, 22, 0), 0); // held: later changes don't show
    std::vector<int> bits;
    // Each read comes before the next rising clock: the captured 0b1011 comes out low bit first as
    // 1, 1, 0, 1, and after four shifts the fifth read gives 0, not the later input value 0
    // written after the capture.
    for (int i = 0; i < 5; i++) {
        bits.push_back(level(22));
        gpio_port_clear_bits_raw(port, 1u << 20);
        gpio_port_set_bits_raw(port, 1u << 20);
    }
    EXPECT_EQ(bits, (std::vector<int>{1, 1, 0, 1, 0}));
    // Back at the loading level the chain follows its inputs again.
    gpio_port_clear_bits_raw(port, 1u << 21);
    ASSERT_EQ(gpio_emul_shift_inputs_set(port, 22, 1), 0);
    EXPECT_EQ(level(22), 1);
    EXPECT_EQ(gpio_emul_shift_inputs_set(port, 23, 1), -ENOENT);
    EXPECT_EQ(gpio_emul_shift_attach(port, 20, 20, 22, 4, true), -EINVAL);
    EXPECT_EQ(gpio_emul_shift_attach(port, 20, 21, 22, 65, true), -EINVAL);
}

// One reported change: the line and its new level.
struct change {
    int pin;
    int level;
};

// Watch callback: data is the std::vector<change> passed to gpio_emul_watch_add, and each call
// appends one entry.
void record(void *data, gpio_pin_t pin, int level) {
    static_cast<std::vector<change> *>(data)->push_back({pin, level});
}

// The line starts disconnected and reading 0, and the test expects only two entries, a rise then a
// fall, so configuring it low, setting an already high bit, and the change after removal each add
// nothing.
TEST_F(GpioEmul, WatchersSeeEachChangeOnce) {
    std::vector<change> seen;
    int handle = gpio_emul_watch_add(record, &seen);
    ASSERT_GE(handle, 0);
    gpio_pin_configure(port, 5, GPIO_OUTPUT_LOW);
    gpio_port_set_bits_raw(port, 1u << 5);
    gpio_port_set_bits_raw(port, 1u << 5); // no change
    gpio_port_clear_bits_raw(port, 1u << 5);
    gpio_emul_watch_remove(handle);
    gpio_port_set_bits_raw(port, 1u << 5);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].pin, 5);
    EXPECT_EQ(seen[0].level, 1);
    EXPECT_EQ(seen[1].level, 0);
}

} // namespace
