// The synthesizer engine: wavetable voices with loop points and ring modulation, per-voice filters,
// gain changes at zero crossings, envelopes stepped once per 256-sample block and a soft mix-down.
#include "shared-module/synthio/synth.h"

#include <cstring>

#include "py/malloc.h"
#include "py/obj.h"
#include "py/objtuple.h"
#include "shared-bindings/synthio/Note.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-module/synthio/Biquad.h"

uint8_t synthio_global_tick;
qk_float_t synthio_global_rate_scale;
qk_float_t synthio_global_W_scale;

namespace {

// The default waveform: a square wave of two samples.
const int16_t square_wave[] = {-32768, 32767};

// 2^(i/12) in Q15 minus one, i = 0..12.
const uint16_t pitch_bend_table[] = {0, 1948, 4013, 6200, 8517, 10972, 13573, 16329, 19248, 22341, 25618, 29090, 32768};

// Frequencies of the MIDI notes of the top octave (C9 ... B9) in Hz, from which every MIDI note's
// phase increment is derived by shifting.
const uint16_t notes[] = {8372, 8870, 9397, 9956, 10548, 11175, 11840, 12544, 13290, 14080, 14917, 15804};

// Only an exact Note counts. Any other non-None voice object is treated as a small-int MIDI note
// number by the synthesis loop.
bool is_note(qk_obj_t obj) {
    return qk_obj_is_exact_type(obj, &synthio_note_type);
}

// Converts a duration into a per-block envelope step: n is the time in samples, and the step is
// |delta| * 256 / n, clamped to 1..32767 and signed like delta. For example, 0.1 s at 48000 Hz
// gives n = 4800, and delta 32767 gives a step of 1747, which reaches full level in 19 blocks. A
// zero, negative or NaN time, or one rounding to no samples, returns 32767, which reaches the
// level in one step.
int32_t rate(qk_float_t time, qk_float_t delta, uint32_t sample_rate) {
    float samples = time * float(sample_rate);
    int32_t n = int32_t(samples + 0.5f);
    if (!(time > 0) || n <= 0) {
        return 32767;
    }
    float step = delta < 0 ? -delta : delta;
    int32_t r = int32_t(step * 256 / float(n));
    if (r < 1) {
        r = 1;
    }
    if (r > 32767) {
        r = 32767;
    }
    return delta < 0 ? -r : r;
}

// Brings a 16.16 phase into [lo, hi) of a loop.
uint32_t wrap_accum(uint32_t accum, uint32_t lo, uint32_t hi) {
    // Below lo the phase snaps to the loop start; at or past hi it is folded back into the loop.
    // For example, lo 0x10000 and hi 0x50000 take 0x60000 to 0x10000 + 0x50000 % 0x40000 =
    // 0x20000.
    if (accum < lo) {
        return lo;
    }
    if (accum >= hi) {
        return lo + (accum - lo) % (hi - lo);
    }
    return accum;
}

// Start is clamped to 0..len-1 (NaN gives 0) and end to s+1..len (NaN gives s+1), so the loop
// always spans at least one sample inside the wave. For example, len 100, start 150 and end 20
// give 99..100.
void loop_points(qk_float_t start_f, qk_float_t end_f, uint32_t len, uint32_t *start, uint32_t *end) {
    int32_t s = int32_t(start_f);
    if (!(start_f >= 0)) {
        s = 0;
    } else if (start_f > float(len - 1)) {
        s = int32_t(len - 1);
    }
    int32_t e;
    if (!(end_f >= float(s + 1))) {
        e = s + 1;
    } else if (end_f > float(len)) {
        e = int32_t(len);
    } else {
        e = int32_t(end_f);
    }
    *start = uint32_t(s);
    *end = uint32_t(e);
}

// Runs one oscillator over dur samples; false (and nothing written) when the increment is more than
// half the loop, i.e. the wave cannot be represented at this sample rate.
bool oscillate(const int16_t *wave, uint32_t start, uint32_t end, uint32_t increment, uint32_t *accum_io, int16_t *out,
               int dur) {
    // The loop bounds are 16.16 sample positions. Because the increment is at most half a loop,
    // one subtraction per sample brings the phase back under hi. The phase advances before the
    // read, so the first output sample is one increment past the stored phase.
    uint32_t lo = start << 16, hi = end << 16, loop = hi - lo;
    if (increment > loop / 2) {
        return false;
    }
    uint32_t accum = wrap_accum(*accum_io, lo, hi);
    for (int i = 0; i < dur; i++) {
        accum += increment;
        if (accum >= hi) {
            accum -= loop;
        }
        out[i] = wave[accum >> 16];
    }
    *accum_io = accum;
    return true;
}

// A Note uses its own definition only when it has an envelope object. MIDI note numbers and Notes
// without one fall back to the synthesizer's global definition.
const synthio_envelope_definition_t *voice_envelope(const synthio_synth_t *synth, qk_obj_t note) {
    if (is_note(note)) {
        const synthio_note_obj_t *n = (const synthio_note_obj_t *)QK_OBJ_TO_PTR(note);
        if (n->envelope_obj != qk_const_none) {
            return &n->envelope_def;
        }
    }
    return &synth->global_envelope_definition;
}

} // namespace

