// The console fan-out and the status bar, observed through stand-in sinks: a WebSocket client, a
// display terminal with a status line, and display-stream keys that a test attaches.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "py/objstr.h"
#include "py/qkstate.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/StatusBar.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/console_sinks.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "tests/unit/engine/engine_support.h"

namespace {

// Every fake starts detached, so other tests in this binary see the board's own defaults.
struct fake_sinks {
    // Whether websocket_write keeps text; websocket_connected reports this flag.
    bool websocket_attached = false;
    std::string websocket_out;
    // Bytes queued for websocket_read_char, front first.
    std::deque<char> websocket_in;
    bool websocket_answers_ff = false; // claims a byte but has none, as the channel may
    // Bytes queued for display_stream_read_char.
    std::deque<char> keys;
    bool terminal_started = false;
    // Whether supervisor_terminal_status_cursor reports a status line at all.
    bool terminal_has_status = false;
    uint32_t terminal_limit = UINT32_MAX; // how many bytes a write accepts
    std::string terminal_out;
    // Status line width in columns, as the status cursor query reports it.
    uint16_t status_width = 16;
    // Status cursor column; supervisor_terminal_write moves it forward by each byte it accepts.
    uint16_t status_x = 0;
    // False reports the cursor as outside the status row.
    bool status_row_inside = true;
    int status_clears = 0;
    // Each status cursor move is logged as "x,y;".
    std::string moves;
};
fake_sinks fake;

} // namespace

// Defined outside the anonymous namespace, so these functions have external linkage and stand in
// for the console and terminal functions of the same names, acting on fake.
bool websocket_connected(void) {
    return fake.websocket_attached;
}
uint32_t websocket_available(void) {
    // With websocket_answers_ff set, this claims 1 byte even when the queue is empty, and the read
    // that follows returns 0xFF.
    return fake.websocket_answers_ff ? 1 : uint32_t(fake.websocket_in.size());
}
char websocket_read_char(void) {
    if (fake.websocket_in.empty()) {
        // An empty queue answers 0xFF.
        return char(0xFF);
    }
    char c = fake.websocket_in.front();
    fake.websocket_in.pop_front();
    return c;
}
void websocket_write(const char *text, uint32_t length) {
    if (fake.websocket_attached) {
        fake.websocket_out.append(text, length);
    }
}
uint32_t display_stream_available(void) {
    return uint32_t(fake.keys.size());
}
char display_stream_read_char(void) {
    // No check for an empty queue: only call this after display_stream_available reports keys.
    char c = fake.keys.front();
    fake.keys.pop_front();
    return c;
}
bool supervisor_terminal_started(void) {
    return fake.terminal_started;
}
uint32_t supervisor_terminal_write(const char *text, uint32_t length) {
    // Accepts at most terminal_limit bytes and returns the number taken; with a limit of 3,
    // "hello" stores "hel" and returns 3.
    uint32_t n = length < fake.terminal_limit ? length : fake.terminal_limit;
    fake.terminal_out.append(text, n);
    // The terminal's status cursor advances over what a title sequence prints.
    fake.status_x = uint16_t(fake.status_x + n);
    return n;
}
bool supervisor_terminal_status_cursor(uint16_t *width, uint16_t *x, bool *row_inside) {
    // No status line: the outputs are not written.
    if (!fake.terminal_has_status) {
        return false;
    }
    *width = fake.status_width;
    *x = fake.status_x;
    *row_inside = fake.status_row_inside;
    return true;
}
void supervisor_terminal_status_move_cursor(uint16_t x, uint16_t y) {
    fake.moves += std::to_string(x) + "," + std::to_string(y) + ";";
}
void supervisor_terminal_status_clear(void) {
    fake.status_clears++;
}
// Provides the "code.py" text that sits between the icon bytes and the version in TITLE.
void supervisor_execution_status(void) {
    serial_write("code.py");
}

