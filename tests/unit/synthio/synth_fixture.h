// Test support for the synthesizer: an interpreter with the board's modules, Python set-up code,
// and the buffers a sample gives when an output pulls them.
#pragma once

#include <string>
#include <vector>

#include "tests/unit/engine/engine_support.h"

namespace synth_test {

class SynthTest : public engine_test::EngineTest {
  protected:
    void SetUp() override;
    // Runs Python source after a prelude importing synthio, audiocore, array and math and defining
    // sine(n, amp) and ramp(n, step); fails the test when it raises.
    void run_ok(const std::string &src);
    // A global of __main__ (fails the test when missing).
    qk_obj_t global(const char *name);
};

// Pulls `count` buffers from the sample the way an output does and returns the samples, interleaved
// as the sample gives them. Stops early when the sample reports the end or an error.
std::vector<int16_t> pull(qk_obj_t sample, int count, int *last_result = nullptr);
// The frequency of a signal from its rising zero crossings (interpolated), 0 when there are fewer
// than two.
double zero_crossing_frequency(const std::vector<int16_t> &s, double sample_rate, int stride = 1, int offset = 0);
// Root mean square of every stride-th sample from offset, skipping the first `skip` frames.
double rms(const std::vector<int16_t> &s, int stride = 1, int offset = 0, size_t skip = 0);

} // namespace synth_test