// On any failure the outputs are left untouched, so callers preset defaults before calling. The
// length is in 16-bit samples: bytes / 2, which must fall within 2..16384.
bool synthio_waveform_get(qk_obj_t obj, const int16_t **samples, uint32_t *len) {
    if (obj == qk_const_none || obj == QK_OBJ_NULL) {
        return false;
    }
    qk_buffer_info_t info;
    if (!qk_get_buffer(obj, &info, QK_BUFFER_READ) || info.typecode != 'h') {
        return false;
    }
    uint32_t n = uint32_t(info.len / 2);
    if (n < SYNTHIO_MIN_WAVEFORM_LENGTH || n > SYNTHIO_WAVEFORM_MAX_LENGTH) {
        return false;
    }
    *samples = (const int16_t *)info.buf;
    *len = n;
    return true;
}

// The bend is split into whole octaves (an arithmetic shift, so -16384 gives -1) and a fraction
// scaled to Q16 semitones, where 32768 units make 12 semitones. The table is interpolated between
// index and index+1, which stays at or below 12 because the fraction is below one octave. The Q15
// factor is then shifted by 15 - octaves. For example, bend 32768 gives factor 32768 and shift 14,
// doubling the frequency. Bend -16384 gives index 6, a factor of about 1.414, and shift 16,
// roughly 0.707 times. Only positive overflow is clamped.
int32_t synthio_pitch_bend(int32_t frequency_scaled, int32_t bend) {
    if (bend == 0) {
        return frequency_scaled;
    }
    int32_t octaves = bend >> 15;                     // floor, also for negative bends
    uint32_t fraction = uint32_t(bend & 0x7fff) * 24; // Q16 semitones
    uint32_t index = fraction >> 16;
    uint32_t weight = fraction & 0xffff;
    int32_t lo = pitch_bend_table[index], hi = pitch_bend_table[index + 1];
    int32_t factor = lo + int32_t((int64_t(hi - lo) * weight) >> 16) + 32768;
    int64_t f = int64_t(frequency_scaled) * factor;
    int shift = 15 - octaves;
    int64_t result = shift >= 0 ? f >> shift : f << -shift;
    if (result > INT32_MAX) {
        result = INT32_MAX;
    }
    return int32_t(result);
}

// Rounded phase increment in 16.16 samples per output sample. For example, 440 Hz (440 << 16) on a
// 256-sample loop at 48000 Hz gives 153791.
uint32_t synthio_frequency_convert_scaled_to_dds(uint64_t frequency_scaled, int32_t dds_length, uint32_t sample_rate) {
    return uint32_t((frequency_scaled * uint64_t(dds_length) + sample_rate / 2) / sample_rate);
}

