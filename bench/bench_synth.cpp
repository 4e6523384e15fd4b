// Benchmark of the synthesizer: how many voices can be synthesised in real time at 44.1 kHz stereo on
// one core. Each configuration renders ten seconds of audio with all twelve voices sounding; the
// voice count in real time is twelve times the ratio of audio time to the time it took.
#include <math.h>
#include <stdio.h>

#include "bench/bench_support.h"
#include "py/malloc.h"
#include "py/objarray.h"
#include "shared-bindings/synthio/Note.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/LFO.h"
#include "shared-module/synthio/Synthesizer.h"

namespace {

// 1 MiB for the notes, LFOs, filter, synthesizer and wavetable.
constexpr size_t HEAP_SIZE = 1024 * 1024;
alignas(16) uint8_t heap[HEAP_SIZE];
constexpr uint32_t RATE = 44100;
constexpr double SECONDS = 10;

// Writes the type pointer into the first word, so T must begin with its type pointer; the other
// fields start zeroed.
template <typename T>
T *make(const qk_obj_type_t *type) {
    T *o = (T *)m_malloc0(sizeof(T));
    *(const qk_obj_type_t **)o = type;
    return o;
}

qk_obj_t sine_table(size_t n) {
    // 16-bit items; 32000 stays under the int16 limit of 32767. n samples make one period.
    qk_obj_array_t *a = qk_obj_array_new(&qk_type_array, 'h', n);
    int16_t *items = (int16_t *)a->items;
    for (size_t i = 0; i < n; i++) {
        items[i] = int16_t(32000 * sin(2 * M_PI * double(i) / double(n)));
    }
    return QK_OBJ_FROM_PTR(a);
}

enum Kind { SQUARE, SINE, SINE_ENVELOPE_LFO, SINE_FILTER_LFO, RING };

synthio_note_obj_t *make_note(Kind kind, int i, qk_obj_t sine, qk_obj_t lfo, qk_obj_t filter) {
    auto *n = make<synthio_note_obj_t>(&synthio_note_type);
    qk_obj_t zero = qk_obj_new_float(0), one = qk_obj_new_float(1);
    // i % 3 - 1 cycles -1, 0, 1, giving pans of -0.5, 0 and 0.5 across the twelve voices.
    n->panning.obj = qk_obj_new_float(float(i % 3 - 1) * 0.5f);
    n->amplitude.obj = qk_obj_new_float(0.2f);
    // Only SINE_ENVELOPE_LFO bends its pitch from the shared LFO.
    n->bend.obj = kind == SINE_ENVELOPE_LFO ? lfo : zero;
    n->ring_bend.obj = zero;
    n->waveform_loop_start.obj = zero;
    n->waveform_loop_end.obj = qk_obj_new_float(16384);
    n->ring_waveform_loop_start.obj = zero;
    n->ring_waveform_loop_end.obj = qk_obj_new_float(16384);
    (void)one;
    // SQUARE leaves the waveform as none, which the caller labels the default square wave.
    n->waveform_obj = kind == SQUARE ? qk_const_none : sine;
    n->ring_waveform_obj = kind == RING ? sine : qk_const_none;
    n->envelope_obj = qk_const_none;
    n->filter_obj = kind == SINE_FILTER_LFO ? filter : qk_const_none;
    // Voice i sits i semitones above 110 Hz; for example, i = 11 gives about 207.65 Hz.
    synthio_note_set_frequency(n, float(110 * pow(2.0, i / 12.0)));
    synthio_note_set_ring_frequency(n, kind == RING ? 30.0f : 0.0f);
    return n;
}

uint32_t len_last(const synthio_synthesizer_obj_t *s) {
    return s->synth.last_buffer_length / 2u;
}

double run(Kind kind, const char *name, qk_obj_t sine) {
    auto *s = make<synthio_synthesizer_obj_t>(&synthio_synthesizer_type);
    s->blocks = qk_const_none;
    // RATE with 2 channels, matching the stereo report.
    synthio_synth_init(&s->synth, RATE, 2, qk_const_none, qk_const_none);
    auto *lfo = make<synthio_lfo_obj_t>(&synthio_lfo_type);
    lfo->rate.obj = qk_obj_new_float(5);
    lfo->scale.obj = qk_obj_new_float(0.05f);
    lfo->offset.obj = qk_obj_new_float(0);
    lfo->phase_offset.obj = qk_obj_new_float(0);
    lfo->waveform_obj = qk_const_none;
    lfo->interpolate = true;
    auto *cutoff = make<synthio_lfo_obj_t>(&synthio_lfo_type);
    *cutoff = *lfo;
    cutoff->scale.obj = qk_obj_new_float(800);
    cutoff->offset.obj = qk_obj_new_float(1500);
    auto *filter = make<synthio_biquad_obj_t>(&synthio_biquad_type);
    synthio_biquad_init(filter, SYNTHIO_LOW_PASS);
    filter->f0.obj = QK_OBJ_FROM_PTR(cutoff);
    filter->Q.obj = qk_obj_new_float(0.7071f);
    filter->A.obj = qk_obj_new_float(1);
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; i++) {
        synthio_note_obj_t *n = make_note(kind, i, sine, QK_OBJ_FROM_PTR(lfo), QK_OBJ_FROM_PTR(filter));
        synthio_note_start(n, RATE);
        // Adds n as a sounding note, with none as the note to release.
        synthio_span_change_note(&s->synth, qk_const_none, QK_OBJ_FROM_PTR(n));
    }
    // The count is truncated, so the audio time below is recomputed from buffers instead of from
    // SECONDS.
    size_t buffers = size_t(SECONDS * RATE / SYNTHIO_MAX_DUR);
    uintptr_t check = 0;
    int peak = 0;
    auto t0 = bench::clock_type::now();
    for (size_t b = 0; b < buffers; b++) {
        uint8_t *buffer;
        uint32_t len;
        synthio_synthesizer_get_buffer(s, false, 0, &buffer, &len);
        // Folding one byte of each buffer into the sink keeps the rendering from being dropped.
        check += buffer[len / 2];
    }
    // The last buffer's peak shows that the voices really sounded.
    for (uint32_t i = 0; i < len_last(s); i++) {
        int v = s->synth.buffers[s->synth.buffer_index][i];
        // Keeps the largest absolute sample value.
        peak = v < 0 ? (-v > peak ? -v : peak) : (v > peak ? v : peak);
    }
    // ops = 1 makes ns_since return the total nanoseconds.
    double seconds = bench::ns_since(t0, 1) / 1e9;
    bench::sink = check;
    double audio = double(buffers) * SYNTHIO_MAX_DUR / RATE;
    // The voices the core could run in real time. For example, 10 s of audio rendered in 0.5 s
    // gives 12 * 20 = 240.
    double voices = SYNTHIO_MAX_POLYPHONY * audio / seconds;
    // The share of a core is 100 * seconds / audio, so the example above gives 5%.
    printf("%-32s %5.2f s audio in %6.3f s: %6.0f voices in real time (%.2f%% of a core for 12), peak %d\n", name,
           audio, seconds, voices, 100 * seconds / audio, peak);
    return voices;
}

} // namespace

int main() {
    bench::start_vm(heap, sizeof(heap));
    qk_obj_t sine = sine_table(512);
    printf("synthio at %u Hz stereo, 12 voices held:\n", unsigned(RATE));
    run(SQUARE, "square wave (default)", sine);
    run(SINE, "512-sample sine wavetable", sine);
    run(SINE_ENVELOPE_LFO, "sine, bend from a shared LFO", sine);
    run(SINE_FILTER_LFO, "sine, low-pass swept by an LFO", sine);
    run(RING, "sine, ring-modulated", sine);
    return 0;
}
