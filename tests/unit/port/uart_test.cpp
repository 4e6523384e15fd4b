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
#include "py/qkstate.h"
#include "py/runtime.h"
#include "shared-bindings/busio/UART.h"
#include "supervisor/shared/interpreter_hooks.h"
#include "supervisor/shared/interrupt_char.h"
#include "tests/unit/engine/engine_support.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Fixture that starts the interrupt controller, opens the board's UARTs, and binds "uart_1". The
// test then holds the host end of that device's pseudo-terminal, in raw mode, and drains whatever
// an earlier test left there. uart and storage are the object and the receive-queue memory that
// each test constructs.
class UartPty : public engine_test::EngineTest {
  protected:
    void SetUp() override {
        engine_test::EngineTest::SetUp();
        irq_controller_start();
        ASSERT_TRUE(uart_board_open());
        dev = device_get_binding("uart_1");
        ASSERT_TRUE(device_is_ready(dev));
        // O_NOCTTY keeps the pty from becoming the test process's controlling terminal. O_NONBLOCK
        // lets drain_host and host_read get an immediate result when nothing is waiting.
        host = open(uart_pty_name(dev), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(host, 0);
        struct termios attrs;
        tcgetattr(host, &attrs);
        // Raw mode turns off echo, line editing, newline translation and signal characters, so a
        // 0x03 byte sent by a test passes through as plain data.
        cfmakeraw(&attrs);
        tcsetattr(host, TCSANOW, &attrs);
        drain_host();
    }
    void TearDown() override {
        // The UART is released before the pending exception is cleared and the interrupt character
        // is switched off. host is closed only if the test has not already closed it and set it to
        // -1.
        common_hal_busio_uart_release(&uart);
        supervisor_interpreter_clear_pending_exception();
        qk_hal_set_interrupt_char(-1);
        if (host >= 0) {
            close(host);
        }
        engine_test::EngineTest::TearDown();
    }

    void send(const std::string &bytes) { ASSERT_EQ(write(host, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Waits until the queue of `u` (the test's own object by default) holds `n` bytes, for at
    // most five seconds.
    void wait_queued(uint32_t n, busio_uart_obj_t *u = nullptr) {
        u = u ? u : &uart;
        auto end = clock_type::now() + std::chrono::seconds(5);
        while (common_hal_busio_uart_rx_characters_available(u) < n && clock_type::now() < end) {
            usleep(1000);
        }
        usleep(20000); // and a little more, for anything beyond n that would arrive
    }
    // err is zeroed before the call, and the result is trimmed to the number of bytes the layer
    // says it copied.
    std::string read(size_t n, int *err) {
        std::string out(n, '\0');
        *err = 0;
        size_t got = common_hal_busio_uart_read(&uart, reinterpret_cast<uint8_t *>(out.data()), n, err);
        out.resize(got);
        return out;
    }
    // Polls the host end 50 ms at a time until n bytes arrive or five seconds pass, then returns
    // what came. A loss therefore shows up as a short string rather than a hang.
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
    // Reads until the non-blocking read returns nothing, which happens when the pty is empty.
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

// The queue is given 4 bytes of the 64-byte storage, so of "abcdef" only the first four are kept.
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
    // The cases run in order on one object: the "abcdef" case leaves "ef" queued, and the next
    // case reads it without sending anything. A read that returns less than it asked for must have
    // waited at least its time-out. err is EAGAIN only when nothing came at all.
    struct {
        const char *sent;
        qk_float_t timeout;
        size_t asked;
        const char *got;
        int err;
    } cases[] = {
        {"", 0, 10, "", EAGAIN},    {"xyz", 0, 10, "xyz", 0},        {"line\n", 0.05f, 10, "line\n", 0},
        {"", 0.05f, 1, "", EAGAIN}, {"abcdef", 0.05f, 4, "abcd", 0}, {"", 0.05f, 10, "ef", 0},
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
    // A zero-length read is made with the 0.05 s time-out still set from the last case.
    EXPECT_EQ(read(0, &err), "") << "a zero-length read returns at once";
}

TEST_F(UartPty, TimeOutsAreWholeKernelTicks) {
    // Seconds become kernel ticks at 100 per second (1 s → 100), rounded up: 0.001 → 1 and 0.015 →
    // 2 (1.5 rounded up). Any negative value becomes -1, and the getter then reports -1.0;
    // otherwise it reports ticks divided by 100.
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

// 200 numbered lines, over 2 KB, must all reach the host end unchanged and in order, and write
// must report the full length.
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

// The loop rebuilds the same object, so it is released and any pending exception is cleared first.
// Unwatched, 0x03 is queued as data (five bytes). Watched, it discards "ab" and itself, leaving
// "cd", and leaves an exception pending.
TEST_F(UartPty, TheInterruptCharacterClearsTheQueueWhenWatched) {
    qk_hal_set_interrupt_char(3);
    for (bool watched : {false, true}) {
        common_hal_busio_uart_release(&uart);
        supervisor_interpreter_clear_pending_exception();
        common_hal_busio_uart_construct_from_device(&uart, dev, 64, storage, watched);
        common_hal_busio_uart_set_timeout(&uart, 0);
        send("ab\x03"
             "cd");
        wait_queued(watched ? 2 : 5);
        int err;
        EXPECT_EQ(read(10, &err),
                  watched ? "cd"
                          : "ab\x03"
                            "cd")
            << watched;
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
        {NO, NO, 9600, -22}, {1, 2, 0, -22}, {1, 2, UART_BAUDRATE_MAX + 1, -22}, {1, NO, 9600, 0}, {NO, 2, 115200, 0},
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
            // While u holds the board's one UART, a second construction gets -19.
            EXPECT_EQ(common_hal_busio_uart_construct(&second, 3, 4, NO, NO, 9600, 8, BUSIO_UART_PARITY_NONE, 1, 1, 8,
                                                      other, false),
                      -19)
                << "the board's one UART is taken";
            EXPECT_EQ(common_hal_busio_uart_set_baudrate(&u, 0), -22);
            EXPECT_EQ(common_hal_busio_uart_get_baudrate(&u), c.baudrate) << "a refused rate changes nothing";
            common_hal_busio_uart_deinit(&u);
            EXPECT_TRUE(common_hal_busio_uart_deinited(&u));
        } else {
            // A refused construction leaves uart_device null.
            EXPECT_TRUE(u.uart_device == nullptr);
        }
    }
}

// With nobody on the host end, a 256 KiB write must still report every byte within 10 s. A hundred
// further 1 KiB writes must finish within 5 s, and a read with a 0.02 s time-out returns nothing
// with EAGAIN.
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
    // Nobody reads: later writes are dropped at once instead of each waiting for a reader.
    start = clock_type::now();
    for (int i = 0; i < 100; ++i) {
        common_hal_busio_uart_write(&uart, reinterpret_cast<const uint8_t *>(big.data()), 1024, &err);
    }
    EXPECT_LT(clock_type::now() - start, std::chrono::seconds(5));
    common_hal_busio_uart_set_timeout(&uart, 0.02f);
    EXPECT_EQ(read(4, &err), "");
    EXPECT_EQ(err, EAGAIN);
}

// Stores value under name in the main module's dictionary, so scripts run through engine_test::run
// can use it.
void set_global(const char *name, qk_obj_t value) {
    qk_obj_dict_store(QK_OBJ_FROM_PTR(&QK_STATE_VM(dict_main)), QK_OBJ_NEW_QSTR(qstr_from_str(name)), value);
}

// Exposes the UART type and the board's UART object to scripts as UART and u. board points at the
// same object, so wait_queued can watch its queue. TearDown calls busio_uart_reset before the base
// teardown releases the fixture's own object.
class UartBinding : public UartPty {
  protected:
    void SetUp() override {
        UartPty::SetUp();
        set_global("UART", QK_OBJ_FROM_PTR(&busio_uart_type));
        set_global("u", busio_uart_board_uart());
        board = (busio_uart_obj_t *)QK_OBJ_TO_PTR(busio_uart_board_uart());
    }
    void TearDown() override {
        busio_uart_reset();
        UartPty::TearDown();
    }
    // Runs the source; on failure returns "Type: message".
    std::string run(const std::string &src) {
        auto r = engine_test::run(src);
        // A failure becomes one string, so each case compares a single value.
        return r.ok ? "ok" : r.type + ": " + r.message;
    }
    busio_uart_obj_t *board = nullptr;
};

TEST_F(UartBinding, BadArgumentsGiveTheirErrors) {
    // The bits=7, ODD, stop=2, timeout=0 case has valid settings and still fails only on the
    // missing pins. Assigning baudrate, timeout or in_waiting on u goes through the same checks as
    // construction, and in_waiting is read-only.
    const std::pair<const char *, const char *> cases[] = {
        {"UART()", "ValueError: tx and rx cannot both be None"},
        {"UART(bits=4)", "ValueError: bits must be 5-9"},
        {"UART(bits=10)", "ValueError: bits must be 5-9"},
        {"UART(receiver_buffer_size=0)", "ValueError: receiver_buffer_size must be 1-65535"},
        {"UART(receiver_buffer_size=65536)", "ValueError: receiver_buffer_size must be 1-65535"},
        {"UART(stop=0)", "ValueError: stop must be 1-2"},
        {"UART(stop=3)", "ValueError: stop must be 1-2"},
        {"UART(timeout=-1)", "ValueError: timeout must be 0-100"},
        {"UART(timeout=100.5)", "ValueError: timeout must be 0-100"},
        {"UART(timeout='1')", "TypeError: timeout must be of type float, not str"},
        {"UART(parity=1)", "TypeError: parity must be of type Parity, not int"},
        {"UART(parity='EVEN')", "TypeError: parity must be of type Parity, not str"},
        {"UART(baudrate=0)", "ValueError: baudrate out of range"},
        {"UART(baudrate=-9600)", "ValueError: baudrate out of range"},
        {"UART(baudrate=4000001)", "ValueError: baudrate out of range"},
        {"UART(tx=1)", "TypeError: tx must be of type Pin, not int"},
        {"UART(bits=7, parity=UART.Parity.ODD, stop=2, timeout=0)", "ValueError: tx and rx cannot both be None"},
        {"u.baudrate = 0", "ValueError: baudrate out of range"},
        {"u.timeout = 101", "ValueError: timeout must be 0-100"},
        {"u.in_waiting = 3", "AttributeError: can't set attribute 'in_waiting'"},
    };
    for (auto [src, error] : cases) {
        EXPECT_EQ(run(src), error) << src;
    }
    EXPECT_EQ(run("p = repr(UART.Parity.EVEN), UART.Parity.ODD is UART.Parity.ODD"), "ok");
    EXPECT_EQ(engine_test::global_str("p"), "('busio.UART.Parity.EVEN', True)");
}

TEST_F(UartBinding, StreamMethodsOverTheBoardUart) {
    // Nothing is sent before this run, so read and readline both return None after the 0.05 s
    // time-out. The timeout and the 57600 baudrate set here stay on u for the later runs.
    ASSERT_EQ(run("u.timeout = 0.05\n"
                  "a = u.read(4)\n"
                  "b = u.readline()\n"
                  "t = u.timeout, u.baudrate\n"
                  "u.baudrate = 57600\n"
                  "t2 = u.baudrate\n"
                  "n = u.write(b'hello\\n')\n"),
              "ok");
    EXPECT_EQ(engine_test::global_str("a"), "None") << "nothing arrived in time";
    EXPECT_EQ(engine_test::global_str("b"), "None");
    EXPECT_EQ(engine_test::global_str("t"), "(0.05, 115200)");
    EXPECT_EQ(engine_test::global_str("t2"), "57600");
    EXPECT_EQ(engine_test::global_str("n"), "6");
    EXPECT_EQ(host_read(6), "hello\n");

    // "first\n" (6) + "second\n" (7) + "partial" (7) makes the 20 bytes waited for. readline takes
    // 6, readinto takes "sec", and read(100) returns the remaining 11 after the time-out. readinto
    // on the empty queue gives None.
    send("first\nsecond\npartial");
    wait_queued(20, board);
    ASSERT_EQ(run("w = u.in_waiting\n"
                  "l1 = u.readline()\n"
                  "buf = bytearray(3)\n"
                  "k = u.readinto(buf)\n"
                  "rest = u.read(100)\n"
                  "empty = u.readinto(buf)\n"),
              "ok");
    EXPECT_EQ(engine_test::global_str("w"), "20");
    EXPECT_EQ(engine_test::global_str("l1"), "b'first\\n'");
    EXPECT_EQ(engine_test::global_str("k"), "3");
    EXPECT_EQ(engine_test::global_str("buf"), "bytearray(b'sec')");
    EXPECT_EQ(engine_test::global_str("rest"), "b'ond\\npartial'") << "what arrived before the time-out";
    EXPECT_EQ(engine_test::global_str("empty"), "None");

    send("xyz");
    wait_queued(3, board);
    // reset_input_buffer drops "xyz", so in_waiting is 0 and readline times out with None. After
    // deinit, read raises ValueError.
    ASSERT_EQ(run("u.reset_input_buffer()\n"
                  "w = u.in_waiting\n"
                  "line = u.readline()\n"
                  "u.deinit()\n"
                  "try:\n"
                  "    u.read(1)\n"
                  "except ValueError as e:\n"
                  "    err = str(e)\n"),
              "ok");
    EXPECT_EQ(engine_test::global_str("w"), "0");
    EXPECT_EQ(engine_test::global_str("line"), "None");
    EXPECT_EQ(engine_test::global_str("err"),
              "Object has been deinitialized and can no longer be used. Create a new object.");
}

// busio_uart_board_uart returns the same object on every call. After release it is still that
// object and receives again, queuing the single byte sent.
TEST_F(UartBinding, TheBoardUartIsOneObjectRebuiltAfterDeinit) {
    qk_obj_t first = busio_uart_board_uart();
    EXPECT_EQ(busio_uart_board_uart(), first);
    common_hal_busio_uart_release((busio_uart_obj_t *)QK_OBJ_TO_PTR(first));
    EXPECT_EQ(busio_uart_board_uart(), first) << "the same static object, receiving again";
    send("q");
    wait_queued(1, board);
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available((busio_uart_obj_t *)QK_OBJ_TO_PTR(first)), 1u);
}

} // namespace