// Samples within ±28000 pass unchanged. The excess beyond that is scaled by 735/65536 before the
// final hard clamp. For example, 40000 becomes 28000 + (12000 * 735 >> 16) = 28134.
int16_t synthio_mix_down_sample(int32_t sample) {
    if (sample < SYNTHIO_MIX_DOWN_RANGE_LOW) {
        sample = (((sample - SYNTHIO_MIX_DOWN_RANGE_LOW) * SYNTHIO_MIX_DOWN_SCALE) >> 16) + SYNTHIO_MIX_DOWN_RANGE_LOW;
    } else if (sample > SYNTHIO_MIX_DOWN_RANGE_HIGH) {
        sample =
            (((sample - SYNTHIO_MIX_DOWN_RANGE_HIGH) * SYNTHIO_MIX_DOWN_SCALE) >> 16) + SYNTHIO_MIX_DOWN_RANGE_HIGH;
    }
    if (sample > 32767) {
        sample = 32767;
    } else if (sample < -32768) {
        sample = -32768;
    }
    return int16_t(sample);
}

// None gives a full-level envelope whose attack, decay and release each take a single step.
void synthio_envelope_definition_set(synthio_envelope_definition_t *def, qk_obj_t obj, uint32_t sample_rate) {
    if (obj == qk_const_none || obj == QK_OBJ_NULL) {
        def->attack_level = 32767;
        def->sustain_level = 32767;
        def->attack_step = 32767;
        def->decay_step = -32767;
        def->release_step = -32767;
        return;
    }
    size_t n;
    qk_obj_t *fields;
    // The fields are read by position: attack time, decay time, release time, attack level,
    // sustain level.
    qk_obj_get_array(obj, &n, &fields);
    qk_float_t attack_time = qk_obj_get_float(fields[0]);
    qk_float_t decay_time = qk_obj_get_float(fields[1]);
    qk_float_t release_time = qk_obj_get_float(fields[2]);
    qk_float_t attack_level = qk_obj_get_float(fields[3]);
    qk_float_t sustain_level = qk_obj_get_float(fields[4]);
    def->attack_level = uint16_t(32767 * attack_level);
    // The sustain level is relative to the attack level. For example, attack 0.8 and sustain 0.5
    // give 26213 and 13106.
    def->sustain_level = uint16_t(32767 * sustain_level * attack_level);
    def->attack_step = int16_t(rate(attack_time, def->attack_level, sample_rate));
    def->decay_step = int16_t(-rate(decay_time, qk_float_t(def->attack_level) - def->sustain_level, sample_rate));
    // The release step is sized from the sustain level, or from the attack level when the sustain
    // level is 0.
    qk_float_t release_from = def->sustain_level ? def->sustain_level : def->attack_level;
    def->release_step = int16_t(-rate(release_time, release_from, sample_rate));
}

// The definition is unused. A new voice starts silent, at the beginning of its attack, with no
// partial block counted.
void synthio_envelope_state_init(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def) {
    (void)def;
    state->level = 0;
    state->substep = 0;
    state->state = SYNTHIO_ENVELOPE_STATE_ATTACK;
}

void synthio_envelope_state_release(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def) {
    (void)def;
    state->state = SYNTHIO_ENVELOPE_STATE_RELEASE;
}

// substep counts samples, and each whole SYNTHIO_MAX_DUR of them makes one envelope step, with the
// remainder carried over. For example, three calls with n = 100 make one step and leave substep at
// 44. Attack ends at attack_level, and decay ends at sustain_level. Release stops at 0, which is
// what makes synthesis free the voice.
void synthio_envelope_state_step(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def, int n) {
    state->substep += n;
    while (state->substep >= SYNTHIO_MAX_DUR) {
        state->substep -= SYNTHIO_MAX_DUR;
        int32_t level = state->level;
        switch (state->state) {
            case SYNTHIO_ENVELOPE_STATE_SUSTAIN:
                break;
            case SYNTHIO_ENVELOPE_STATE_ATTACK:
                level += def->attack_step;
                if (level >= def->attack_level) {
                    level = def->attack_level;
                    state->state = SYNTHIO_ENVELOPE_STATE_DECAY;
                }
                break;
            case SYNTHIO_ENVELOPE_STATE_DECAY:
                level += def->decay_step;
                if (level <= def->sustain_level) {
                    level = def->sustain_level;
                    state->state = SYNTHIO_ENVELOPE_STATE_SUSTAIN;
                }
                break;
            case SYNTHIO_ENVELOPE_STATE_RELEASE:
                level += def->release_step;
                if (level < 0) {
                    level = 0;
                }
                break;
        }
        state->level = int16_t(level);
    }
}

