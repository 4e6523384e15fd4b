// MIDI tracks: event timing in samples, tempo changes, running status, and malformed or truncated
// data, which stops playback where it was found without a crash or a hang.
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-module/synthio/MidiTrack.h"
#include "tests/unit/synthio/synth_fixture.h"

namespace synth_test {
namespace {

// Where sound is in a rendering: the first and last non-zero sample of each stretch of sound
// separated by at least `gap` silent samples.
std::vector<std::pair<size_t, size_t>> sounding(const std::vector<int16_t> &s, size_t gap = 512) {
    std::vector<std::pair<size_t, size_t>> parts;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == 0) {
            continue;
        }
        if (!parts.empty() && i - parts.back().second <= gap) {
            parts.back().second = i;
        } else {
            parts.push_back({i, i});
        }
    }
    return parts;
}

class MidiTest : public SynthTest {
  protected:
    // Plays a track given as a Python bytes expression to its end; the samples and last result.
    std::vector<int16_t> play(const std::string &track, const std::string &options, int *result) {
        run_ok("t = synthio.MidiTrack(" + track + options + ")\n");
        return pull(global("t"), 100000, result);
    }
    int error_location() {
        run_ok("e = t.error_location\n");
        qk_obj_t e = global("e");
        return e == qk_const_none ? -1 : int(qk_obj_get_int(e));
    }
};

// At 100 ticks a second and 10000 samples a second, a tick is 100 samples.
const char *two_notes = "b'\\x00\\x90\\x3c\\x64'"      // note on 60
                        "b'\\x64\\x80\\x3c\\x00'"      // 100 ticks later: note off
                        "b'\\x64\\x90\\x40\\x64'"      // 100 ticks later: note on 64
                        "b'\\x81\\x48\\x90\\x40\\x00'" // 200 ticks later: note on with velocity 0 is a note off
                        "b'\\x00\\xff\\x2f\\x00'";     // end of track

TEST_F(MidiTest, EventsHappenAfterTheirDeltaTimes) {
    int result = -1;
    std::vector<int16_t> out = play(two_notes, ", 100, sample_rate=10000", &result);
    EXPECT_EQ(result, GET_BUFFER_DONE);
    EXPECT_EQ(out.size(), 40000u);
    auto parts = sounding(out);
    ASSERT_EQ(parts.size(), 2u);
    // The gain comes up at the square wave's first sign change (half a period: 19 samples).
    EXPECT_LE(parts[0].first, 20u);
    // A release without an envelope ends within the block after it.
    EXPECT_GE(parts[0].second, 10000u - 2);
    EXPECT_LE(parts[0].second, 10000u + 256);
    EXPECT_GE(parts[1].first, 20000u);
    EXPECT_LE(parts[1].first, 20016u);
    std::vector<int16_t> first(out.begin() + 256, out.begin() + 9984);
    EXPECT_NEAR(zero_crossing_frequency(first, 10000), 261.63, 1.5);
    std::vector<int16_t> second(out.begin() + 20256, out.end());
    EXPECT_NEAR(zero_crossing_frequency(second, 10000), 329.63, 1.5);
    EXPECT_EQ(error_location(), -1);
}

