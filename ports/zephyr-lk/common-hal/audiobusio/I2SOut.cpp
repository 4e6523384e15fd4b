// The board's I2S audio output. A kernel timer queues a background pass every 10 ms while playing;
// the pass pulls buffers from the sample on the main thread (samples are Python objects and must not
// be touched anywhere else), converts them to the device's format and hands the device what it asks
// for. A sample that raises or reports an error stops the output instead of disturbing the program.
#include "common-hal/audiobusio/I2SOut.h"

#include "ports/zephyr-lk/os/audio_device.h"
#include "py/nlr.h"
#include "shared-module/audiocore/audiosample.h"

namespace {

constexpr uint64_t ONE = uint64_t(1) << 32;

void timer_expired(k_timer *timer) {
    audiobusio_i2sout_obj_t *self = (audiobusio_i2sout_obj_t *)timer->user_data;
    background_callback_add(
        &self->callback, [](void *data) { audiobusio_i2sout_pump((audiobusio_i2sout_obj_t *)data); }, self);
}

void finish(audiobusio_i2sout_obj_t *self) {
    self->playing = false;
    self->paused = false;
    self->sample = qk_const_none;
    self->buffer = nullptr;
    self->buffer_left = 0;
    k_timer_stop(&self->timer);
    audio_device_stop();
}

int16_t read_value(const audiobusio_i2sout_obj_t *self, const uint8_t *p) {
    if (self->bytes_per_sample == 2) {
        int16_t v = int16_t(p[0] | (p[1] << 8));
        return self->samples_signed ? v : int16_t(uint16_t(v) ^ 0x8000);
    }
    int16_t v = self->samples_signed ? int16_t(int8_t(p[0])) : int16_t(int(p[0]) - 128);
    return int16_t(v * 256);
}

// The next frame of the sample as 16-bit values, or false at its end.
bool next_frame(audiobusio_i2sout_obj_t *self, int16_t frame[2]) {
    uint32_t frame_bytes = uint32_t(self->bytes_per_sample) * self->channel_count;
    // Empty buffers are skipped, but only so many times in a row: a sample that keeps answering with
    // nothing must not hang the board.
    for (int tries = 0; self->buffer_left < frame_bytes; tries++) {
        if (tries > 8) {
            return false;
        }
        if (self->last_buffer) {
            if (!self->loop) {
                return false;
            }
            audiosample_reset_buffer(self->sample, false, 0);
        }
        uint8_t *buffer = nullptr;
        uint32_t length = 0;
        audioio_get_buffer_result_t result = audiosample_get_buffer(self->sample, false, 0, &buffer, &length);
        if (result == GET_BUFFER_ERROR) {
            return false;
        }
        self->buffer = buffer;
        self->buffer_left = length;
        self->last_buffer = result == GET_BUFFER_DONE;
    }
    frame[0] = read_value(self, self->buffer);
    frame[1] = self->channel_count == 2 ? read_value(self, self->buffer + self->bytes_per_sample) : frame[0];
    self->buffer += frame_bytes;
    self->buffer_left -= frame_bytes;
    return true;
}

// Fills up to n output frames; returns how many were made (fewer at the end of the sample).
uint32_t render(audiobusio_i2sout_obj_t *self, int16_t *out, uint32_t n) {
    uint32_t made = 0;
    for (; made < n; made++) {
        if (self->paused) {
            out[made * self->out_channels] = 0;
            if (self->out_channels == 2) {
                out[made * 2 + 1] = 0;
            }
            continue;
        }
        while (self->phase >= ONE) {
            self->prev[0] = self->next[0];
            self->prev[1] = self->next[1];
            if (!next_frame(self, self->next)) {
                return made;
            }
            self->phase -= ONE;
        }
        uint32_t frac = uint32_t(self->phase >> 16); // Q16
        int32_t l = self->prev[0] + int32_t((int64_t(self->next[0] - self->prev[0]) * frac) >> 16);
        int32_t r = self->prev[1] + int32_t((int64_t(self->next[1] - self->prev[1]) * frac) >> 16);
        if (self->out_channels == 1) {
            out[made] = int16_t((l + r) / 2);
        } else {
            out[made * 2] = int16_t(l);
            out[made * 2 + 1] = int16_t(r);
        }
        self->phase += self->step;
    }
    return made;
}

} // namespace