// The definition is computed with base.sample_rate, so the sample rate must already be set when
// this runs.
void synthio_synth_envelope_set(synthio_synth_t *synth, qk_obj_t envelope_obj) {
    synth->envelope_obj = envelope_obj;
    synthio_envelope_definition_set(&synth->global_envelope_definition, envelope_obj, synth->base.sample_rate);
}

// A released envelope at level 0 with no note makes every voice both empty and the quietest
// candidate for stealing.
void synthio_synth_reset(synthio_synth_t *synth) {
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; i++) {
        synth->span.note_obj[i] = qk_const_none;
        synth->accum[i] = 0;
        synth->ring_accum[i] = 0;
        synth->envelope_state[i] = {0, 0, SYNTHIO_ENVELOPE_STATE_RELEASE};
        synth->active_loudness[i][0] = synth->active_loudness[i][1] = 0;
    }
    synth->other_channel = SYNTHIO_NO_OTHER_CHANNEL;
}

void synthio_synth_init(synthio_synth_t *synth, uint32_t sample_rate, int channel_count, qk_obj_t waveform_obj,
                        qk_obj_t envelope_obj) {
    synth->base.sample_rate = sample_rate;
    synth->base.bits_per_sample = 16;
    synth->base.channel_count = uint8_t(channel_count);
    synth->base.samples_signed = 1;
    synth->base.single_buffer = false;
    // The length is in bytes: 256 samples times 2 bytes times the channel count, for example 1024
    // for stereo.
    synth->buffer_length = uint16_t(SYNTHIO_MAX_DUR * 2 * channel_count);
    synth->base.max_buffer_length = synth->buffer_length;
    synth->last_buffer_length = 0;
    synth->buffer_index = 0;
    synth->other_buffer_index = 0;
    synth->waveform_obj = waveform_obj;
    synth->filter_obj = qk_const_none;
    synth->span.dur = 0;
    synthio_synth_reset(synth);
    // This comes after sample_rate is stored and after reset, because the envelope definition is
    // derived from the sample rate.
    synthio_synth_envelope_set(synth, envelope_obj);
    // The buffers hold no object pointers, so the collector need not scan them.
    synth->buffers[0] = nullptr;
    synth->buffers[1] = nullptr;
    synth->buffers[0] = (int16_t *)m_malloc_without_collect(synth->buffer_length);
    synth->buffers[1] = (int16_t *)m_malloc_without_collect(synth->buffer_length);
}

void synthio_synth_deinit(synthio_synth_t *synth) {
    // The buffers are dropped, not freed: deinit also runs as the finaliser during a sweep, which
    // may already have reclaimed them.
    synth->buffers[0] = nullptr;
    synth->buffers[1] = nullptr;
    synth->waveform_obj = qk_const_none;
    synth->envelope_obj = qk_const_none;
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; i++) {
        synth->span.note_obj[i] = qk_const_none;
    }
}

// The deinitialised state is read from buffers[0] alone, which deinit sets to null.
bool synthio_synth_deinited(const synthio_synth_t *synth) {
    return synth->buffers[0] == nullptr;
}

// The first loop finds the voice holding note. For None it finds the first empty voice, which is
// preferred over stealing. Only when every voice is occupied is a releasing voice taken, the
// lowest level winning and ties going to the lower index. Voices still held are never stolen, so
// -1 means that all voices are held, or that a non-None note is not playing.
int synthio_find_channel(synthio_synth_t *synth, qk_obj_t note) {
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; i++) {
        if (synth->span.note_obj[i] == note) {
            return i;
        }
    }
    if (note != qk_const_none) {
        return -1;
    }
    int best = -1;
    int16_t best_level = INT16_MAX;
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; i++) {
        if (synth->envelope_state[i].state == SYNTHIO_ENVELOPE_STATE_RELEASE &&
            synth->envelope_state[i].level < best_level) {
            best = i;
            best_level = synth->envelope_state[i].level;
        }
    }
    return best;
}

