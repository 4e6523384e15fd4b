// `synthio.MidiTrack`: decodes events up to the next non-zero delta time and turns that delta into a
// wait in samples; malformed or truncated data stops decoding at the offset where it was found.
#include "shared-module/synthio/MidiTrack.h"

namespace {

// This is the longest wait one span can hold; the rest of a longer wait is carried in pending.
constexpr uint16_t max_dur = 65535;

// Only the first error's offset is kept, and moving pos to len stops every decoding loop.
void record_error(synthio_miditrack_obj_t *self, uint32_t location) {
    if (self->error_location < 0) {
        self->error_location = int32_t(location);
    }
    self->pos = self->len;
}

// Running past the end records the track length as the error location.
bool read_byte(synthio_miditrack_obj_t *self, uint8_t *out) {
    if (self->pos >= self->len) {
        record_error(self, self->len);
        return false;
    }
    *out = self->track[self->pos++];
    return true;
}

// A variable-length quantity of at most four bytes.
bool read_vlq(synthio_miditrack_obj_t *self, uint32_t *out) {
    // Each byte adds its low seven bits, most significant first, and a clear high bit ends the
    // number: 0x81 0x00 reads as 128.
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) {
        uint8_t b;
        if (!read_byte(self, &b)) {
            return false;
        }
        value = (value << 7) | (b & 0x7f);
        if (!(b & 0x80)) {
            *out = value;
            return true;
        }
    }
    // A fourth byte with its high bit set would need a fifth byte, so the number is refused at the
    // offset just after the four.
    record_error(self, self->pos);
    return false;
}

bool skip(synthio_miditrack_obj_t *self, uint32_t n) {
    // The check is written as a subtraction so pos + n cannot overflow; pos never exceeds len
    // here.
    if (n > self->len - self->pos) {
        record_error(self, self->len);
        return false;
    }
    self->pos += n;
    return true;
}

void set_wait(synthio_miditrack_obj_t *self, uint32_t delta) {
    // Converts ticks to samples at tempo ticks per second: 96 ticks at 44100 Hz and 192 ticks/s
    // give 22050 samples. A longer wait is split, so 100000 samples give dur 65535 and pending
    // 34465.
    uint64_t samples = uint64_t(delta) * self->synth.base.sample_rate / self->tempo;
    if (samples > 0xFFFFFFFFu) {
        samples = 0xFFFFFFFFu;
    }
    uint32_t s = uint32_t(samples);
    uint16_t dur = s > max_dur ? max_dur : uint16_t(s);
    self->synth.span.dur = dur;
    self->pending = s - dur;
}

// One event at pos; false when decoding must stop (an error or the end of the track).
bool decode_event(synthio_miditrack_obj_t *self) {
    uint32_t start = self->pos;
    uint8_t status;
    if (!read_byte(self, &status)) {
        return false;
    }
    if (status & 0x80) {
        // System statuses (0xF0 and above) clear the running status, so a data byte after one is
        // an error.
        self->running_status = status < 0xF0 ? status : 0;
    } else {
        if (self->running_status == 0) {
            record_error(self, start);
            return false;
        }
        // Stepping back lets this byte be read again as the first data byte under the running
        // status.
        self->pos--; // the byte is the first data byte
        status = self->running_status;
    }
    uint8_t d1, d2;
    switch (status >> 4) {
        case 0x8:
        case 0x9: {
            uint32_t at = self->pos;
            if (!read_byte(self, &d1) || !read_byte(self, &d2)) {
                return false;
            }
            if ((d1 | d2) & 0x80) {
                record_error(self, at);
                return false;
            }
            qk_obj_t note = QK_OBJ_NEW_SMALL_INT(d1);
            // A note-on with velocity 0 is treated as a note-off.
            if ((status >> 4) == 0x9 && d2 != 0) {
                synthio_span_change_note(&self->synth, qk_const_none, note);
            } else {
                synthio_span_change_note(&self->synth, note, qk_const_none);
            }
            return true;
        }
        case 0xA:
        case 0xB:
        case 0xE:
            // Aftertouch, controller and pitch-bend messages are skipped without checking their
            // two data bytes.
            return skip(self, 2);
        case 0xC:
        case 0xD: {
            uint32_t at = self->pos;
            if (!read_byte(self, &d1)) {
                return false;
            }
            if (d1 & 0x80) {
                record_error(self, at);
                return false;
            }
            return true;
        }
        default:
            break;
    }
    // System statuses fall through the switch (status >> 4 is 0xF) and are handled here; SysEx
    // carries a VLQ length followed by that many bytes.
    if (status == 0xF0 || status == 0xF7) {
        uint32_t n;
        return read_vlq(self, &n) && skip(self, n);
    }
    if (status == 0xFF) {
        uint8_t type;
        uint32_t n;
        if (!read_byte(self, &type) || !read_vlq(self, &n)) {
            return false;
        }
        if (n > self->len - self->pos) {
            record_error(self, self->len);
            return false;
        }
        const uint8_t *data = self->track + self->pos;
        self->pos += n;
        // End of track moves pos to len so playback finishes, without recording an error.
        if (type == 0x2F) {
            self->pos = self->len;
            return false;
        }
        if (type == 0x51 && n == 3) {
            // A set-tempo event holds microseconds per beat: with 480 ticks per beat, 500000 gives
            // 960 ticks per second. Only tempo changes, so a restart goes back to base_tempo.
            uint32_t us_per_beat = (uint32_t(data[0]) << 16) | (uint32_t(data[1]) << 8) | data[2];
            if (self->ticks_per_beat != 0 && us_per_beat != 0) {
                uint32_t tempo = uint32_t(uint64_t(self->ticks_per_beat) * 1000000 / us_per_beat);
                self->tempo = tempo ? tempo : 1;
            }
        }
        return true;
    }
    // Any other 0xF status is reported at the event's start.
    record_error(self, start);
    return false;
}