void common_hal_audiobusio_i2sout_construct(audiobusio_i2sout_obj_t *self) {
    self->deinited = false;
    self->playing = false;
    self->paused = false;
    self->sample = qk_const_none;
    self->buffer = nullptr;
    self->buffer_left = 0;
    k_timer_init(&self->timer, timer_expired, nullptr);
    self->timer.user_data = self;
}

void common_hal_audiobusio_i2sout_deinit(audiobusio_i2sout_obj_t *self) {
    if (self->deinited) {
        return;
    }
    if (self->playing) {
        finish(self);
    }
    self->deinited = true;
}

bool common_hal_audiobusio_i2sout_deinited(const audiobusio_i2sout_obj_t *self) {
    return self->deinited;
}

int common_hal_audiobusio_i2sout_play(audiobusio_i2sout_obj_t *self, qk_obj_t sample, bool loop) {
    const audiosample_base_t *base = audiosample_base(sample);
    if ((base->bits_per_sample != 8 && base->bits_per_sample != 16) || base->channel_count < 1 ||
        base->channel_count > 2 || base->sample_rate == 0) {
        return -22;
    }
    if (self->playing) {
        finish(self);
    }
    self->sample = sample;
    self->loop = loop;
    self->sample_rate = base->sample_rate;
    self->channel_count = base->channel_count;
    self->bytes_per_sample = uint8_t(base->bits_per_sample / 8);
    self->samples_signed = base->samples_signed;
    self->buffer = nullptr;
    self->buffer_left = 0;
    self->last_buffer = false;
    audiosample_reset_buffer(sample, false, 0);
    audio_device_start(self->sample_rate, self->channel_count, &self->out_rate, &self->out_channels);
    self->step = (uint64_t(self->sample_rate) << 32) / self->out_rate;
    self->playing = true;
    self->paused = false;
    // Two steps of priming load the first two frames, so that output starts exactly at the first.
    self->phase = 2 * ONE;
    self->next[0] = self->next[1] = 0;
    k_timer_start(&self->timer, K_MSEC(10), K_MSEC(10));
    return 0;
}

void common_hal_audiobusio_i2sout_stop(audiobusio_i2sout_obj_t *self) {
    if (self->playing) {
        finish(self);
    }
}

bool common_hal_audiobusio_i2sout_get_playing(const audiobusio_i2sout_obj_t *self) {
    return self->playing;
}

void common_hal_audiobusio_i2sout_pause(audiobusio_i2sout_obj_t *self) {
    if (self->playing) {
        self->paused = true;
    }
}

void common_hal_audiobusio_i2sout_resume(audiobusio_i2sout_obj_t *self) {
    self->paused = false;
}

bool common_hal_audiobusio_i2sout_get_paused(const audiobusio_i2sout_obj_t *self) {
    return self->playing && self->paused;
}

void audiobusio_i2sout_pump(audiobusio_i2sout_obj_t *self) {
    if (!self->playing) {
        return;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        finish(self);
        return;
    }
    int16_t out[512 * 2];
    uint32_t wanted = audio_device_frames_wanted();
    while (wanted > 0 && self->playing) {
        uint32_t chunk = wanted < 512 ? wanted : 512;
        uint32_t made = render(self, out, chunk);
        if (made > 0) {
            audio_device_write(out, made);
        }
        if (made < chunk) {
            finish(self);
            break;
        }
        wanted -= chunk;
    }
    nlr_pop();
}