const synthio_envelope_definition_t *synthio_synth_voice_envelope(const synthio_synth_t *synth, int chan) {
    return voice_envelope(synth, synth->span.note_obj[chan]);
}

bool synthio_synth_voice_held(const synthio_synth_t *synth, int chan) {
    return synth->span.note_obj[chan] != qk_const_none &&
        synth->envelope_state[chan].state != SYNTHIO_ENVELOPE_STATE_RELEASE;
}

// Releasing first lets a voice freed by old_note be found again if new_note is the same object.
void synthio_span_change_note(synthio_synth_t *synth, qk_obj_t old_note, qk_obj_t new_note) {
    if (old_note != qk_const_none) {
        int chan = synthio_find_channel(synth, old_note);
        if (chan >= 0) {
            synthio_envelope_state_release(&synth->envelope_state[chan], synthio_synth_voice_envelope(synth, chan));
        }
    }
    if (new_note == qk_const_none) {
        return;
    }
    int chan = synthio_find_channel(synth, new_note);
    if (chan >= 0) {
        synthio_envelope_state_t *st = &synth->envelope_state[chan];
        // A retriggered voice that is still audible keeps its level and phase. Only its state goes
        // back to attack.
        if (st->level != 0) {
            // Already sounding: attack again from where it is, without a click.
            st->state = SYNTHIO_ENVELOPE_STATE_ATTACK;
            return;
        }
        st->substep = 0;
    } else {
        chan = synthio_find_channel(synth, qk_const_none);
        // With every voice held, the new note is silently dropped.
        if (chan < 0) {
            return;
        }
    }
    synth->span.note_obj[chan] = new_note;
    const synthio_envelope_definition_t *def = voice_envelope(synth, new_note);
    synthio_envelope_state_init(&synth->envelope_state[chan], def);
    // The freshly initialised envelope is advanced one block at once, so its level is already a
    // non-zero attack step. Without this, synthesis would see level 0 and free the voice before it
    // ever sounded.
    synthio_envelope_state_step(&synth->envelope_state[chan], def, SYNTHIO_MAX_DUR);
    // The oscillator and ring phases restart at 0 for the new note.
    synth->accum[chan] = 0;
    synth->ring_accum[chan] = 0;
}

void synthio_synth_release_all(synthio_synth_t *synth) {
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; i++) {
        if (synth->span.note_obj[i] != qk_const_none) {
            synthio_envelope_state_release(&synth->envelope_state[i], synthio_synth_voice_envelope(synth, i));
        }
    }
}

namespace {

// Mixes one voice's block into the accumulator: the gain changes from `active` to `pending` at the
// first zero crossing (or zero sample) after a non-zero sample, so that a change makes no click.
void mix_voice(const int16_t *wave, int dur, int channels, int16_t active[2], const int16_t pending[2], int32_t *out) {
    // Samples before the crossing are mixed at the old gain, and the break leaves i at the first
    // sample of the new gain. For example, samples 100, 50 and -20 switch at the third. If no
    // crossing occurs in this block, active is still set to pending below, so a change never lasts
    // past one block. Gains are divided by 65536, so a level of 32767 mixes a sample at about half
    // scale. Stereo output is interleaved.
    int i = 0;
    if (active[0] != pending[0] || active[1] != pending[1]) {
        int16_t last = 0;
        for (; i < dur; i++) {
            int16_t s = wave[i];
            if (last != 0 && (s == 0 || (s < 0) != (last < 0))) {
                break;
            }
            last = s;
            if (channels == 1) {
                out[i] += (int32_t(s) * active[0]) / 65536;
            } else {
                out[2 * i] += (int32_t(s) * active[0]) / 65536;
                out[2 * i + 1] += (int32_t(s) * active[1]) / 65536;
            }
        }
    }
    active[0] = pending[0];
    active[1] = pending[1];
    if (channels == 1) {
        for (; i < dur; i++) {
            out[i] += (int32_t(wave[i]) * active[0]) / 65536;
        }
    } else {
        for (; i < dur; i++) {
            int32_t s = wave[i];
            out[2 * i] += (s * active[0]) / 65536;
            out[2 * i + 1] += (s * active[1]) / 65536;
        }
    }
}

} // namespace