TEST_F(MidiTest, TempoSetsTheTimingAndResetStartsAgain) {
    int result;
    // The same track at twice the tempo takes half the time.
    std::vector<int16_t> out = play(two_notes, ", 200, sample_rate=10000", &result);
    EXPECT_EQ(out.size(), 20000u);
    // A tempo meta event (500000 us a beat at 96 ticks a beat: 192 ticks a second) in front.
    out = play("b'\\x00\\xff\\x51\\x03\\x07\\xa1\\x20' + " + std::string(two_notes),
               ", 100, ticks_per_beat=96, sample_rate=19200", &result);
    EXPECT_EQ(out.size(), 400u * 100);
    run_ok("tempo = t.tempo\n");
    EXPECT_EQ(qk_obj_get_int(global("tempo")), 192);
    // Starting over plays the whole track again, tempo change included.
    run_ok("audiocore.reset_buffer(t)\n");
    EXPECT_EQ(pull(global("t"), 100000, &result).size(), 400u * 100);
    // Starting over restores the tempo given at construction before the track changes it.
    run_ok("t = synthio.MidiTrack(b'\\x00\\x90\\x3c\\x64\\x64\\xff\\x51\\x03\\x07\\xa1\\x20\\x64\\x80\\x3c\\x00', 100,"
           " ticks_per_beat=96, sample_rate=10000)\n");
    EXPECT_EQ(pull(global("t"), 100000, &result).size(), 10000u + 100u * 10000 / 192);
    run_ok("after = t.tempo\naudiocore.reset_buffer(t)\nreset = t.tempo\n");
    EXPECT_EQ(qk_obj_get_int(global("after")), 192);
    EXPECT_EQ(qk_obj_get_int(global("reset")), 100);
    // Changing the tempo mid-wait rescales what is left of the wait.
    run_ok("t = synthio.MidiTrack(" + std::string(two_notes) + ", 100, sample_rate=10000)\n");
    std::vector<int16_t> start = pull(global("t"), 20); // 5120 of the 10000 samples
    run_ok("t.tempo = 50\n");
    std::vector<int16_t> rest = pull(global("t"), 100000, &result);
    // (10000 - 5120) * 2 + 20000 + 40000 samples remain.
    EXPECT_EQ(rest.size(), size_t((10000 - 5120) * 2 + 20000 + 40000));
}

TEST_F(MidiTest, RunningStatusAndSkippedEventsAreFollowed) {
    int result;
    std::vector<int16_t> out = play("b'\\x00\\xb0\\x07\\x64'"           // control change: skipped
                                    "b'\\x00\\xc0\\x05'"                // program change: one data byte
                                    "b'\\x00\\xf0\\x03\\x01\\x02\\xf7'" // system exclusive: skipped by length
                                    "b'\\x00\\xff\\x01\\x02hi'"         // a text meta event: skipped
                                    "b'\\x00\\x90\\x3c\\x64'"
                                    "b'\\x64\\x3c\\x00'" // running status: note 60 off
                                    "b'\\x64\\x3e\\x40'" // running status: note 62 on
                                    "b'\\x64\\x3e\\x00'",
                                    ", 100, sample_rate=10000", &result);
    EXPECT_EQ(result, GET_BUFFER_DONE);
    EXPECT_EQ(error_location(), -1);
    EXPECT_EQ(out.size(), 30000u);
    auto parts = sounding(out);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_GE(parts[1].first, 20000u);
}

TEST_F(MidiTest, MalformedDataStopsWhereItIsFound) {
    const struct {
        const char *track;
        int error_location;
        size_t samples; // played before the end
    } cases[] = {
        {"b'\\x00\\x90\\x3c\\x64\\x64\\x90\\x3e'", 7, 10000},                           // truncated last event
        {"b'\\x00\\x90\\x3c\\x64\\x64'", -1, 10000},                                    // ends after a wait: no error
        {"b'\\x00\\x3c\\x64'", 1, 0},                                                   // data with no running status
        {"b'\\x00\\x90\\xbc\\x64'", 2, 0},                                              // note number above 127
        {"b'\\x00\\x90\\x3c\\xe4'", 2, 0},                                              // velocity above 127
        {"b'\\x00\\xc0\\x85'", 2, 0},                                                   // program number above 127
        {"b'\\x00\\xf3\\x01'", 1, 0},                                                   // an unknown status
        {"b'\\xff\\xff\\xff\\xff\\x7f\\x90\\x3c\\x64'", 4, 0},                          // a delta of five bytes
        {"b'\\x00\\xff\\x51\\x03\\x07'", 5, 0},                                         // meta data past the end
        {"b'\\x00\\xf0\\x81'", 3, 0},                                                   // a length that runs out
        {"b'\\x00\\x90\\x3c\\x64\\x64\\xff\\x2f\\x00\\x64\\x90\\x3c\\x64'", -1, 10000}, // end of track ends it
    };
    for (auto &c : cases) {
        int result = -1;
        std::vector<int16_t> out = play(c.track, ", 100, sample_rate=10000", &result);
        EXPECT_EQ(result, GET_BUFFER_DONE) << c.track;
        EXPECT_EQ(error_location(), c.error_location) << c.track;
        EXPECT_EQ(out.size(), c.samples) << c.track;
    }
}

