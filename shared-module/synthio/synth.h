// The synthesizer engine: voices, envelopes and the synthesis of one block of 16-bit audio. Shared by
// `Synthesizer` and `MidiTrack`; nothing here raises or allocates while synthesising.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/audiocore/audiosample.h"

constexpr int SYNTHIO_MAX_POLYPHONY = 12;
constexpr int SYNTHIO_MAX_DUR = 256; // samples per block
constexpr int SYNTHIO_WAVEFORM_MAX_LENGTH = 16384;
constexpr int SYNTHIO_MIN_WAVEFORM_LENGTH = 2;
constexpr uint8_t SYNTHIO_NO_OTHER_CHANNEL = 255;
// Every mixed sample beyond this magnitude is compressed, so that twelve voices stay within 16 bits.
constexpr int32_t SYNTHIO_MIX_DOWN_RANGE_LOW = -28000;
constexpr int32_t SYNTHIO_MIX_DOWN_RANGE_HIGH = 28000;
constexpr int32_t SYNTHIO_MIX_DOWN_SCALE = 735; // (32767 - 28000) / (65536 - 28000) in Q16

typedef struct {
    int16_t attack_step, decay_step, release_step;
    uint16_t attack_level, sustain_level;
} synthio_envelope_definition_t;

typedef enum {
    SYNTHIO_ENVELOPE_STATE_ATTACK = 0,
    SYNTHIO_ENVELOPE_STATE_DECAY = 1,
    SYNTHIO_ENVELOPE_STATE_SUSTAIN = 2,
    SYNTHIO_ENVELOPE_STATE_RELEASE = 3,
} envelope_state_e;

typedef struct {
    int16_t level;
    uint16_t substep;
    envelope_state_e state;
} synthio_envelope_state_t;

// What each voice holds, and the samples left before a MIDI track's next event.
typedef struct {
    uint16_t dur;
    qk_obj_t note_obj[SYNTHIO_MAX_POLYPHONY]; // a Note, a MIDI note number, or None
} synthio_midi_span_t;

typedef struct {
    audiosample_base_t base;
    int16_t *buffers[2];    // null once deinitialised
    uint16_t buffer_length; // bytes of one buffer
    uint16_t last_buffer_length;
    uint8_t other_channel, buffer_index, other_buffer_index;
    synthio_envelope_definition_t global_envelope_definition;
    qk_obj_t waveform_obj; // the default waveform (an 'h' buffer) or None for the square wave
    qk_obj_t filter_obj;
    qk_obj_t envelope_obj;
    synthio_midi_span_t span;
    uint32_t accum[SYNTHIO_MAX_POLYPHONY];
    uint32_t ring_accum[SYNTHIO_MAX_POLYPHONY];
    synthio_envelope_state_t envelope_state[SYNTHIO_MAX_POLYPHONY];
    int16_t active_loudness[SYNTHIO_MAX_POLYPHONY][2];
} synthio_synth_t;

// The block clock shared by every synthesizer: bumped once per synthesised buffer, read by blocks
// to compute their value once per buffer.
extern uint8_t synthio_global_tick;
extern qk_float_t synthio_global_rate_scale; // 256 / sample_rate of the synthesis in progress
extern qk_float_t synthio_global_W_scale;    // 2 pi / sample_rate

// Fills in the header and the voices and allocates the two output buffers (may raise MemoryError).
// waveform_obj and envelope_obj must have been checked already.
void synthio_synth_init(synthio_synth_t *synth, uint32_t sample_rate, int channel_count, qk_obj_t waveform_obj,
                        qk_obj_t envelope_obj);
void synthio_synth_deinit(synthio_synth_t *synth);
bool synthio_synth_deinited(const synthio_synth_t *synth);
// Marks every voice free, with its accumulators and envelope cleared.
void synthio_synth_reset(synthio_synth_t *synth);
// Synthesises min(span.dur, 256) samples per channel (span.dur goes down by that much) and returns
// the new buffer, with its length in bytes in *buffer_length. Asking for the other channel of the
// last synthesis returns that buffer again.
int16_t *synthio_synth_synthesize(synthio_synth_t *synth, uint8_t channel, uint32_t *buffer_length);

// Envelopes.
void synthio_envelope_definition_set(synthio_envelope_definition_t *def, qk_obj_t obj, uint32_t sample_rate);
void synthio_envelope_state_init(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def);
void synthio_envelope_state_step(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def, int n);
void synthio_envelope_state_release(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def);
// Sets the synthesizer's envelope (None or an Envelope) and recomputes its definition.
void synthio_synth_envelope_set(synthio_synth_t *synth, qk_obj_t envelope_obj);

// Voice allocation: old None presses `new_note`, new None releases `old_note`.
void synthio_span_change_note(synthio_synth_t *synth, qk_obj_t old_note, qk_obj_t new_note);
// The voice holding note (None finds a free voice, stealing the quietest releasing one), or -1.
int synthio_find_channel(synthio_synth_t *synth, qk_obj_t note);
// Releases every voice.
void synthio_synth_release_all(synthio_synth_t *synth);
// True when the voice holds a note and is not releasing.
bool synthio_synth_voice_held(const synthio_synth_t *synth, int chan);
// The envelope definition that drives voice chan (the note's own or the synthesizer's).
const synthio_envelope_definition_t *synthio_synth_voice_envelope(const synthio_synth_t *synth, int chan);

// The waveform samples of obj (an 'h' buffer), or false for None and for a buffer that no longer has
// a usable length. Read again for every block, so that a resized array is never read stale.
bool synthio_waveform_get(qk_obj_t obj, const int16_t **samples, uint32_t *len);

// Pitch bend in Q15 octaves applied to a 16.16 frequency.
uint32_t synthio_frequency_convert_scaled_to_dds(uint64_t frequency_scaled, int32_t dds_length, uint32_t sample_rate);
int32_t synthio_pitch_bend(int32_t frequency_scaled, int32_t bend);
// 16-bit mix-down with soft compression beyond +-28000.
int16_t synthio_mix_down_sample(int32_t sample);
