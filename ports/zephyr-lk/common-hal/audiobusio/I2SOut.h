// The board's I2S audio output "i2s_sdl": plays an audio sample on the host's audio device.
#pragma once

#include "ports/zephyr-lk/os/timer.h"
#include "py/obj.h"
#include "supervisor/shared/background_callback.h"

typedef struct {
    qk_obj_base_t base;
    bool deinited;
    bool playing, paused, loop;
    qk_obj_t sample; // while playing; marked by i2sout_gc_collect
    // The buffer being consumed.
    const uint8_t *buffer;
    uint32_t buffer_left; // bytes
    bool last_buffer;     // the sample said it was done with this one
    // The sample's format.
    uint32_t sample_rate;
    uint8_t channel_count, bytes_per_sample;
    bool samples_signed;
    // The device's format and the linear resampler between the two.
    uint32_t out_rate;
    uint8_t out_channels;
    uint64_t step, phase; // source frames per output frame, and position past prev, in 32.32
    int16_t prev[2], next[2];
    k_timer timer;
    background_callback_t callback;
} audiobusio_i2sout_obj_t;

// Results: 0, or -22 for a sample of a format this output cannot play.
void common_hal_audiobusio_i2sout_construct(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_deinit(audiobusio_i2sout_obj_t *self);
bool common_hal_audiobusio_i2sout_deinited(const audiobusio_i2sout_obj_t *self);
int common_hal_audiobusio_i2sout_play(audiobusio_i2sout_obj_t *self, qk_obj_t sample, bool loop);
void common_hal_audiobusio_i2sout_stop(audiobusio_i2sout_obj_t *self);
bool common_hal_audiobusio_i2sout_get_playing(const audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_pause(audiobusio_i2sout_obj_t *self);
void common_hal_audiobusio_i2sout_resume(audiobusio_i2sout_obj_t *self);
bool common_hal_audiobusio_i2sout_get_paused(const audiobusio_i2sout_obj_t *self);
// Feeds the device with what it wants now (the background work; also callable directly).
void audiobusio_i2sout_pump(audiobusio_i2sout_obj_t *self);