int16_t *synthio_synth_synthesize(synthio_synth_t *synth, uint8_t channel, uint32_t *buffer_length) {
    // A request for the channel not produced last time returns that same buffer without
    // synthesising again. Clearing other_channel makes the next request for that channel
    // synthesise anew.
    if (channel == synth->other_channel) {
        *buffer_length = synth->last_buffer_length;
        synth->other_channel = SYNTHIO_NO_OTHER_CHANNEL;
        return synth->buffers[synth->other_buffer_index];
    }
    uint32_t sample_rate = synth->base.sample_rate;
    // Bumping the tick invalidates every block's cached value for this buffer. The rate scales are
    // set here for blocks that tick during this call, for example 256/48000 at 48000 Hz.
    synthio_global_tick++;
    synthio_global_rate_scale = 256.0f / qk_float_t(sample_rate);
    synthio_global_W_scale = 2 * 3.14159265358979f / qk_float_t(sample_rate);

    // Output alternates between the two buffers, so the buffer returned previously is not
    // overwritten while this one is written.
    synth->buffer_index = !synth->buffer_index;
    synth->other_buffer_index = synth->buffer_index;
    synth->other_channel = uint8_t(1 - channel);

    int channels = synth->base.channel_count;
    // Long spans are consumed 256 samples at a time. For example, a span of 600 gives 256, 256,
    // then 88. A span of 0 gives an empty buffer.
    int dur = synth->span.dur < SYNTHIO_MAX_DUR ? synth->span.dur : SYNTHIO_MAX_DUR;
    synth->span.dur = uint16_t(synth->span.dur - dur);

    int32_t out_buffer32[SYNTHIO_MAX_DUR * 2];
    // Only the dur * channels entries that are read later are cleared.
    memset(out_buffer32, 0, sizeof(int32_t) * size_t(dur * channels));
    int16_t tmp[SYNTHIO_MAX_DUR];
    int16_t ring[SYNTHIO_MAX_DUR];

    // These defaults survive when waveform_get fails, because it leaves its outputs alone.
    const int16_t *default_wave = square_wave;
    uint32_t default_len = 2;
    synthio_waveform_get(synth->waveform_obj, &default_wave, &default_len);

    for (int chan = 0; chan < SYNTHIO_MAX_POLYPHONY && dur > 0; chan++) {
        qk_obj_t note_obj = synth->span.note_obj[chan];
        if (note_obj == qk_const_none) {
            continue;
        }
        synthio_envelope_state_t *st = &synth->envelope_state[chan];
        // A voice whose envelope has decayed to 0 is freed here and contributes nothing.
        if (st->level == 0) {
            synth->span.note_obj[chan] = qk_const_none;
            continue;
        }
        // Both channels start at the envelope level. For a Note, this array is passed on to
        // synthio_note_step.
        int16_t loudness[2] = {st->level, st->level};
        const int16_t *wave = default_wave;
        uint32_t len = default_len;
        uint32_t increment;
        synthio_note_obj_t *note = nullptr;
        if (is_note(note_obj)) {
            note = (synthio_note_obj_t *)QK_OBJ_TO_PTR(note_obj);
            uint32_t frequency = synthio_note_step(note, int32_t(sample_rate), int16_t(dur), loudness);
            synthio_waveform_get(note->waveform_obj, &wave, &len);
            uint32_t start, end;
            // The loop points are read from their blocks and clamped against the waveform's
            // current length on every block.
            loop_points(synthio_block_slot_get(&note->waveform_loop_start),
                        synthio_block_slot_get(&note->waveform_loop_end), len, &start, &end);
            increment = synthio_frequency_convert_scaled_to_dds(frequency, int32_t(end - start), sample_rate);
            // When the pitch is too high to render, the voice is silent for this block. Its active
            // gain jumps straight to the target, since no crossing will occur.
            if (!oscillate(wave, start, end, increment, &synth->accum[chan], tmp, dur)) {
                synth->active_loudness[chan][0] = loudness[0];
                synth->active_loudness[chan][1] = loudness[1];
                continue;
            }
            const int16_t *ring_wave;
            uint32_t ring_len;
            // Ring modulation applies only with a non-zero ring frequency and a usable ring
            // waveform. The product is rescaled by 32768, so 16384 times 20000 gives 10000. Only
            // the upward clamp is needed, because -32768 times -32768 gives 32768.
            if (note->ring_frequency_bent != 0 &&
                synthio_waveform_get(note->ring_waveform_obj, &ring_wave, &ring_len)) {
                uint32_t rs, re;
                loop_points(synthio_block_slot_get(&note->ring_waveform_loop_start),
                            synthio_block_slot_get(&note->ring_waveform_loop_end), ring_len, &rs, &re);
                uint32_t ring_increment = synthio_frequency_convert_scaled_to_dds(uint32_t(note->ring_frequency_bent),
                                                                                  int32_t(re - rs), sample_rate);
                if (oscillate(ring_wave, rs, re, ring_increment, &synth->ring_accum[chan], ring, dur)) {
                    for (int i = 0; i < dur; i++) {
                        int32_t s = (int32_t(ring[i]) * tmp[i]) / 32768;
                        tmp[i] = int16_t(s > 32767 ? 32767 : s);
                    }
                }
            }
            // The filter applies only when filter_obj is exactly a Biquad. Its coefficients are
            // recalculated on each block before it filters tmp with this note's own filter state.
            if (qk_obj_is_exact_type(note->filter_obj, &synthio_biquad_type)) {
                synthio_biquad_obj_t *filter = (synthio_biquad_obj_t *)QK_OBJ_TO_PTR(note->filter_obj);
                synthio_biquad_filter_recalculate(filter);
                synthio_biquad_filter_samples(filter, &note->filter_state, tmp, dur);
            }
        } else {
            // notes[] gives the top-octave frequency of the pitch class. Shifting by n/12 + 6 both
            // drops the octaves and forms 16.16. For example, MIDI 69 takes 14080 with shift 11,
            // which equals 440 Hz in 16.16. With the 2-sample square at 48000 Hz, the increment is
            // 1201.
            qk_int_t n = QK_OBJ_SMALL_INT_VALUE(note_obj);
            uint64_t f = uint64_t(len) * notes[n % 12];
            increment = uint32_t(((f << (n / 12 + 6)) + sample_rate / 2) / sample_rate);
            if (!oscillate(wave, 0, len, increment, &synth->accum[chan], tmp, dur)) {
                synth->active_loudness[chan][0] = loudness[0];
                synth->active_loudness[chan][1] = loudness[1];
                continue;
            }
        }
        mix_voice(tmp, dur, channels, synth->active_loudness[chan], loudness, out_buffer32);
    }

    int16_t *out = synth->buffers[synth->buffer_index];
    for (int i = 0; i < dur * channels; i++) {
        out[i] = synthio_mix_down_sample(out_buffer32[i]);
    }

    // Envelopes advance after mixing, so this block used the levels it started with. Voices freed
    // above are skipped.
    for (int chan = 0; chan < SYNTHIO_MAX_POLYPHONY; chan++) {
        if (synth->span.note_obj[chan] == qk_const_none) {
            continue;
        }
        synthio_envelope_state_step(&synth->envelope_state[chan], synthio_synth_voice_envelope(synth, chan), dur);
    }
    // The length is in bytes, for example 2 * 256 * 2 = 1024 for a full stereo block.
    synth->last_buffer_length = uint16_t(channels * dur * 2);
    *buffer_length = synth->last_buffer_length;
    return out;
}
