// The `synthio` module: its types and the argument checks its bindings share.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"
#include "py/objmodule.h"

extern const qk_obj_module_t synthio_module;
extern const qk_obj_type_t synthio_envelope_type;
extern const qk_obj_type_t synthio_envelope_state_type;
extern const qk_obj_type_t synthio_synthesizer_type;
extern const qk_obj_type_t synthio_miditrack_type;
extern const qk_obj_type_t synthio_lfo_type;
extern const qk_obj_type_t synthio_math_type;
extern const qk_obj_type_t synthio_math_operation_type;
extern const qk_obj_type_t synthio_biquad_type;
extern const qk_obj_type_t synthio_filter_mode_type;

// None, or an object exposing an 'h' buffer of 2 to 16384 samples; raises ValueError otherwise.
qk_obj_t synthio_validate_waveform(qk_obj_t obj, qstr arg_name);
// None or an Envelope; raises TypeError otherwise.
qk_obj_t synthio_validate_envelope(qk_obj_t obj, qstr arg_name);
// A float for an optional argument given as QK_OBJ_NULL when absent.
qk_float_t synthio_float_arg(qk_obj_t obj, qk_float_t default_value, qstr arg_name);
// A voice value: an int 0 to 127 or a Note.
qk_obj_t synthio_validate_note(qk_obj_t obj);
// The EnvelopeState member for a state.
qk_obj_t synthio_envelope_state_to_obj(int state);
// The stream-reading part of from_file: builds a MidiTrack from an open binary file.
qk_obj_t synthio_miditrack_from_file(qk_obj_t file, uint32_t sample_rate, qk_obj_t waveform, qk_obj_t envelope);
