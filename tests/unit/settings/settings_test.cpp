// The settings-file reader: one table of files, keys and expected results for every getter,
// plus the error reports and the fresh read on every lookup.
#include "supervisor/shared/settings.h"

#include <gtest/gtest.h>

#include "py/nlr.h"
#include "py/objstr.h"
#include "tests/unit/gc/heap_fixture.h"

#include <cmath>
#include <string>

namespace {

// The settings file: a string, or none at all.
struct FakeFile {
    // text is served byte by byte from pos. exists = false makes the opener fail. opens and closes
    // count every open and close so a test can check that each lookup balances them.
    std::string text;
    bool exists = true;
    size_t pos = 0;
    int opens = 0, closes = 0;
};
// These are globals because the printer is passed as a captureless lambda and the opener as a
// plain function, so neither can reach test state any other way.
FakeFile file;
std::string printed;

// Installs the fake as the reader: pos is rewound on every open, so each lookup starts again from
// the first byte. When the file is missing it returns false and installs nothing.
bool open_fake(settings_reader_t *r) {
    if (!file.exists) {
        return false;
    }
    file.pos = 0;
    file.opens++;
    r->data = &file;
    r->readbyte = [](void *d) -> int {
        auto *f = static_cast<FakeFile *>(d);
        // The cast to uint8_t returns bytes above 0x7F as 128..255, so they cannot be mistaken for
        // the -1 that ends the file.
        return f->pos < f->text.size() ? (uint8_t)f->text[f->pos++] : -1;
    };
    r->close = [](void *d) { static_cast<FakeFile *>(d)->closes++; };
    return true;
}

class Settings : public ::testing::Test {
  protected:
    // Each test gets an empty file, an empty print log, and the fake opener and printer.
    void SetUp() override {
        file = FakeFile();
        printed.clear();
        settings_set_opener(open_fake);
        settings_set_printer([](const char *t, size_t n) { printed.append(t, n); });
    }
    void TearDown() override {
        // Putting both back to null leaves later tests with no opener, which is the no-drive case
        // tested below.
        settings_set_opener(nullptr);
        settings_set_printer(nullptr);
    }
};

enum Kind { RAW, STR, INT, BOOL, FLOAT };

// One table row: the file contents, the key to look up, which getter to call, the expected error,
// and the expected value. That value is in text or number depending on kind.
struct Case {
    const char *file;
    const char *key;
    Kind kind;
    settings_err_t err;
    const char *text = ""; // RAW and STR: expected bytes
    double number = 0;     // INT, BOOL (0/1), FLOAT
    bool quoted = false;   // RAW
};

// Used with SCOPED_TRACE so a failing check names the row that caused it.
std::string show(const Case &c) {
    return std::string("file \"") + c.file + "\" key " + c.key;
}

// The rows show these rules. The first definition wins. A key must match in full and in case.
// Lines after the first [table] header, even an indented one, are not searched. A line without "="
// is skipped. Strings must be quoted and end on their line. Integers must fit in 32 signed bits,
// and a value longer than the 16-byte buffer gives SETTINGS_ERR_LENGTH. Booleans are lowercase
// only, and floats accept inf but not Inf.
const Case cases[] = {
    // Finding the line.
    {"KEY = \"v\"\n", "KEY", RAW, SETTINGS_OK, "v", 0, true},
    {"KEY=\"v\"", "KEY", RAW, SETTINGS_OK, "v", 0, true},
    {"   KEY\t=  7  \n", "KEY", RAW, SETTINGS_OK, "7"},
    {"OTHER = 1\nKEY = 2\n", "KEY", INT, SETTINGS_OK, "", 2},
    {"# KEY = 1\n\n  # comment\nKEY = 3", "KEY", INT, SETTINGS_OK, "", 3},
    {"KEY = 1\nKEY = 2\n", "KEY", INT, SETTINGS_OK, "", 1},        // the first line wins
    {"KEY_LONGER = 1\nKEY = 2\n", "KEY", INT, SETTINGS_OK, "", 2}, // a longer key is another key
    {"KEY_LONGER = 1\n", "KEY", INT, SETTINGS_ERR_NOT_FOUND},
    {"KEY = 1\n", "KEY_LONGER", INT, SETTINGS_ERR_NOT_FOUND},
    {"key = 1\n", "KEY", INT, SETTINGS_ERR_NOT_FOUND},            // case matters
    {"[section]\nKEY = 1\n", "KEY", INT, SETTINGS_ERR_NOT_FOUND}, // only before the first table
    {"A = 1\n  [section]\nKEY = 1\n", "KEY", INT, SETTINGS_ERR_NOT_FOUND},
    {"KEY = 1\n[section]\nKEY = 2\n", "KEY", INT, SETTINGS_OK, "", 1},
    {"KEY 1\nKEY = 5\n", "KEY", INT, SETTINGS_OK, "", 5}, // no "=": not a definition
    {"KEY", "KEY", INT, SETTINGS_ERR_NOT_FOUND},
    {"", "KEY", RAW, SETTINGS_ERR_NOT_FOUND},
    {"KEY = 5\r\nX = 1\r\n", "KEY", INT, SETTINGS_OK, "", 5}, // CRLF lines
    // Quoted values and escapes.
    {"KEY = \"a\\u00e9b\"", "KEY", RAW, SETTINGS_OK,
     "a\xC3\xA9"
     "b",
     0, true},
    {"KEY = \"\\b\\t\\n\\f\\r\\v\\\"\\\\\\x\"", "KEY", RAW, SETTINGS_OK, "\b\t\n\f\r\v\"\\x", 0, true},
    {"KEY = \"\\U0001F600\"", "KEY", RAW, SETTINGS_OK, "\xF0\x9F\x98\x80", 0, true},
    {"KEY = \"\\U0010FFFF\"", "KEY", RAW, SETTINGS_OK, "\xF4\x8F\xBF\xBF", 0, true},
    {"KEY = \"\\U00110000\"", "KEY", RAW, SETTINGS_ERR_UNICODE},
    {"KEY = \"\\uZZZZ\"", "KEY", RAW, SETTINGS_ERR_BAD_VALUE},
    {"KEY = \"\\u00e\"", "KEY", RAW, SETTINGS_ERR_BAD_VALUE},
    {"KEY = \"one\ntwo\"", "KEY", RAW, SETTINGS_ERR_BAD_VALUE}, // no strings across lines
    {"KEY = \"open", "KEY", RAW, SETTINGS_ERR_BAD_VALUE},
    {"KEY = \"x\\", "KEY", RAW, SETTINGS_ERR_BAD_VALUE},
    {"KEY = \"x\\\n\"", "KEY", RAW, SETTINGS_ERR_BAD_VALUE},
    {"KEY = \"v\"   # comment \"\n", "KEY", STR, SETTINGS_OK, "v"},
    {"KEY = \"v\" trailing\n", "KEY", STR, SETTINGS_ERR_BAD_VALUE},
    {"KEY = \"\"", "KEY", STR, SETTINGS_OK, ""},
    {"KEY = \"# not a comment\"", "KEY", STR, SETTINGS_OK, "# not a comment"},
    {"KEY = plain", "KEY", STR, SETTINGS_ERR_BAD_VALUE}, // strings must be quoted
    // Unquoted values.
    {"KEY = 12   # twelve\n", "KEY", RAW, SETTINGS_OK, "12"},
    {"KEY = 12   # twelve\n", "KEY", INT, SETTINGS_OK, "", 12},
    {"KEY = a b\tc \t\r\n", "KEY", RAW, SETTINGS_OK, "a b\tc"},
    {"KEY =\n", "KEY", RAW, SETTINGS_ERR_BAD_VALUE},
    {"KEY = ", "KEY", RAW, SETTINGS_ERR_BAD_VALUE},
    {"KEY = # only a comment\n", "KEY", RAW, SETTINGS_OK, ""},
    {"KEY = # only a comment\n", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    // Integers.
    {"KEY = 0x1F", "KEY", INT, SETTINGS_OK, "", 31},
    {"KEY = 0XfF", "KEY", INT, SETTINGS_OK, "", 255},
    {"KEY = 0o17", "KEY", INT, SETTINGS_OK, "", 15},
    {"KEY = 0b101", "KEY", INT, SETTINGS_OK, "", 5},
    {"KEY = -0b1", "KEY", INT, SETTINGS_OK, "", -1},
    {"KEY = 1_000", "KEY", INT, SETTINGS_OK, "", 1000},
    {"KEY = +7", "KEY", INT, SETTINGS_OK, "", 7},
    {"KEY = 0", "KEY", INT, SETTINGS_OK, "", 0},
    {"KEY = 2147483647", "KEY", INT, SETTINGS_OK, "", 2147483647},
    {"KEY = -2147483648", "KEY", INT, SETTINGS_OK, "", -2147483648.0},
    {"KEY = 0x7FFF_FFFF", "KEY", INT, SETTINGS_OK, "", 2147483647},
    {"KEY = 2147483648", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = -2147483649", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 0xFFFFFFFF", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 0x1FFFFFFFF", "KEY", INT, SETTINGS_ERR_BAD_VALUE}, // beyond 32 bits
    {"KEY = 012", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 0x", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 0x_1", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 0b102", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 0o8", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 12abc", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 1.5", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = -", "KEY", INT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = \"12\"", "KEY", INT, SETTINGS_ERR_BAD_VALUE},         // quoted is a string
    {"KEY = 1_000_000_000_000", "KEY", INT, SETTINGS_ERR_LENGTH}, // over the 16-byte buffer
    // Booleans.
    {"KEY = true", "KEY", BOOL, SETTINGS_OK, "", 1},
    {"KEY = false # no", "KEY", BOOL, SETTINGS_OK, "", 0},
    {"KEY = True", "KEY", BOOL, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 1", "KEY", BOOL, SETTINGS_ERR_BAD_VALUE},
    {"KEY = \"true\"", "KEY", BOOL, SETTINGS_ERR_BAD_VALUE},
    // Floats.
    {"KEY = 1.5", "KEY", FLOAT, SETTINGS_OK, "", 1.5},
    {"KEY = -0.25", "KEY", FLOAT, SETTINGS_OK, "", -0.25},
    {"KEY = 2", "KEY", FLOAT, SETTINGS_OK, "", 2},
    {"KEY = 1e3", "KEY", FLOAT, SETTINGS_OK, "", 1000},
    {"KEY = 2.5E-1", "KEY", FLOAT, SETTINGS_OK, "", 0.25},
    {"KEY = 1_000.5", "KEY", FLOAT, SETTINGS_OK, "", 1000.5},
    {"KEY = -inf", "KEY", FLOAT, SETTINGS_OK, "", -INFINITY},
    {"KEY = inf", "KEY", FLOAT, SETTINGS_OK, "", INFINITY},
    {"KEY = 01.5", "KEY", FLOAT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 1.5x", "KEY", FLOAT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 1e", "KEY", FLOAT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = 1__0", "KEY", FLOAT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = Inf", "KEY", FLOAT, SETTINGS_ERR_BAD_VALUE},
    {"KEY = \"1.5\"", "KEY", FLOAT, SETTINGS_ERR_BAD_VALUE},
};

TEST_F(Settings, LookupTable) {
    for (const Case &c : cases) {
        // The fake file is rebuilt for every row so that the open and close counts checked below
        // are per lookup.
        file = FakeFile();
        file.text = c.file;
        SCOPED_TRACE(show(c));
        settings_err_t err;
        switch (c.kind) {
            case RAW: {
                char buf[64];
                // quoted starts as the opposite of the expected flag, so a getter that never
                // writes it fails the check.
                bool quoted = !c.quoted;
                err = settings_get_buf_terminated(c.key, buf, sizeof(buf), &quoted);
                // The buffer is compared only on success; what a failed lookup leaves in buf is
                // not checked.
                if (c.err == SETTINGS_OK) {
                    EXPECT_EQ(std::string(buf), c.text);
                    EXPECT_EQ(quoted, c.quoted);
                }
                break;
            }
            case STR: {
                char buf[64];
                err = settings_get_str(c.key, buf, sizeof(buf));
                if (c.err == SETTINGS_OK) {
                    EXPECT_EQ(std::string(buf), c.text);
                }
                break;
            }
            case INT: {
                // Every INT row checks v: on failure it must still hold -12345.
                int32_t v = -12345; // a failed lookup leaves it alone
                err = settings_get_int(c.key, &v);
                EXPECT_EQ(v, c.err == SETTINGS_OK ? (int32_t)c.number : -12345);
                break;
            }
            case BOOL: {
                // On success v starts as the opposite of the expected value, so a result that was
                // never written shows up. On failure it starts true and must still be true
                // afterwards.
                bool v = c.err == SETTINGS_OK ? c.number == 0 : true;
                err = settings_get_bool(c.key, &v);
                EXPECT_EQ(v, c.err == SETTINGS_OK ? c.number != 0 : true);
                break;
            }
            case FLOAT: {
                // The expected double is cast to float before comparing. Values such as 0.25,
                // 1000.5 and the infinities are exact in float, so the comparison is exact
                // equality.
                float v = -99.0f;
                err = settings_get_float(c.key, &v);
                EXPECT_EQ(v, c.err == SETTINGS_OK ? (float)c.number : -99.0f);
                break;
            }
        }
        // Checked after the switch, so every kind of row also checks its error code.
        EXPECT_EQ(err, c.err);
        // Every lookup opens the file once and closes it once.
        EXPECT_EQ(file.opens, 1);
        EXPECT_EQ(file.closes, 1);
    }
}

// NaN never compares equal, so it cannot go in the table; isnan checks it instead, for both
// spellings.
TEST_F(Settings, NanIsAFloat) {
    for (const char *text : {"KEY = nan", "KEY = -nan"}) {
        file.text = text;
        float v = 0;
        ASSERT_EQ(settings_get_float("KEY", &v), SETTINGS_OK);
        EXPECT_TRUE(std::isnan(v));
    }
}

TEST_F(Settings, MissingFileAndOpener) {
    // A missing file gives SETTINGS_ERR_OPEN and leaves v at 3.
    file.exists = false;
    int32_t v = 3;
    EXPECT_EQ(settings_get_int("KEY", &v), SETTINGS_ERR_OPEN);
    EXPECT_EQ(v, 3);
    // With no opener at all the error is the same. Unlike a bad value, a failed open prints
    // nothing.
    settings_set_opener(nullptr); // no drive
    char buf[8] = "keep";
    EXPECT_EQ(settings_get_str("KEY", buf, sizeof(buf)), SETTINGS_ERR_OPEN);
    EXPECT_EQ(printed, ""); // silent
}

TEST_F(Settings, ValuesAtTheBufferBoundary) {
    // The web password holds up to 62 bytes: 63 do not fit a 63-byte buffer with the NUL.
    const struct {
        size_t n;
        settings_err_t err;
    } cases[] = {{61, SETTINGS_OK}, {62, SETTINGS_OK}, {63, SETTINGS_ERR_LENGTH}, {200, SETTINGS_ERR_LENGTH}};
    for (auto c : cases) {
        std::string value(c.n, 'p');
        file.text = "CANOPY_WEB_API_PASSWORD = \"" + value + "\"\n";
        char buf[63];
        printed.clear();
        EXPECT_EQ(settings_get_str("CANOPY_WEB_API_PASSWORD", buf, sizeof(buf)), c.err) << c.n;
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(std::string(buf), value);
            EXPECT_EQ(printed, "");
        } else {
            // On overflow the string getter still writes 62 bytes and a NUL, and it prints a
            // report naming the key.
            EXPECT_EQ(strlen(buf), sizeof(buf) - 1); // cut, but terminated
            EXPECT_EQ(printed, "An error occurred while retrieving 'CANOPY_WEB_API_PASSWORD':\r\nInternal error\n");
        }
    }
    // The raw lookup counts what it could not store.
    file.text = "KEY = 123456789";
    char small[4];
    settings_buf_t out = {small, sizeof(small), 0};
    bool quoted;
    EXPECT_EQ(settings_get_raw("KEY", &out, &quoted), SETTINGS_OK);
    EXPECT_EQ(out.len, 9u);
    EXPECT_EQ(std::string(small, 4), "1234");
}

// A report names the key, then the problem: an escape beyond the Unicode range gives "Invalid
// unicode escape" and an unquoted string gives "Invalid format", while a missing key prints
// nothing.
TEST_F(Settings, ReportsNameTheProblem) {
    const struct {
        const char *file;
        const char *report;
    } cases[] = {
        {"K = \"\\U7FFFFFFF\"", "An error occurred while retrieving 'K':\r\nInvalid unicode escape\n"},
        {"K = zzz", "An error occurred while retrieving 'K':\r\nInvalid format\n"},
        {"OTHER = 1", ""},
    };
    for (const auto &c : cases) {
        file.text = c.file;
        printed.clear();
        char buf[16];
        settings_get_str("K", buf, sizeof(buf));
        EXPECT_EQ(printed, c.report) << c.file;
    }
    // The raw lookup reports nothing.
    file.text = "K = zzz\"";
    printed.clear();
    char buf[16];
    bool quoted;
    EXPECT_EQ(settings_get_buf_terminated("K", buf, sizeof(buf), &quoted), SETTINGS_OK);
    EXPECT_EQ(printed, "");
}

// The text is changed between the two calls. The second call returns 8080 and the counts reach 2,
// so nothing was cached from the first read.
TEST_F(Settings, EveryLookupReadsTheFileAfresh) {
    file.text = "CANOPY_WEB_API_PORT = 80\n";
    int32_t port = 0;
    ASSERT_EQ(settings_get_int("CANOPY_WEB_API_PORT", &port), SETTINGS_OK);
    EXPECT_EQ(port, 80);
    file.text = "CANOPY_WEB_API_PORT = 8080\n";
    ASSERT_EQ(settings_get_int("CANOPY_WEB_API_PORT", &port), SETTINGS_OK);
    EXPECT_EQ(port, 8080);
    EXPECT_EQ(file.opens, 2);
    EXPECT_EQ(file.closes, 2);
}

// --- Values as objects and into vstrs (needs the GC heap) ------------------------------------

class SettingsObjects : public heap_test::HeapTest<64 * 1024> {
  protected:
    // The GC heap is set up first so the object and vstr getters have somewhere to allocate. The
    // fakes are the same as in Settings, and TearDown undoes them in reverse order.
    void SetUp() override {
        HeapTest::SetUp();
        file = FakeFile();
        printed.clear();
        settings_set_opener(open_fake);
        settings_set_printer([](const char *t, size_t n) { printed.append(t, n); });
    }
    void TearDown() override {
        settings_set_opener(nullptr);
        settings_set_printer(nullptr);
        HeapTest::TearDown();
    }
};

TEST_F(SettingsObjects, ValuesBecomeObjectsOfTheirKind) {
    enum Want { STR_OBJ, BOOL_OBJ, INT_OBJ, FLOAT_OBJ, NONE };
    const std::string long_text(100, 'L'); // beyond the buffer's first allocation
    // The value text picks the object type. Quoted "12" stays a str. An integer too long for the
    // int buffer becomes a float (1e12). Bad or missing values leave obj at QK_OBJ_NULL.
    const struct {
        std::string file;
        Want want;
        std::string text;
        double number;
        settings_err_t err;
    } cases[] = {
        {"K = \"text\"", STR_OBJ, "text", 0, SETTINGS_OK},
        {"K = \"\\u00e9\"", STR_OBJ, "\xC3\xA9", 0, SETTINGS_OK},
        {"K = \"" + long_text + "\"", STR_OBJ, long_text, 0, SETTINGS_OK},
        {"K = \"12\"", STR_OBJ, "12", 0, SETTINGS_OK},
        {"K = true", BOOL_OBJ, "", 1, SETTINGS_OK},
        {"K = false", BOOL_OBJ, "", 0, SETTINGS_OK},
        {"K = 0x10", INT_OBJ, "", 16, SETTINGS_OK},
        {"K = -2147483648", INT_OBJ, "", -2147483648.0, SETTINGS_OK},
        {"K = 2.5", FLOAT_OBJ, "", 2.5, SETTINGS_OK},
        {"K = 1_000_000_000_000", FLOAT_OBJ, "", 1e12, SETTINGS_OK}, // too long for an int
        {"K = word", NONE, "", 0, SETTINGS_ERR_BAD_VALUE},
        {"K = \"open", NONE, "", 0, SETTINGS_ERR_BAD_VALUE},
        {"OTHER = 1", NONE, "", 0, SETTINGS_ERR_NOT_FOUND},
    };
    for (const auto &c : cases) {
        file = FakeFile();
        file.text = c.file;
        qk_obj_t obj = QK_OBJ_NULL;
        EXPECT_EQ(settings_get_obj("K", &obj), c.err) << c.file;
        switch (c.want) {
            case STR_OBJ: {
                ASSERT_TRUE(qk_obj_is_str(obj)) << c.file;
                size_t len;
                const char *data = qk_obj_str_get_data(obj, &len);
                EXPECT_EQ(std::string(data, len), c.text);
                break;
            }
            case BOOL_OBJ:
                // Booleans are compared by identity with the objects qk_obj_new_bool returns.
                EXPECT_TRUE(obj == qk_obj_new_bool(c.number != 0)) << c.file;
                break;
            case INT_OBJ:
                ASSERT_TRUE(qk_obj_is_int(obj)) << c.file; // small or, beyond 30 bits, big
                EXPECT_EQ(qk_obj_get_int(obj), (qk_int_t)c.number);
                break;
            case FLOAT_OBJ:
                ASSERT_TRUE(qk_obj_is_float(obj)) << c.file;
                EXPECT_EQ(qk_obj_float_get(obj), (float)c.number);
                break;
            case NONE:
                EXPECT_TRUE(obj == QK_OBJ_NULL) << c.file;
                break;
        }
        // Here only the balance is required: every open must be matched by a close.
        EXPECT_EQ(file.opens, file.closes) << c.file;
    }
    // Checked once after all rows, so even the failing rows must have printed nothing.
    EXPECT_EQ(printed, ""); // the object getter reports nothing
}

TEST_F(SettingsObjects, FixedVstrCountsWhatDoesNotFit) {
    file.text = "K = 123456789";
    char buf[4];
    vstr_t v;
    // A fixed vstr over 4 bytes behaves like the raw buffer: it stores "1234" while len counts all
    // 9 bytes.
    vstr_init_fixed_buf(&v, sizeof(buf), buf);
    ASSERT_EQ(settings_get_raw_vstr("K", &v), SETTINGS_OK);
    EXPECT_EQ(v.len, 9u);
    EXPECT_EQ(std::string(buf, 4), "1234");
    // A growable one takes it all, after what it held.
    vstr_t g;
    // A growable vstr starting with room for 2 bytes and holding '>': the value is appended after
    // it, and quoted turns false for the unquoted text.
    vstr_init(&g, 2);
    vstr_add_byte(&g, '>');
    bool quoted = true;
    ASSERT_EQ(settings_get_vstr("K", &g, &quoted), SETTINGS_OK);
    EXPECT_FALSE(quoted);
    EXPECT_EQ(std::string(g.buf, g.len), ">123456789");
    vstr_clear(&g);
}

TEST_F(SettingsObjects, ARaiseWhileGrowingClosesTheFile) {
    // The hog keeps the heap from growing, so growing the vstr for a 200000-byte value runs out of
    // memory and raises through nlr.
    heap_test::port_heap_hog hog; // the heap cannot grow: a long value runs out of memory
    file.text = "K = \"" + std::string(200000, 'x') + "\"";
    static vstr_t v;
    vstr_init(&v, 32);
    bool quoted;
    nlr_buf_t nlr;
    // volatile so the flag set on the non-local return path is read back reliably after it.
    volatile bool raised = false;
    // nlr_push returns 0 on the first pass. A raise inside the getter comes back here with a
    // nonzero value and skips nlr_pop.
    if (nlr_push(&nlr) == 0) {
        settings_get_vstr("K", &v, &quoted);
        nlr_pop();
    } else {
        raised = true;
    }
    EXPECT_TRUE(raised);
    // Even though the raise left the reader partway through, the file was opened once and closed
    // once.
    EXPECT_EQ(file.opens, 1);
    EXPECT_EQ(file.closes, 1);
}

} // namespace
