// The board's audio output device: the host's sound card through SDL2 when one is there, or a WAV
// file chosen with --audio=FILE.wav. Without either, audio is paced by the clock and discarded, so
// that programs behave the same on a machine without sound.
#pragma once

#include <cstdint>

// Registers --audio=FILE.wav.
void audio_device_register_cmdline_opts(void);

// Starts taking 16-bit frames of `channels` samples at `rate`. The first start fixes the device's
// format (reported in *rate_out and *channels_out); later starts keep it and the caller converts.
void audio_device_start(uint32_t rate, uint8_t channels, uint32_t *rate_out, uint8_t *channels_out);
// Stops taking frames: the time until the next start is not part of the recording.
void audio_device_stop(void);
// How many frames the device takes now to stay on time (0 when stopped).
uint32_t audio_device_frames_wanted(void);
// Writes interleaved frames in the device's format.
void audio_device_write(const int16_t *frames, uint32_t count);

// For tests: forgets the device so that the next start chooses again, and sets the WAV path (null:
// none). The clock-paced sink is used when no path is set and `allow_sound_card` is false.
void audio_device_reset_for_test(const char *wav_path, bool allow_sound_card);
// The number of frames written since the device was chosen.
uint64_t audio_device_frames_written(void);
