// The Python view of synthio and audiocore: bad input raises the documented errors, and properties
// read back what was set.
#include "tests/unit/synthio/synth_fixture.h"

namespace synth_test {
namespace {

TEST_F(SynthTest, BadInputRaisesTheDocumentedErrors) {
    // Each row is a snippet that must fail with exactly this exception type and message. Ranges
    // are printed as "low-high". 16385 elements is one past the waveform cap of 16384. 2 ** 40 as
    // a note fails the range check rather than overflowing. A list or tuple given to press or
    // release is checked element by element, so ['a'] reports str and (1, None) reports NoneType.
    // After deinit, or after leaving a with block, any further use raises the deinitialized error.
    const struct {
        const char *code;
        const char *type;
        const char *message;
    } cases[] = {
        {"synthio.Synthesizer(sample_rate=0)", "ValueError", "sample_rate must be >= 1"},
        {"synthio.Synthesizer(channel_count=3)", "ValueError", "channel_count must be 1-2"},
        {"synthio.Synthesizer(channel_count=0)", "ValueError", "channel_count must be 1-2"},
        {"synthio.Synthesizer(waveform=array.array('b', [1, 2]))", "ValueError", "waveform must be array of type 'h'"},
        {"synthio.Synthesizer(waveform=b'abcd')", "ValueError", "waveform must be array of type 'h'"},
        {"synthio.Synthesizer(waveform=5)", "ValueError", "waveform must be array of type 'h'"},
        {"synthio.Synthesizer(waveform=array.array('h', [1]))", "ValueError", "waveform length must be 2-16384"},
        {"synthio.Synthesizer(waveform=array.array('h', [0]) * 16385)", "ValueError",
         "waveform length must be 2-16384"},
        {"synthio.Synthesizer(envelope=(0.1, 0.1, 0.1, 1, 1))", "TypeError",
         "envelope must be of type Envelope, not tuple"},
        {"synthio.Synthesizer(1)", "TypeError", "extra positional arguments given"},
        {"synthio.Note()", "TypeError", "'frequency' argument required"},
        {"synthio.Note(-1)", "ValueError", "frequency must be 0-32767"},
        {"synthio.Note(32768)", "ValueError", "frequency must be 0-32767"},
        {"synthio.Note('a')", "TypeError", "frequency must be of type float, not str"},
        {"synthio.Note(1, ring_frequency=40000)", "ValueError", "ring_frequency must be 0-32767"},
        {"synthio.Note(1, panning='x')", "TypeError", "panning must be of type BlockInput, not str"},
        {"synthio.Note(1, amplitude=None)", "TypeError", "amplitude must be of type BlockInput, not NoneType"},
        {"synthio.Note(1, bend=[1])", "TypeError", "bend must be of type BlockInput, not list"},
        {"synthio.Note(1, waveform=array.array('H', [1, 2]))", "ValueError", "waveform must be array of type 'h'"},
        {"synthio.Note(1, ring_waveform=array.array('h', [1]))", "ValueError", "ring_waveform length must be 2-16384"},
        {"synthio.Note(1, envelope=5)", "TypeError", "envelope must be of type Envelope, not int"},
        {"synthio.Note(1, filter=5)", "TypeError", "filter must be of type Biquad or None, not int"},
        {"n = synthio.Note(1)\nn.frequency = 99999", "ValueError", "frequency must be 0-32767"},
        {"n = synthio.Note(1)\nn.waveform_loop_start = 'a'", "TypeError",
         "waveform_loop_start must be of type BlockInput, not str"},
        {"synthio.Envelope(attack_time=-1)", "ValueError", "attack_time must be >= 0"},
        {"synthio.Envelope(release_time=-0.5)", "ValueError", "release_time must be >= 0"},
        {"synthio.Envelope(attack_level=1.5)", "ValueError", "attack_level must be 0-1"},
        {"synthio.Envelope(sustain_level=-0.1)", "ValueError", "sustain_level must be 0-1"},
        {"s = synthio.Synthesizer()\ns.press(128)", "ValueError", "note must be 0-127"},
        {"s = synthio.Synthesizer()\ns.press(-1)", "ValueError", "note must be 0-127"},
        {"s = synthio.Synthesizer()\ns.press(2 ** 40)", "ValueError", "note must be 0-127"},
        {"s = synthio.Synthesizer()\ns.press(1.5)", "TypeError", "note must be of type int or Note, not float"},
        {"s = synthio.Synthesizer()\ns.press(['a'])", "TypeError", "note must be of type int or Note, not str"},
        {"s = synthio.Synthesizer()\ns.release((1, None))", "TypeError",
         "note must be of type int or Note, not NoneType"},
        {"s = synthio.Synthesizer()\ns.note_info(200)", "ValueError", "note must be 0-127"},
        {"s = synthio.Synthesizer()\ns.change(retrigger=[1])", "TypeError", "retrigger must be of type LFO, not int"},
        {"s = synthio.Synthesizer()\ns.envelope = 3", "TypeError", "envelope must be of type Envelope, not int"},
        {"s = synthio.Synthesizer()\ns.deinit()\ns.press(1)", "ValueError",
         "Object has been deinitialized and can no longer be used. Create a new object."},
        {"with synthio.Synthesizer() as s:\n    pass\ns.pressed", "ValueError",
         "Object has been deinitialized and can no longer be used. Create a new object."},
        {"synthio.LFO(rate='x')", "TypeError", "rate must be of type BlockInput, not str"},
        {"synthio.LFO(array.array('h', [1]))", "ValueError", "waveform length must be 2-16384"},
        {"synthio.Math(1, 2)", "TypeError", "operation must be of type MathOperation, not int"},
        {"synthio.Math(synthio.MathOperation.SUM)", "TypeError", "'a' argument required"},
        {"synthio.Math(synthio.MathOperation.SUM, 'a')", "TypeError", "a must be of type BlockInput, not str"},
        {"synthio.Biquad(0, 100)", "TypeError", "mode must be of type FilterMode, not int"},
        {"synthio.Biquad(synthio.FilterMode.LOW_PASS, 'x')", "TypeError",
         "frequency must be of type BlockInput, not str"},
        {"synthio.MidiTrack(b'', 0)", "ValueError", "tempo must be >= 1"},
        {"synthio.MidiTrack(5, 10)", "TypeError", "object with buffer protocol required"},
        {"synthio.MidiTrack(b'', 10, sample_rate=0)", "ValueError", "sample_rate must be >= 1"},
        {"t = synthio.MidiTrack(b'', 10)\nt.tempo = 0", "ValueError", "tempo must be >= 1"},
        {"t = synthio.MidiTrack(b'', 10)\nt.deinit()\nt.tempo", "ValueError",
         "Object has been deinitialized and can no longer be used. Create a new object."},
        {"synthio.voct_to_hz(11.5)", "ValueError", "ctrl must be -11-11"},
        {"synthio.midi_to_hz(200)", "ValueError", "note must be -96-168"},
        {"audiocore.RawSample(array.array('f', [1.0]))", "ValueError",
         "buffer must be a bytearray or array of type 'h', 'H', 'b', or 'B'"},
        {"audiocore.RawSample(array.array('h', [1, 2, 3]), channel_count=2)", "ValueError",
         "Length of buffer must be an even multiple of channel_count * type_size"},
        {"audiocore.RawSample(b'ab', sample_rate=0)", "ValueError", "sample_rate must be >= 1"},
        {"audiocore.get_buffer(5)", "TypeError", "sample must be of type audiosample, not int"},
    };
    for (auto &c : cases) {
        // Every snippet starts by importing synthio, audiocore and array, so a row needs only the
        // code under test. The outcome's type and message are compared as strings.
        engine_test::outcome o = engine_test::run(std::string("import synthio, audiocore, array\n") + c.code + "\n");
        EXPECT_FALSE(o.ok) << c.code;
        EXPECT_EQ(o.type, c.type) << c.code;
        EXPECT_EQ(o.message, c.message) << c.code;
    }
}

TEST_F(SynthTest, PropertiesReadBackWhatWasSet) {
    // Builds objects with some keyword arguments, sets several properties afterwards, then
    // collects their read-back values in lists so one string comparison checks them all.
    run_ok("env = synthio.Envelope(attack_time=0.5)\n"
           "lfo = synthio.LFO(rate=3)\n"
           "n = synthio.Note(440, panning=lfo, envelope=env)\n"
           "n.frequency = 220\n"
           "n.amplitude = 0.25\n"
           "n.ring_frequency = 10\n"
           "f = synthio.Biquad(synthio.FilterMode.HIGH_SHELF, 500, Q=2, A=3)\n"
           "n.filter = f\n"
           "s = synthio.Synthesizer(sample_rate=22050, channel_count=2, envelope=env)\n"
           "r = [n.frequency, n.amplitude, n.panning is lfo, n.envelope is env, n.filter is f, n.ring_frequency,\n"
           "     f.mode, f.frequency, f.Q, f.A, s.sample_rate, s.channel_count, s.bits_per_sample, s.max_polyphony,\n"
           "     s.envelope is env, env.attack_time, env.sustain_level, lfo.rate, lfo.once, lfo.interpolate,\n"
           "     synthio.waveform_max_length, synthio.EnvelopeState.SUSTAIN]\n"
           "t = synthio.MidiTrack(b'', 7, sample_rate=8000)\n"
           "r2 = [t.tempo, t.sample_rate, t.channel_count, t.bits_per_sample, t.error_location]\n");
    // Integers that were set read back as floats: frequency 220 reads 220.0 and ring_frequency 10
    // reads 10.0. The script never sets max_polyphony 12, sustain_level 0.8, lfo.once False or
    // lfo.interpolate True, so those are the values the objects start with. Enum members print
    // with their class name.
    EXPECT_EQ(engine_test::str_of(global("r")),
              "[220.0, 0.25, True, True, True, 10.0, synthio.FilterMode.HIGH_SHELF, 500.0, 2.0, 3.0, 22050, 2, 16, "
              "12, True, 0.5, 0.8, 3.0, False, True, 16384, synthio.EnvelopeState.SUSTAIN]");
    // A track built from empty bytes reads back tempo 7, sample rate 8000, one channel and 16
    // bits, and error_location is None.
    EXPECT_EQ(engine_test::str_of(global("r2")), "[7, 8000, 1, 16, None]");
}

TEST_F(SynthTest, UnreachableSynthesizersAndTracksAreFinalisedSafely) {
    // Finalisers run during the sweep, in whatever order the blocks lie; deinit must not free what
    // the sweep may already have reclaimed.
    run_ok("import gc\n"
           "for i in range(40):\n"
           "    s = synthio.Synthesizer(channel_count=1 + i % 2)\n"
           "    s.press(60)\n"
           "    audiocore.get_buffer(s)\n"
           "    t = synthio.MidiTrack(bytes(100 + i), 10)\n"
           "    gc.collect()\n"
           "s = synthio.Synthesizer()\n"
           "s.press(69)\n"
           "gc.collect()\n"
           "r, b = audiocore.get_buffer(s)\n"
           "alive = [r, len(b), max(b) > 0]\n");
    // After all those sweeps a fresh synthesizer still renders: get_buffer gives 1 and a
    // 256-sample buffer, and pressing note 69 leaves at least one sample above zero.
    EXPECT_EQ(engine_test::str_of(global("alive")), "[1, 256, True]");
}

TEST_F(SynthTest, RawSampleGivesItsBufferAndKeepsItsFormat) {
    // Four int16 values in two channels give two frames at 16000 Hz. A bytearray gives an 8-bit
    // sample whose bytes come back unchanged as 0, 128 and 255.
    run_ok("raw = audiocore.RawSample(array.array('h', [1, -2, 3, -4]), channel_count=2, sample_rate=16000)\n"
           "r, buf = audiocore.get_buffer(raw)\n"
           "got = [r, list(buf), raw.sample_rate, raw.channel_count, raw.bits_per_sample]\n"
           "raw8 = audiocore.RawSample(bytearray([0, 128, 255]))\n"
           "r8, buf8 = audiocore.get_buffer(raw8)\n"
           "got8 = [r8, list(buf8), raw8.bits_per_sample]\n"
           "s = synthio.Synthesizer()\n"
           "rs, bufs = audiocore.get_buffer(s)\n"
           "gots = [rs, len(bufs)]\n"
           "s.deinit()\n"
           "gotd = audiocore.get_buffer(s)[0]\n");
    EXPECT_EQ(engine_test::str_of(global("got")), "[0, [1, -2, 3, -4], 16000, 2, 16]");
    EXPECT_EQ(engine_test::str_of(global("got8")), "[0, [0, 128, 255], 8]");
    EXPECT_EQ(engine_test::str_of(global("gots")), "[1, 256]");
    // After deinit, get_buffer's first item is 2. Before it the synthesizer gave 1, and a
    // RawSample gives 0.
    EXPECT_EQ(engine_test::str_of(global("gotd")), "2");
}

} // namespace
} // namespace synth_test
