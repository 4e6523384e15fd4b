// Test support for the synthesizer (see synth_fixture.h).
#include "tests/unit/synthio/synth_fixture.h"

#include <cmath>

#include "py/map.h"
#include "py/qkstate.h"
#include "py/qstr.h"
#include "shared-module/audiocore/audiosample.h"
#include "supervisor/shared/board_modules.h"

namespace synth_test {

namespace {

// Python source placed in front of every script that run_ok runs. sine(n, amp) gives one full
// period of n 16-bit samples at peak amp. ramp(n, step) gives i*step for i from 0 to n-1, so
// ramp(4, 100) is 0, 100, 200, 300.
const char *prelude = "import synthio, audiocore, array, math\n"
                      "def sine(n=256, amp=32767):\n"
                      "    return array.array('h', [int(amp * math.sin(2 * math.pi * i / n)) for i in range(n)])\n"
                      "def ramp(n, step):\n"
                      "    return array.array('h', [i * step for i in range(n)])\n";

} // namespace

void SynthTest::SetUp() {
    // The base engine set-up runs before the board's modules are installed, and the prelude's
    // imports of synthio and audiocore depend on those modules.
    engine_test::EngineTest::SetUp();
    supervisor_install_board_modules();
}

void SynthTest::run_ok(const std::string &src) {
    // The prelude and the test's source run as one script. The failure message shows only the
    // test's part, without the prelude.
    engine_test::outcome o = engine_test::run(std::string(prelude) + src);
    ASSERT_TRUE(o.ok) << o.type << ": " << o.message << "\n" << src;
}

qk_obj_t SynthTest::global(const char *name) {
    // Looks the name up as an interned qstr in the main module's dict. A missing name returns
    // QK_OBJ_NULL, and because EXPECT_NE does not stop the test, callers still get that null.
    qk_obj_t v = qk_obj_dict_get(QK_OBJ_FROM_PTR(&QK_STATE_VM(dict_main)), QK_OBJ_NEW_QSTR(qstr_from_str(name)));
    EXPECT_NE(v, QK_OBJ_NULL) << name;
    return v;
}

std::vector<int16_t> pull(qk_obj_t sample, int count, int *last_result) {
    std::vector<int16_t> out;
    // Starting at GET_BUFFER_MORE_DATA makes the loop run at least once when count > 0. It ends
    // after the first buffer that reports anything else.
    int result = GET_BUFFER_MORE_DATA;
    for (int i = 0; i < count && result == GET_BUFFER_MORE_DATA; i++) {
        uint8_t *buffer = nullptr;
        uint32_t length = 0;
        result = audiosample_get_buffer(sample, false, 0, &buffer, &length);
        const int16_t *samples = (const int16_t *)buffer;
        // length counts bytes, so halving it gives the number of int16 samples; an odd trailing
        // byte would be dropped.
        out.insert(out.end(), samples, samples + length / 2);
    }
    if (last_result) {
        *last_result = result;
    }
    return out;
}

double zero_crossing_frequency(const std::vector<int16_t> &s, double sample_rate, int stride, int offset) {
    double first = -1, last = -1;
    int crossings = 0;
    // Starting at offset + stride means each step compares a sample with the one a stride earlier,
    // which is the previous frame of the same channel in interleaved data.
    for (size_t i = size_t(offset + stride); i < s.size(); i += size_t(stride)) {
        int a = s[i - size_t(stride)], b = s[i];
        if (a < 0 && b >= 0) {
            // Linear interpolation between the two frames. For example, with stride 1, i = 5, a =
            // -100 and b = 300, the crossing lies at 4 + 100/400 = 4.25 frames.
            double at = double(i / size_t(stride)) - 1 + double(-a) / double(b - a);
            if (first < 0) {
                first = at;
            }
            last = at;
            crossings++;
        }
    }
    if (crossings < 2) {
        return 0;
    }
    // Between the first and last crossing there are crossings - 1 whole periods. For example, 3
    // crossings at frames 4.25 and 104.25 at 48000 Hz give 2 * 48000 / 100 = 960 Hz.
    return (crossings - 1) * sample_rate / (last - first);
}

double rms(const std::vector<int16_t> &s, int stride, int offset, size_t skip) {
    double sum = 0;
    size_t n = 0;
    // skip counts frames, so skip * stride samples are passed over before summing starts.
    for (size_t i = size_t(offset) + skip * size_t(stride); i < s.size(); i += size_t(stride)) {
        sum += double(s[i]) * s[i];
        n++;
    }
    // With no samples left after the skip, the result is 0 rather than a division by zero.
    return n ? std::sqrt(sum / double(n)) : 0;
}

} // namespace synth_test
