// The UART hardware layer through the board's second pseudo-terminal: the test holds the host end
// as a terminal program would and watches what the layer queues, drops, times out on and sends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "ports/zephyr-lk/common-hal/busio/UART.h"
#include "ports/zephyr-lk/os/irq.h"
#include "ports/zephyr-lk/os/uart.h"
#include "supervisor/shared/interpreter_hooks.h"
#include "supervisor/shared/interrupt_char.h"
#include "tests/unit/engine/engine_support.h"

namespace {

using clock_type = std::chrono::steady_clock;

class UartPty : public engine_test::EngineTest {
protected:
    void SetUp() override {
        engine_test::EngineTest::SetUp();
        irq_controller_start();
        ASSERT_TRUE(uart_board_open());
        dev = device_get_binding("uart_1");
        ASSERT_TRUE(device_is_ready(dev));
        host = open(uart_pty_name(dev), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(host, 0);
        struct termios attrs;
        tcgetattr(host, &attrs);
        cfmakeraw(&attrs);
        tcsetattr(host, TCSANOW, &attrs);
        drain_host();
    }
    void TearDown() override {
        common_hal_busio_uart_release(&uart);
        supervisor_interpreter_clear_pending_exception();
        qk_hal_set_interrupt_char(-1);
        if (host >= 0) {
            close(host);
        }
        engine_test::EngineTest::TearDown();
    }

    void send(const std::string &bytes) {
        ASSERT_EQ(write(host, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Waits until the queue holds `n` bytes (or a second passes).
    void wait_queued(uint32_t n) {
        auto end = clock_type::now() + std::chrono::seconds(5);
        while (common_hal_busio_uart_rx_characters_available(&uart) < n && clock_type::now() < end) {
            usleep(1000);
        }
        usleep(20000);  // and a little more, for anything beyond n that would arrive
    }
    std::string read(size_t n, int *err) {
        std::string out(n, '\0');
        *err = 0;
        size_t got = common_hal_busio_uart_read(&uart, reinterpret_cast<uint8_t *>(out.data()), n, err);
        out.resize(got);
        return out;
    }
    std::string host_read(size_t n) {
        std::string out;
        auto end = clock_type::now() + std::chrono::seconds(5);
        while (out.size() < n && clock_type::now() < end) {
            char buf[256];
            struct pollfd p = {host, POLLIN, 0};
            poll(&p, 1, 50);
            ssize_t got = ::read(host, buf, sizeof(buf));
            if (got > 0) {
                out.append(buf, size_t(got));
            }
        }
        return out;
    }
    void drain_host() {
        char buf[256];
        while (::read(host, buf, sizeof(buf)) > 0) {
        }
    }

    const device *dev = nullptr;
    int host = -1;
    busio_uart_obj_t uart = {};
    uint8_t storage[64] = {};
};

TEST_F(UartPty, AFullQueueLosesOnlyTheOverflow) {
    common_hal_busio_uart_construct_from_device(&uart, dev, 4, storage, false);
    send("abcdef");
    wait_queued(4);
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&uart), 4u);
    int err;
    EXPECT_EQ(read(10, &err), "abcd") << "the fifth and sixth bytes were dropped";
    send("gh");
    wait_queued(2);
    EXPECT_EQ(read(2, &err), "gh") << "reception goes on after an overflow";
}

TEST_F(UartPty, ReadsStopAtTheFirstTimeOutWithWhatArrived) {
    common_hal_busio_uart_construct_from_device(&uart, dev, 64, storage, false);
    struct {
        const char *sent;
        qk_float_t timeout;
        size_t asked;
        const char *got;
        int err;
    } cases[] = {
        {"", 0, 10, "", EAGAIN},
        {"xyz", 0, 10, "xyz", 0},
        {"line\n", 0.05f, 10, "line\n", 0},
        {"", 0.05f, 1, "", EAGAIN},
        {"abcdef", 0.05f, 4, "abcd", 0},
        {"", 0.05f, 10, "ef", 0},
    };
    for (auto &c : cases) {
        common_hal_busio_uart_set_timeout(&uart, c.timeout);
        send(c.sent);
        wait_queued(uint32_t(strlen(c.sent)));
        int err;
        auto start = clock_type::now();
        EXPECT_EQ(read(c.asked, &err), c.got) << c.sent;
        EXPECT_EQ(err, c.err) << c.sent;
        auto waited = clock_type::now() - start;
        if (strlen(c.got) < c.asked) {
            EXPECT_GE(waited, std::chrono::milliseconds(int(c.timeout * 1000))) << c.sent;
        }
        EXPECT_LT(waited, std::chrono::seconds(2)) << c.sent;
    }
    int err;
    EXPECT_EQ(read(0, &err), "") << "a zero-length read returns at once";
}

TEST_F(UartPty, TimeOutsAreWholeKernelTicks) {
    const std::pair<qk_float_t, k_ticks_t> cases[] = {
        {1, 100}, {0, 0}, {0.001f, 1}, {0.015f, 2}, {100, 10000}, {-1, -1}, {-0.5f, -1},
    };
    common_hal_busio_uart_construct_from_device(&uart, dev, 64, storage, false);
    for (auto [seconds, ticks] : cases) {
        EXPECT_EQ(busio_uart_timeout_to_ticks(seconds), ticks) << seconds;
        common_hal_busio_uart_set_timeout(&uart, seconds);
        EXPECT_FLOAT_EQ(common_hal_busio_uart_get_timeout(&uart), ticks < 0 ? -1.0f : float(ticks) / 100) << seconds;
    }
}

TEST_F(UartPty, WritesReachTheHostInOrder) {
    common_hal_busio_uart_construct_from_device(&uart, dev, 64, storage, false);
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
    }
    int err = 0;
    EXPECT_EQ(common_hal_busio_uart_write(&uart, reinterpret_cast<const uint8_t *>(text.data()), text.size(), &err),
              text.size());
    EXPECT_EQ(host_read(text.size()), text);
}

TEST_F(UartPty, TheInterruptCharacterClearsTheQueueWhenWatched) {
    qk_hal_set_interrupt_char(3);
    for (bool watched : {false, true}) {
        common_hal_busio_uart_release(&uart);
        supervisor_interpreter_clear_pending_exception();
        common_hal_busio_uart_construct_from_device(&uart, dev, 64, storage, watched);
        common_hal_busio_uart_set_timeout(&uart, 0);
        send("ab\x03" "cd");
        wait_queued(watched ? 2 : 5);
        int err;
        EXPECT_EQ(read(10, &err), watched ? "cd" : "ab\x03" "cd") << watched;
        EXPECT_EQ(supervisor_interpreter_has_pending_exception(), watched);
    }
    // With the interrupt pending, a read waiting for ever gives up at once.
    common_hal_busio_uart_set_timeout(&uart, -1);
    int err;
    EXPECT_EQ(read(1, &err), "");
}

TEST_F(UartPty, ConstructionChecksItsSettingsAndTheBroker) {
    const uint16_t NO = BUSIO_UART_NO_PIN;
    struct {
        uint16_t tx, rx;
        uint32_t baudrate;
        int result;
    } cases[] = {
        {NO, NO, 9600, -22},
        {1, 2, 0, -22},
        {1, 2, UART_BAUDRATE_MAX + 1, -22},
        {1, NO, 9600, 0},
        {NO, 2, 115200, 0},
    };
    for (auto &c : cases) {
        busio_uart_obj_t u = {};
        EXPECT_EQ(common_hal_busio_uart_construct(&u, c.tx, c.rx, NO, NO, c.baudrate, 8, BUSIO_UART_PARITY_NONE, 1, 1,
                                                  64, storage, false),
                  c.result)
            << c.baudrate;
        if (c.result == 0) {
            EXPECT_TRUE(u.dynamic);
            EXPECT_EQ(common_hal_busio_uart_get_baudrate(&u), c.baudrate);
            busio_uart_obj_t second = {};
            uint8_t other[8];
            EXPECT_EQ(common_hal_busio_uart_construct(&second, 3, 4, NO, NO, 9600, 8, BUSIO_UART_PARITY_NONE, 1, 1, 8,
                                                      other, false),
                      -19)
                << "the board's one UART is taken";
            EXPECT_EQ(common_hal_busio_uart_set_baudrate(&u, 0), -22);
            EXPECT_EQ(common_hal_busio_uart_get_baudrate(&u), c.baudrate) << "a refused rate changes nothing";
            common_hal_busio_uart_deinit(&u);
            EXPECT_TRUE(common_hal_busio_uart_deinited(&u));
        } else {
            EXPECT_TRUE(u.uart_device == nullptr);
        }
    }
}

TEST_F(UartPty, ClosingTheHostEndNeverBlocksTheBoard) {
    common_hal_busio_uart_construct_from_device(&uart, dev, 64, storage, false);
    close(host);
    host = -1;
    std::string big(256 * 1024, 'x');
    int err = 0;
    auto start = clock_type::now();
    EXPECT_EQ(common_hal_busio_uart_write(&uart, reinterpret_cast<const uint8_t *>(big.data()), big.size(), &err),
              big.size());
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(10));
    common_hal_busio_uart_set_timeout(&uart, 0.02f);
    EXPECT_EQ(read(4, &err), "");
    EXPECT_EQ(err, EAGAIN);
}

}  // namespace