namespace {

// Expected title from one update: the OSC 0 opener, 4 icon bytes, " code.py ", the 14-character
// version and the 2-byte terminator, 33 bytes in all.
const std::string TITLE = std::string("\x1b]0;\xF0\x9F\x90\x8D code.py 11.0.0-alpha.3\x1b\\");

class Console : public ::testing::Test {
  protected:
    // Starts each test with detached fakes, a fresh status bar and an empty background queue.
    void SetUp() override {
        fake = fake_sinks();
        supervisor_status_bar_init();
        background_callback_run_all(); // nothing left over from another test
    }
    void TearDown() override {
        // Puts the bar back to resumed, with both sides on, and drains the draws this queues;
        // output is re-enabled and the fakes cleared so none of it reaches the next test.
        supervisor_status_bar_resume();
        supervisor_status_bar_set_console(true);
        supervisor_status_bar_set_display(true);
        background_callback_run_all();
        serial_console_write_disable(false);
        serial_display_write_disable(false);
        fake = fake_sinks();
    }
};

// Each case writes "hello" to a WebSocket and a 3-byte-limited terminal with one or both sides
// disabled.
TEST_F(Console, OutputReachesEverySinkNotDisabled) {
    struct {
        bool console_off, display_off;
        const char *websocket, *terminal;
        uint32_t returned;
    } cases[] = {
        {false, false, "hello", "hel", 3},
        {true, false, "", "hel", 3},
        {false, true, "hello", "", 5},
        {true, true, "", "", 5},
    };
    for (auto &c : cases) {
        fake = fake_sinks();
        fake.websocket_attached = true;
        fake.terminal_started = true;
        fake.terminal_limit = 3;
        serial_console_write_disable(c.console_off);
        serial_display_write_disable(c.display_off);
        // The result is the terminal's accepted count (3) while the display side is on, and the
        // full length (5) when it is off.
        EXPECT_EQ(serial_write_substring("hello", 5), c.returned) << c.console_off << c.display_off;
        EXPECT_EQ(fake.websocket_out, c.websocket);
        EXPECT_EQ(fake.terminal_out, c.terminal);
        // A zero-length write returns 0.
        EXPECT_EQ(serial_write_substring("hello", 0), 0u) << "no bytes";
    }
    serial_console_write_disable(false);
    serial_display_write_disable(false);
}

// Each call returns the flag's previous value, so a caller can put it back afterwards.
TEST_F(Console, DisableFlagsReturnTheirPreviousValue) {
    EXPECT_FALSE(serial_console_write_disable(true));
    EXPECT_TRUE(serial_console_write_disable(true));
    EXPECT_TRUE(serial_console_write_disable(false));
    EXPECT_FALSE(serial_display_write_disable(true));
    EXPECT_TRUE(serial_display_write_disable(false));
    EXPECT_FALSE(serial_display_write_disable(false));
}

TEST_F(Console, InputComesFromTheWebSocketFirstThenTheDisplayStream) {
    fake.websocket_attached = true;
    fake.websocket_in = {'w', 'x'};
    fake.keys = {'k'};
    // The count is the sum of both sources: 2 WebSocket bytes plus 1 key.
    EXPECT_EQ(serial_bytes_available(), 3u);
    std::string got;
    while (serial_bytes_available() > 0) {
        // Reads take the WebSocket bytes before the display stream, giving "wxk".
        got += serial_read();
    }
    EXPECT_EQ(got, "wxk");
    // With no byte anywhere, serial_read returns 0xFF.
    EXPECT_EQ(serial_read(), char(0xFF)) << "nothing left anywhere";

    // A channel that claims a byte but answers 0xFF does not hide the next source.
    fake.websocket_answers_ff = true;
    fake.keys = {'q'};
    EXPECT_EQ(serial_read(), 'q');
}

TEST_F(Console, TheUartAlwaysCountsAsConnected) {
    EXPECT_TRUE(serial_connected());
}

TEST_F(Console, EachSideOfTheBarIsWrittenWithTheOtherSinkDisabled) {
    fake.websocket_attached = true;
    fake.terminal_started = true;
    fake.terminal_has_status = true;
    fake.status_width = 80;
    supervisor_status_bar_update();
    EXPECT_EQ(fake.websocket_out, TITLE) << "one complete title on the serial side";
    EXPECT_EQ(fake.terminal_out, TITLE) << "the terminal routes the title to its status line";
    EXPECT_TRUE(supervisor_status_bar_get_updated());
}

// fit_version(width, x, row_inside, 14) returns how many version characters fit after column x,
// and whether to add ".." or move the cursor back.
TEST_F(Console, TheVersionIsFittedToTheStatusLine) {
    struct {
        uint16_t width, x;
        bool row_inside;
        uint32_t chars;
        bool move, ellipsis;
    } cases[] = {
        {16, 4, true, 10, false, true},                                  // first ten characters and ".."
        {16, 2, true, 14, false, false},                                 // exactly room for the whole version
        {40, 4, true, 14, false, false}, {16, 14, true, 0, false, true}, // two columns: only ".."
        {16, 15, true, 0, true, true},                                   // one column: the cursor moves back
        {16, 20, true, 0, true, true},                                   // past the end
        {16, 4, false, 0, true, true},                                   // the cursor left the status line
    };
    for (auto &c : cases) {
        bool move = false, ellipsis = false;
        EXPECT_EQ(supervisor_status_bar_fit_version(c.width, c.x, c.row_inside, 14, &move, &ellipsis), c.chars)
            << c.width << " " << c.x;
        EXPECT_EQ(move, c.move) << c.width << " " << c.x;
        EXPECT_EQ(ellipsis, c.ellipsis) << c.width << " " << c.x;
    }

    // On the terminal: 16 columns, the title leaving the cursor at column 4.
    fake.terminal_started = true;
    fake.terminal_has_status = true;
    fake.status_width = 16;
    // The fake cursor advances with every byte written, so it starts 17 bytes before column 4 (33
    // - 14 - 2); 4 - 17 wraps as uint16_t to 65523, and writing the 17-byte prefix brings it back
    // to 4.
    fake.status_x = uint16_t(4 - (TITLE.size() - 14 - 2)); // the title minus version and terminator
    supervisor_status_bar_update();
    // The 17-byte prefix, then the 10 characters "11.0.0-alp", "..", and the terminator, with no
    // cursor moves.
    std::string expected = TITLE.substr(0, TITLE.size() - 16) + "11.0.0-alp.." + "\x1b\\";
    EXPECT_EQ(fake.terminal_out, expected);
    EXPECT_EQ(fake.moves, "");
}

TEST_F(Console, AnUpdateWhileSuspendedIsDrawnAtResume) {
    fake.websocket_attached = true;
    supervisor_status_bar_suspend();
    // While suspended, the update is held back, and so is clear.
    supervisor_status_bar_update();
    background_callback_run_all();
    EXPECT_EQ(fake.websocket_out, "") << "nothing while suspended";
    supervisor_status_bar_clear();
    EXPECT_EQ(fake.websocket_out, "") << "not even an empty title";
    // resume queues the held drawing on the background queue; the drain below then writes it.
    supervisor_status_bar_resume();
    EXPECT_EQ(fake.websocket_out, "") << "drawn from the background queue, not at once";
    background_callback_run_all();
    EXPECT_EQ(fake.websocket_out, TITLE);

    // A request that is not forced draws nothing while nothing changed.
    fake.websocket_out.clear();
    // A request that is not forced, with nothing changed since the last drawing, writes nothing.
    supervisor_status_bar_request_update(false);
    background_callback_run_all();
    EXPECT_EQ(fake.websocket_out, "");
    // Two forced requests before a drain give a single drawing.
    supervisor_status_bar_request_update(true);
    supervisor_status_bar_request_update(true);
    background_callback_run_all();
    EXPECT_EQ(fake.websocket_out, TITLE) << "two requests, one drawing";
}

TEST_F(Console, TurningTheConsoleSideOffSendsOneEmptyTitle) {
    fake.websocket_attached = true;
    fake.terminal_started = true;
    supervisor_status_bar_update();
    fake.websocket_out.clear();
    fake.terminal_out.clear();
    // Switching the console side off twice gives one empty title in total, "\x1b]0;\x1b\\", on the
    // WebSocket side only.
    supervisor_status_bar_set_console(false);
    supervisor_status_bar_set_console(false);
    supervisor_status_bar_update();
    EXPECT_EQ(fake.websocket_out, "\x1b]0;\x1b\\");
    EXPECT_EQ(fake.terminal_out, "") << "the display keeps its status line";
    // Switching the display side off clears the terminal status line once; setting the same value
    // again does not clear it again.
    supervisor_status_bar_set_display(false);
    EXPECT_EQ(fake.status_clears, 1);
    supervisor_status_bar_set_display(false);
    EXPECT_EQ(fake.status_clears, 1) << "the same value does nothing";
}

// Runs Python through the engine test support, so it does not get Console's SetUp and TearDown.
class StatusBarObject : public engine_test::EngineTest {};

TEST_F(StatusBarObject, PropertiesFromPython) {
    fake = fake_sinks();
    fake.websocket_attached = true;
    // Binds the status bar object to the global name sb in the main module dict.
    qk_obj_dict_store(QK_OBJ_FROM_PTR(&QK_STATE_VM(dict_main)), QK_OBJ_NEW_QSTR(qstr_from_str("sb")),
                      QK_OBJ_FROM_PTR(&supervisor_status_bar_obj));
    auto r = engine_test::run("a = (sb.console, sb.display)\n"
                              "sb.console = False\n"
                              "b = sb.console\n"
                              "sb.console = True\n"
                              "c = (sb.console, sb.updated)\n"
                              "try:\n"
                              "    sb.updated = False\n"
                              "except AttributeError:\n"
                              "    d = 'read-only'\n");
    // On failure, prints the Python exception type and message.
    ASSERT_TRUE(r.ok) << r.type << ": " << r.message;
    EXPECT_EQ(engine_test::global_str("a"), "(True, True)");
    EXPECT_EQ(engine_test::global_str("b"), "False");
    EXPECT_EQ(engine_test::global_str("c"), "(True, True)");
    EXPECT_EQ(engine_test::global_str("d"), "read-only");
    // Setting console back to True drew the full title on the WebSocket.
    EXPECT_NE(fake.websocket_out.find(TITLE), std::string::npos) << "turning it on drew the bar";
    // Resets the fakes here, since this fixture has no TearDown that does it.
    fake = fake_sinks();
}

} // namespace