// Decodes events until a non-zero delta sets the next wait, or the track ends.
void decode_until_wait(synthio_miditrack_obj_t *self) {
    // Events separated by zero deltas fall at the same moment, so all of them are decoded before
    // returning.
    while (self->pos < self->len) {
        if (!decode_event(self)) {
            return;
        }
        // A track may end right after an event, with no delta following it.
        if (self->pos >= self->len) {
            return;
        }
        uint32_t delta;
        if (!read_vlq(self, &delta)) {
            return;
        }
        if (delta != 0) {
            set_wait(self, delta);
            return;
        }
    }
}

// Restores everything a previous pass changed except error_location, which keeps the first error
// found.
void start(synthio_miditrack_obj_t *self) {
    self->pos = 0;
    self->tempo = self->base_tempo;
    self->running_status = 0;
    self->pending = 0;
    self->synth.span.dur = 0;
    synthio_synth_reset(&self->synth);
    if (self->len == 0) {
        return;
    }
    uint32_t delta;
    // A track begins with the delta before its first event, so a non-zero delta delays that event.
    if (!read_vlq(self, &delta)) {
        return;
    }
    if (delta != 0) {
        set_wait(self, delta);
    } else {
        decode_until_wait(self);
    }
}

} // namespace

void common_hal_synthio_miditrack_construct(synthio_miditrack_obj_t *self, qk_obj_t buffer_obj, const uint8_t *buffer,
                                            uint32_t len, uint32_t tempo, uint32_t sample_rate, qk_obj_t waveform_obj,
                                            uint16_t ticks_per_beat, qk_obj_t envelope_obj) {
    synthio_synth_init(&self->synth, sample_rate, 1, waveform_obj, envelope_obj);
    self->track_obj = buffer_obj;
    self->track = buffer;
    self->len = len;
    // This must be -1 before start so that an error in the first delta is recorded.
    self->error_location = -1;
    self->base_tempo = tempo;
    self->tempo = tempo;
    self->ticks_per_beat = ticks_per_beat;
    start(self);
}

void common_hal_synthio_miditrack_deinit(synthio_miditrack_obj_t *self) {
    synthio_synth_deinit(&self->synth);
    self->track_obj = qk_const_none;
    self->track = nullptr;
    self->len = 0;
    self->pos = 0;
}

bool common_hal_synthio_miditrack_deinited(const synthio_miditrack_obj_t *self) {
    return synthio_synth_deinited(&self->synth);
}

int32_t common_hal_synthio_miditrack_get_error_location(const synthio_miditrack_obj_t *self) {
    return self->error_location;
}

uint32_t common_hal_synthio_miditrack_get_tempo(const synthio_miditrack_obj_t *self) {
    return self->tempo;
}

void common_hal_synthio_miditrack_set_tempo(synthio_miditrack_obj_t *self, uint32_t tempo) {
    // The outstanding wait is scaled by old tempo over new: 1000 samples left at 960 ticks/s
    // become 2000 at 480. base_tempo is set too, so a restart keeps the new tempo.
    uint64_t remaining = uint64_t(self->synth.span.dur) + self->pending;
    remaining = remaining * self->tempo / tempo;
    if (remaining > 0xFFFFFFFFu) {
        remaining = 0xFFFFFFFFu;
    }
    uint32_t r = uint32_t(remaining);
    uint16_t dur = r > max_dur ? max_dur : uint16_t(r);
    self->synth.span.dur = dur;
    self->pending = r - dur;
    self->tempo = tempo;
    self->base_tempo = tempo;
}

audioio_get_buffer_result_t synthio_miditrack_get_buffer(synthio_miditrack_obj_t *self, bool single_channel_output,
                                                         uint8_t channel, uint8_t **buffer, uint32_t *buffer_length) {
    (void)single_channel_output;
    if (common_hal_synthio_miditrack_deinited(self)) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    // The other channel of the last synthesis is the same moment of the track: no events to decode.
    bool fresh = channel != self->synth.other_channel;
    *buffer = (uint8_t *)synthio_synth_synthesize(&self->synth, channel, buffer_length);
    // Decoding happens after this buffer is synthesized, and only for the first of the two
    // channels, once span.dur reads 0. Pending samples are fed out in pieces of at most max_dur
    // before any further events are read.
    if (fresh && self->synth.span.dur == 0) {
        if (self->pending > 0) {
            uint16_t dur = self->pending > max_dur ? max_dur : uint16_t(self->pending);
            self->synth.span.dur = dur;
            self->pending -= dur;
        } else {
            decode_until_wait(self);
        }
    }
    // The track is done only when no wait is left and every byte has been read.
    bool done = self->synth.span.dur == 0 && self->pending == 0 && self->pos >= self->len;
    return done ? GET_BUFFER_DONE : GET_BUFFER_MORE_DATA;
}

void synthio_miditrack_reset_buffer(synthio_miditrack_obj_t *self, bool single_channel_output, uint8_t channel) {
    (void)single_channel_output;
    (void)channel;
    if (common_hal_synthio_miditrack_deinited(self)) {
        return;
    }
    // Restarting replays the track from its first byte; start also resets the synth.
    start(self);
}
