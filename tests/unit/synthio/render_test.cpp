// What the synthesizer renders: pitch, envelopes, LFOs, filters, panning, loop points, voice
// allocation and the mix-down, measured on the buffers an output would pull.
#include <cmath>

#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-module/synthio/Note.h"
#include "shared-module/synthio/Synthesizer.h"
#include "shared-module/synthio/synth.h"
#include "tests/unit/synthio/synth_fixture.h"

namespace synth_test {
namespace {

synthio_synth_t *synth_of(qk_obj_t obj) {
    return &((synthio_synthesizer_obj_t *)QK_OBJ_TO_PTR(obj))->synth;
}

TEST_F(SynthTest, NotesSoundAtTheirFrequency) {
    const struct {
        const char *note; // a Note expression or a MIDI note number
        int sample_rate;
        double hz;
    } cases[] = {
        {"synthio.Note(440, waveform=sine())", 44100, 440},
        {"synthio.Note(110, waveform=sine())", 44100, 110},
        {"synthio.Note(1000, waveform=sine())", 22050, 1000},
        {"synthio.Note(3520, waveform=sine(64))", 44100, 3520},
        {"synthio.Note(261.63, waveform=sine(), amplitude=0.5)", 11025, 261.63},
        {"synthio.Note(55)", 8000, 55}, // the default square wave
        {"69", 44100, 440},             // MIDI note numbers
        {"60", 11025, 261.63},
        {"21", 44100, 27.5},
        {"127", 44100, 12543.85},
        {"synthio.Note(220, bend=1)", 44100, 440}, // bend is in octaves
        {"synthio.Note(440, bend=-0.5, waveform=sine())", 44100, 440 / std::sqrt(2.0)},
        {"synthio.Note(440, bend=1/12, waveform=sine())", 44100, 440 * std::pow(2.0, 1 / 12.0)},
    };
    for (auto &c : cases) {
        run_ok("s = synthio.Synthesizer(sample_rate=" + std::to_string(c.sample_rate) +
               ")\n"
               "n = " +
               c.note +
               "\n"
               "s.press(n)\n");
        std::vector<int16_t> out = pull(global("s"), 200);
        double f = zero_crossing_frequency(out, c.sample_rate);
        EXPECT_NEAR(f, c.hz, c.hz * 0.005) << c.note << " at " << c.sample_rate;
    }
}

TEST_F(SynthTest, MidiNoteConversionsFollowEqualTemperament) {
    run_ok("a = synthio.midi_to_hz(69)\n"
           "c = synthio.midi_to_hz(60)\n"
           "v = synthio.voct_to_hz(4 - 0.75)\n" // A4 is 4.75 octaves above C0 - 1
           "top = synthio.voct_to_hz(7)\n");
    EXPECT_NEAR(qk_obj_get_float(global("a")), 440.0, 0.05);
    EXPECT_NEAR(qk_obj_get_float(global("c")), 261.63, 0.05);
    EXPECT_NEAR(qk_obj_get_float(global("top")), 8372.0, 0.5);
    EXPECT_NEAR(qk_obj_get_float(global("v")), 8372.0 * std::pow(2.0, 3.25 - 7), 0.05);
}

// At 25600 Hz a block of 256 samples is 10 ms, so times map to whole blocks.
TEST_F(SynthTest, EnvelopeStagesLastTheirTimeAndReachTheirLevels) {
    run_ok("env = synthio.Envelope(attack_time=0.1, decay_time=0.05, release_time=0.2, attack_level=1.0, "
           "sustain_level=0.5)\n"
           "s = synthio.Synthesizer(sample_rate=25600, envelope=env)\n"
           "s.press(60)\n");
    synthio_synth_t *synth = synth_of(global("s"));
    qk_obj_t sample = global("s");
    auto state = [&] { return synth->envelope_state[0].state; };
    auto level = [&] { return synth->envelope_state[0].level; };
    // The press applies one step at once.
    EXPECT_EQ(state(), SYNTHIO_ENVELOPE_STATE_ATTACK);
    EXPECT_EQ(level(), 32767 / 10);
    int blocks = 1;
    int16_t peak = 0;
    while (state() == SYNTHIO_ENVELOPE_STATE_ATTACK && blocks < 100) {
        pull(sample, 1);
        blocks++;
        peak = std::max(peak, level());
    }
    EXPECT_NEAR(blocks, 10, 1) << "attack";
    EXPECT_EQ(peak, 32767);
    int decay_start = blocks;
    while (state() == SYNTHIO_ENVELOPE_STATE_DECAY && blocks < 100) {
        pull(sample, 1);
        blocks++;
    }
    EXPECT_NEAR(blocks - decay_start, 5, 1) << "decay";
    EXPECT_EQ(state(), SYNTHIO_ENVELOPE_STATE_SUSTAIN);
    EXPECT_EQ(level(), 16383);
    pull(sample, 20);
    EXPECT_EQ(level(), 16383) << "sustain holds";
    run_ok("s.release(60)\n");
    int release_blocks = 0;
    while (synth->span.note_obj[0] != qk_const_none && release_blocks < 100) {
        pull(sample, 1);
        release_blocks++;
    }
    // 20 blocks down to 0, then one more in which the silent voice is freed.
    EXPECT_NEAR(release_blocks, 21, 1) << "release";
    run_ok("info = s.note_info(60)\n");
    EXPECT_EQ(engine_test::str_of(global("info")), "(None, 0.0)");
}

TEST_F(SynthTest, EnvelopeLevelsScaleTheOutput) {
    run_ok("env = synthio.Envelope(attack_time=0, decay_time=0, release_time=0, attack_level=1.0, sustain_level=0.25)\n"
           "s = synthio.Synthesizer(sample_rate=25600, envelope=env)\n"
           "full = synthio.Note(400, waveform=sine())\n"
           "s2 = synthio.Synthesizer(sample_rate=25600)\n"
           "s.press(full)\n"
           "s2.press(full)\n");
    std::vector<int16_t> sustained = pull(global("s"), 20);
    std::vector<int16_t> plain = pull(global("s2"), 20);
    double r = rms(sustained, 1, 0, 512) / rms(plain, 1, 0, 512);
    EXPECT_NEAR(r, 0.25, 0.01);
    // With no envelope, one voice of a full-scale sine comes out at half scale.
    EXPECT_NEAR(rms(plain, 1, 0, 512), 16384 / std::sqrt(2.0), 200);
}

TEST_F(SynthTest, AttackTimeZeroReachesTheAttackLevelInOneBlock) {
    run_ok("s = synthio.Synthesizer(envelope=synthio.Envelope(attack_time=0, attack_level=0.5, sustain_level=1))\n"
           "s.press(60)\n"
           "state, level = s.note_info(60)\n");
    EXPECT_EQ(engine_test::str_of(global("state")), "synthio.EnvelopeState.DECAY");
    EXPECT_NEAR(qk_obj_get_float(global("level")), 0.5, 1e-4);
}

TEST_F(SynthTest, LfosRunAtTheirRate) {
    const double rates[] = {1, 2, 5, 12.5};
    for (double rate : rates) {
        run_ok("lfo = synthio.LFO(rate=" + std::to_string(rate) +
               ")\n"
               "s = synthio.Synthesizer(sample_rate=25600)\n"
               "s.blocks.append(lfo)\n");
        qk_obj_t s = global("s");
        qk_obj_t lfo = global("lfo");
        // 100 blocks a second; sample the LFO's value after each as a signal of its own.
        std::vector<int16_t> values;
        for (int i = 0; i < 400; i++) {
            pull(s, 1);
            values.push_back(int16_t(std::lround(qk_obj_get_float(qk_load_attr(lfo, qstr_from_str("value"))) * 30000)));
        }
        EXPECT_NEAR(zero_crossing_frequency(values, 100), rate, rate * 0.01) << rate;
    }
}

TEST_F(SynthTest, OneShotLfoStopsAtItsEnd) {
    run_ok("lfo = synthio.LFO(ramp(2, 32767), rate=10, once=True)\n"
           "s = synthio.Synthesizer(sample_rate=25600)\n"
           "s.blocks.append(lfo)\n");
    pull(global("s"), 50); // five times its period
    run_ok("v = lfo.value\nph = lfo.phase\n");
    EXPECT_NEAR(qk_obj_get_float(global("v")), 32767 / 32768.0, 1e-3);
    EXPECT_NEAR(qk_obj_get_float(global("ph")), 0.99997, 1e-4);
}

TEST_F(SynthTest, BlocksModulateNoteParameters) {
    // An LFO bending by +-1/12 octave at 4 Hz: the pitch swings between a semitone down and up.
    run_ok("s = synthio.Synthesizer(sample_rate=25600)\n"
           "n = synthio.Note(1000, waveform=sine(), bend=synthio.LFO(rate=4, scale=1/12))\n"
           "s.press(n)\n");
    std::vector<int16_t> out = pull(global("s"), 100);
    // Frequency in each block: the highest and lowest should be about a semitone off 1000 Hz.
    double lo = 1e9, hi = 0;
    for (size_t b = 0; b + 4 < 100; b += 2) {
        std::vector<int16_t> part(out.begin() + long(b * 256), out.begin() + long((b + 2) * 256));
        double f = zero_crossing_frequency(part, 25600);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    EXPECT_NEAR(hi, 1000 * std::pow(2.0, 1 / 12.0), 15);
    EXPECT_NEAR(lo, 1000 / std::pow(2.0, 1 / 12.0), 15);
    // A Math block shared by two parameters is computed once per block and read by both.
    run_ok("m = synthio.Math(synthio.MathOperation.PRODUCT, 0.5, 0.5, 2)\n"
           "n2 = synthio.Note(500, amplitude=m, panning=m)\n"
           "v = m.value\n");
    EXPECT_NEAR(qk_obj_get_float(global("v")), 0.5, 1e-6);
}

TEST_F(SynthTest, FiltersAttenuateBeyondTheirCutOff) {
    const struct {
        const char *mode;
        double cutoff, tone;
        double min_gain, max_gain;
    } cases[] = {
        {"LOW_PASS", 1000, 200, 0.9, 1.1},
        {"LOW_PASS", 1000, 1000, 0.6, 0.8}, // -3 dB at the cut-off with the default Q
        {"LOW_PASS", 1000, 6000, 0.0, 0.05},
        {"HIGH_PASS", 2000, 8000, 0.9, 1.1},
        {"HIGH_PASS", 2000, 300, 0.0, 0.05},
        {"BAND_PASS", 2000, 2000, 0.9, 1.1},
        {"BAND_PASS", 2000, 200, 0.12, 0.16}, // a wide band at the default Q: (f/f0)/Q at a decade
        {"BAND_PASS", 2000, 10000, 0.18, 0.28},
        {"NOTCH", 2000, 2000, 0.0, 0.1},
        {"NOTCH", 2000, 200, 0.9, 1.1},
    };
    for (auto &c : cases) {
        std::string tone = std::to_string(c.tone);
        run_ok("s = synthio.Synthesizer(sample_rate=44100)\n"
               "f = synthio.Biquad(synthio.FilterMode." +
               std::string(c.mode) + ", " + std::to_string(c.cutoff) +
               ")\n"
               "s.press(synthio.Note(" +
               tone +
               ", waveform=sine(), filter=f, amplitude=0.5))\n"
               "s2 = synthio.Synthesizer(sample_rate=44100)\n"
               "s2.press(synthio.Note(" +
               tone + ", waveform=sine(), amplitude=0.5))\n");
        double filtered = rms(pull(global("s"), 60), 1, 0, 4096);
        double plain = rms(pull(global("s2"), 60), 1, 0, 4096);
        double gain = filtered / plain;
        EXPECT_GE(gain, c.min_gain) << c.mode << " " << c.cutoff << " at " << c.tone;
        EXPECT_LE(gain, c.max_gain) << c.mode << " " << c.cutoff << " at " << c.tone;
    }
}

TEST_F(SynthTest, PanningSetsTheLevelOfEachChannel) {
    const struct {
        const char *panning;
        double left, right; // relative to the centred level of each channel
    } cases[] = {
        {"0", 1, 1}, {"-1", 1, 0}, {"1", 0, 1}, {"0.5", 0.5, 1}, {"-0.25", 1, 0.75},
    };
    run_ok("s = synthio.Synthesizer(sample_rate=22050, channel_count=2)\n"
           "s.press(synthio.Note(500, waveform=sine()))\n");
    std::vector<int16_t> centred = pull(global("s"), 20);
    double ref = rms(centred, 2, 0, 256);
    EXPECT_NEAR(rms(centred, 2, 1, 256), ref, 1);
    for (auto &c : cases) {
        run_ok("s = synthio.Synthesizer(sample_rate=22050, channel_count=2)\n"
               "s.press(synthio.Note(500, waveform=sine(), panning=" +
               std::string(c.panning) + "))\n");
        std::vector<int16_t> out = pull(global("s"), 20);
        EXPECT_NEAR(rms(out, 2, 0, 256) / ref, c.left, 0.01) << c.panning;
        EXPECT_NEAR(rms(out, 2, 1, 256) / ref, c.right, 0.01) << c.panning;
    }
}

TEST_F(SynthTest, LoopPointsLimitTheWaveformRead) {
    // A ramp 0, 1000, ... 15000: the loop 4..8 only ever plays the values 4000 to 7000.
    const struct {
        const char *start, *end;
        int lo, hi;
    } cases[] = {
        {"4", "8", 4000, 7000},       {"0", "16384", 0, 15000}, {"-5", "3", 0, 2000}, // clamped to the table
        {"10", "10", 10000, 10000},                                                   // an empty loop holds one sample
        {"14.7", "99", 14000, 15000},
    };
    for (auto &c : cases) {
        run_ok("s = synthio.Synthesizer(sample_rate=8000)\n"
               "s.press(synthio.Note(100, waveform=ramp(16, 1000), waveform_loop_start=" +
               std::string(c.start) + ", waveform_loop_end=" + c.end + "))\n");
        // A wave that never crosses zero takes its gain at the end of the first block: skip it.
        std::vector<int16_t> out = pull(global("s"), 5);
        out.erase(out.begin(), out.begin() + 256);
        // Output is half scale: undo that to read the table values back.
        int lo = 1 << 20, hi = -(1 << 20);
        for (int16_t v : out) {
            lo = std::min(lo, int(v) * 2);
            hi = std::max(hi, int(v) * 2);
        }
        EXPECT_NEAR(lo, c.lo, 2) << c.start << ".." << c.end;
        EXPECT_NEAR(hi, c.hi, 2) << c.start << ".." << c.end;
    }
}

TEST_F(SynthTest, RingModulationMultipliesTheTwoWaves) {
    // 1000 Hz times 100 Hz: the sum and difference, 900 and 1100 Hz, with the beat at 200 Hz.
    run_ok("s = synthio.Synthesizer(sample_rate=44100)\n"
           "s.press(synthio.Note(1000, waveform=sine(), ring_frequency=100, ring_waveform=sine()))\n");
    std::vector<int16_t> out = pull(global("s"), 172);
    // The envelope of the product has zeros 200 times a second; the carrier's crossings stay at
    // 1000 Hz on average.
    EXPECT_NEAR(zero_crossing_frequency(out, 44100), 1000, 10);
    double peak = 0;
    for (int16_t v : out) {
        peak = std::max(peak, std::fabs(double(v)));
    }
    EXPECT_NEAR(rms(out), peak / 2, peak * 0.05); // sin * sin has rms 1/2 of its peak
}

TEST_F(SynthTest, ANoteTooHighForItsWaveformIsSilentButKeepsItsVoice) {
    run_ok("s = synthio.Synthesizer(sample_rate=8000)\n"
           "n = synthio.Note(5000, waveform=sine(4))\n" // 2.5 of 4 samples per step: above half
           "s.press(n)\n");
    std::vector<int16_t> out = pull(global("s"), 4);
    for (int16_t v : out) {
        ASSERT_EQ(v, 0);
    }
    run_ok("held = len(s.pressed) == 1 and s.pressed[0] is n\n");
    EXPECT_EQ(global("held"), qk_const_true);
}

TEST_F(SynthTest, VoicesAreAllocatedStolenAndRetriggered) {
    run_ok("s = synthio.Synthesizer(envelope=synthio.Envelope(release_time=1))\n"
           "s.press(range(12))\n"
           "s.press(40)\n" // no free voice, none releasing: ignored
           "a = [n for n in s.pressed]\n"
           "s.release(3)\n"
           "s.release(5)\n");
    EXPECT_EQ(engine_test::str_of(global("a")), "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]");
    // Let 3 release for a while before 5 starts, so that 3 is quieter.
    synthio_synth_t *synth = synth_of(global("s"));
    synth->envelope_state[3].level = 1000;
    run_ok("s.press(41)\n"
           "b = s.pressed\n"
           "i3 = s.note_info(3)\n"
           "i5 = s.note_info(5)\n");
    EXPECT_EQ(engine_test::str_of(global("b")), "(0, 1, 2, 41, 4, 6, 7, 8, 9, 10, 11)");
    EXPECT_EQ(engine_test::str_of(global("i3")), "(None, 0.0)");
    EXPECT_EQ(engine_test::str_of(global("i5")).substr(0, 31), "(synthio.EnvelopeState.RELEASE,");
    // Pressing a releasing note again attacks from its current level, in the same voice.
    int16_t before = synth->envelope_state[5].level;
    run_ok("s.press(5)\n"
           "c = s.pressed\n");
    EXPECT_EQ(engine_test::str_of(global("c")), "(0, 1, 2, 41, 4, 5, 6, 7, 8, 9, 10, 11)");
    EXPECT_EQ(synth->envelope_state[5].state, SYNTHIO_ENVELOPE_STATE_ATTACK);
    EXPECT_EQ(synth->envelope_state[5].level, before);
    run_ok("s.release_all()\n"
           "d = s.pressed\n"
           "s.change(press=(7, 8), release=(7,))\n"
           "e = s.pressed\n");
    EXPECT_EQ(engine_test::str_of(global("d")), "()");
    EXPECT_EQ(engine_test::str_of(global("e")), "(7, 8)");
}

TEST_F(SynthTest, TwelveFullScaleVoicesStayWithinSixteenBits) {
    const struct {
        int32_t in, out;
    } mix[] = {
        {0, 0},
        {28000, 28000},
        {-28000, -28000},
        {28001, 28000},
        {65535, 28000 + ((65535 - 28000) * 735 >> 16)},
        {-65536, ((-65536 + 28000) * 735 >> 16) - 28000},
        {12 * 16384, 29890},
        {-12 * 16384, -29891},
    };
    for (auto &m : mix) {
        EXPECT_EQ(synthio_mix_down_sample(m.in), m.out) << m.in;
    }
    run_ok("sq = array.array('h', [32767] * 8 + [-32767] * 8)\n"
           "s = synthio.Synthesizer(sample_rate=8000, waveform=sq)\n"
           "s.press(range(60, 72))\n");
    std::vector<int16_t> out = pull(global("s"), 8);
    int peak = 0;
    for (int16_t v : out) {
        peak = std::max(peak, std::abs(int(v)));
    }
    EXPECT_GT(peak, 28000);
    EXPECT_LE(peak, 32767);
}

TEST_F(SynthTest, AnOutputReadingOneChannelAtATimeGetsBothFromOneSynthesis) {
    run_ok("s = synthio.Synthesizer(channel_count=2)\n"
           "s.press(60)\n"
           "t = synthio.MidiTrack(b'\\x00\\x90\\x3c\\x64\\x10\\x80\\x3c\\x00', 100)\n");
    for (const char *name : {"s", "t"}) {
        qk_obj_t sample = global(name);
        uint8_t *left, *right, *next;
        uint32_t left_len, right_len, next_len;
        uint8_t tick = synthio_global_tick;
        audiosample_get_buffer(sample, true, 0, &left, &left_len);
        EXPECT_EQ(synthio_global_tick, uint8_t(tick + 1)) << name;
        audiosample_get_buffer(sample, true, 1, &right, &right_len);
        EXPECT_EQ(synthio_global_tick, uint8_t(tick + 1)) << name << ": no second synthesis";
        EXPECT_EQ(right, left) << name;
        EXPECT_EQ(right_len, left_len) << name;
        audiosample_get_buffer(sample, true, 0, &next, &next_len);
        EXPECT_NE(next, left) << name << ": the next synthesis fills the other buffer";
        EXPECT_EQ(synthio_global_tick, uint8_t(tick + 2)) << name;
    }
    // Reading the other channel took nothing from the track's wait: of its 16 ticks at 100 a
    // second (1764 samples at 11025 Hz), two buffers of 256 are played.
    EXPECT_EQ(pull(global("t"), 100).size(), 1764u - 512u);
}

TEST_F(SynthTest, MathOperations) {
    const struct {
        const char *op;
        double a, b, c, want;
    } cases[] = {
        {"SUM", 1, 2, 3, 6},
        {"ADD_SUB", 1, 2, 4, -1},
        {"PRODUCT", 2, 3, 4, 24},
        {"MUL_DIV", 2, 3, 4, 1.5},
        {"MUL_DIV", 1, 1, 0, 0},
        {"SCALE_OFFSET", 2, 3, 1, 7},
        {"OFFSET_SCALE", 2, 3, 2, 10},
        {"LERP", 0, 10, 0.25, 2.5},
        {"LERP", 0, 10, 2, 20},
        {"CONSTRAINED_LERP", 0, 10, 2, 10},
        {"CONSTRAINED_LERP", 0, 10, -1, 0},
        {"DIV_ADD", 1, 4, 1, 1.25},
        {"DIV_ADD", 1, 0, 1, 1},
        {"ADD_DIV", 1, 3, 2, 2},
        {"ADD_DIV", 1, 3, 0, 0},
        {"MID", 3, 1, 2, 2},
        {"MID", 1, 2, 3, 2},
        {"MID", 2, 3, 1, 2},
        {"MIN", 3, -1, 2, -1},
        {"MAX", 3, -1, 2, 3},
        {"ABS", -2.5, 9, 9, 2.5},
    };
    for (auto &c : cases) {
        run_ok("v = synthio.Math(synthio.MathOperation." + std::string(c.op) + ", " + std::to_string(c.a) + ", " +
               std::to_string(c.b) + ", " + std::to_string(c.c) + ").value\n");
        EXPECT_NEAR(qk_obj_get_float(global("v")), c.want, 1e-5) << c.op << " " << c.a << " " << c.b << " " << c.c;
    }
}

} // namespace
} // namespace synth_test