TEST_F(MidiTest, FromFileReadsAStandardMidiFile) {
    run_ok("import io\n"
           "track = " +
           std::string(two_notes) +
           "\n"
           "def midi(fmt=0, ntracks=1, division=50, body=track, declared=None):\n"
           "    n = len(body) if declared is None else declared\n"
           "    return (b'MThd' + (6).to_bytes(4, 'big') + fmt.to_bytes(2, 'big') + ntracks.to_bytes(2, 'big')\n"
           "            + division.to_bytes(2, 'big') + b'MTrk' + n.to_bytes(4, 'big') + body)\n"
           "f = io.BytesIO(midi())\n"
           "f.read(3)\n" // from_file rewinds
           "t = synthio.from_file(f, sample_rate=10000)\n"
           "tempo = t.tempo\n"
           // SMPTE: 25 frames a second, 40 ticks a frame: 1000 ticks a second.
           "smpte = synthio.from_file(io.BytesIO(midi(division=((256 - 25) << 8) | 40)), sample_rate=10000)\n"
           "smpte_tempo = smpte.tempo\n");
    // 120 beats a minute at 50 ticks a beat: 100 ticks a second.
    EXPECT_EQ(qk_obj_get_int(global("tempo")), 100);
    EXPECT_EQ(qk_obj_get_int(global("smpte_tempo")), 1000);
    int result;
    std::vector<int16_t> out = pull(global("t"), 100000, &result);
    EXPECT_EQ(out.size(), 40000u);
    out = pull(global("smpte"), 100000, &result);
    EXPECT_EQ(out.size(), 4000u);

    const struct {
        const char *code;
        const char *type;
        const char *message;
    } errors[] = {
        {"synthio.from_file(io.BytesIO(midi(fmt=1)))", "ValueError", "Invalid file"},
        {"synthio.from_file(io.BytesIO(midi(ntracks=2)))", "ValueError", "Invalid file"},
        {"synthio.from_file(io.BytesIO(b'MThd'))", "ValueError", "Invalid file"},
        {"synthio.from_file(io.BytesIO(midi().replace(b'MTrk', b'MXrk')))", "ValueError", "Invalid file"},
        {"synthio.from_file(io.BytesIO(midi(declared=1000)))", "ValueError", "Invalid file"},
        {"synthio.from_file(io.StringIO('MThd'))", "TypeError", "file must be a file opened in byte mode"},
        {"synthio.from_file(5)", "TypeError", "file must be a file opened in byte mode"},
        {"synthio.from_file(io.BytesIO(midi()), sample_rate=0)", "ValueError", "sample_rate must be >= 1"},
    };
    for (auto &e : errors) {
        engine_test::outcome o =
            engine_test::run("import io, synthio\n"
                             "track = " +
                             std::string(two_notes) +
                             "\n"
                             "def midi(fmt=0, ntracks=1, division=50, body=track, declared=None):\n"
                             "    n = len(body) if declared is None else declared\n"
                             "    return (b'MThd' + (6).to_bytes(4, 'big') + fmt.to_bytes(2, 'big')"
                             " + ntracks.to_bytes(2, 'big') + division.to_bytes(2, 'big') + b'MTrk'"
                             " + n.to_bytes(4, 'big') + body)\n" +
                             e.code + "\n");
        EXPECT_FALSE(o.ok) << e.code;
        EXPECT_EQ(o.type, e.type) << e.code;
        EXPECT_EQ(o.message, e.message) << e.code;
    }
}

} // namespace
} // namespace synth_test
