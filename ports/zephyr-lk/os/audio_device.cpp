// The board's audio output device. A WAV file or the clock-paced sink takes exactly the frames that
// are due by the host's monotonic clock, so a recording has the program's real timing; the sound
// card takes frames as its SDL callback drains a small ring, which the main thread keeps topped up.
#include "ports/zephyr-lk/os/audio_device.h"

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ports/zephyr-lk/os/cmdline.h"

namespace {

enum class Mode { unchosen, wav, sound_card, sink };

const char *wav_path = nullptr;
bool sound_card_allowed = true;
Mode mode = Mode::unchosen;
uint32_t device_rate;
uint8_t device_channels;
bool running;
uint64_t frames_written;

// Clock pacing: frames due since `start_time`, counted from `start_frames`.
std::chrono::steady_clock::time_point start_time;
uint64_t start_frames;

FILE *wav_file;
uint64_t wav_data_bytes;

SDL_AudioDeviceID sdl_device;
std::mutex ring_lock;
std::vector<int16_t> ring;   // interleaved frames, capacity fixed at open
size_t ring_head, ring_fill; // in samples

void put_le32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void put_le16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The 44-byte header of a 16-bit PCM file; rewritten after every write, so that the file is
// complete whenever the process ends, however it ends.
void write_wav_header() {
    uint8_t h[44];
    uint32_t data = wav_data_bytes > 0xFFFFFFFFull - 36 ? uint32_t(0xFFFFFFFFull - 36) : uint32_t(wav_data_bytes);
    memcpy(h, "RIFF", 4);
    put_le32(h + 4, 36 + data);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1);
    put_le16(h + 22, device_channels);
    put_le32(h + 24, device_rate);
    put_le32(h + 28, device_rate * device_channels * 2);
    put_le16(h + 32, uint16_t(device_channels * 2));
    put_le16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put_le32(h + 40, data);
    fseek(wav_file, 0, SEEK_SET);
    fwrite(h, 1, sizeof(h), wav_file);
    fseek(wav_file, 0, SEEK_END);
    fflush(wav_file);
}

void check_audio_option(const char *value) {
    // Created now, so that a path that cannot be written is reported before the board starts.
    FILE *f = fopen(value, "wb");
    if (f == nullptr) {
        cmdline_usage_error("--audio: the file cannot be created");
    }
    wav_file = f;
    device_rate = 44100;
    device_channels = 2;
    write_wav_header();
}

const args_struct_t audio_args[] = {
    {"audio", "file", 's', &wav_path, check_audio_option,
     "Write the board's audio output to this WAV file instead of the sound card. Example: --audio=/tmp/out.wav"},
    {nullptr, nullptr, 0, nullptr, nullptr, nullptr},
};

void sdl_callback(void *userdata, Uint8 *stream, int len) {
    (void)userdata;
    int16_t *out = (int16_t *)stream;
    size_t wanted = size_t(len) / 2;
    std::lock_guard<std::mutex> guard(ring_lock);
    size_t n = wanted < ring_fill ? wanted : ring_fill;
    for (size_t i = 0; i < n; i++) {
        out[i] = ring[ring_head];
        ring_head = (ring_head + 1) % ring.size();
    }
    ring_fill -= n;
    // An underrun plays silence rather than repeating old audio.
    memset(out + n, 0, (wanted - n) * 2);
}

// Whether the host can have a sound card at all: sound devices, a sound server's socket, or a driver
// the user chose. Without any, SDL's drivers would only fill standard error with their failures.
bool sound_card_possible() {
    if (getenv("SDL_AUDIODRIVER") != nullptr || getenv("PULSE_SERVER") != nullptr || access("/dev/snd", F_OK) == 0) {
        return true;
    }
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) {
        return false;
    }
    std::string dir = runtime;
    return access((dir + "/pulse/native").c_str(), F_OK) == 0 || access((dir + "/pipewire-0").c_str(), F_OK) == 0;
}

bool open_sound_card(uint32_t rate, uint8_t channels) {
    if (!sound_card_possible()) {
        fprintf(stderr, "audio: no sound device; audio is discarded\n");
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "audio: no sound device (%s); audio is discarded\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want = {};
    want.freq = int(rate);
    want.format = AUDIO_S16SYS;
    want.channels = channels;
    want.samples = 1024;
    want.callback = sdl_callback;
    SDL_AudioSpec have;
    // No changes allowed: SDL converts to whatever the card takes.
    sdl_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (sdl_device == 0) {
        fprintf(stderr, "audio: no sound device (%s); audio is discarded\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // A tenth of a second of buffering: enough to ride out a slow background pass.
    ring.assign(size_t(rate / 10 + 1024) * channels, 0);
    ring_head = ring_fill = 0;
    SDL_PauseAudioDevice(sdl_device, 0);
    return true;
}

void choose(uint32_t rate, uint8_t channels) {
    device_rate = rate;
    device_channels = channels;
    frames_written = 0;
    if (wav_file != nullptr) {
        mode = Mode::wav;
        wav_data_bytes = 0;
        write_wav_header();
    } else if (sound_card_allowed && open_sound_card(rate, channels)) {
        mode = Mode::sound_card;
    } else {
        mode = Mode::sink;
    }
}

} // namespace

void audio_device_register_cmdline_opts(void) {
    native_add_command_line_opts(audio_args);
}

void audio_device_start(uint32_t rate, uint8_t channels, uint32_t *rate_out, uint8_t *channels_out) {
    if (mode == Mode::unchosen) {
        choose(rate, channels);
    }
    running = true;
    start_time = std::chrono::steady_clock::now();
    start_frames = frames_written;
    *rate_out = device_rate;
    *channels_out = device_channels;
}

void audio_device_stop(void) {
    running = false;
}

uint32_t audio_device_frames_wanted(void) {
    if (!running) {
        return 0;
    }
    if (mode == Mode::sound_card) {
        std::lock_guard<std::mutex> guard(ring_lock);
        return uint32_t((ring.size() - ring_fill) / device_channels);
    }
    auto elapsed = std::chrono::steady_clock::now() - start_time;
    uint64_t us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    uint64_t due = start_frames + us * device_rate / 1000000;
    if (due <= frames_written) {
        return 0;
    }
    uint64_t wanted = due - frames_written;
    // After a long stall (the program kept the main thread busy), catch up by half a second at a
    // time and let the rest slip, as a real output would have underrun.
    uint64_t limit = device_rate / 2;
    if (wanted > limit) {
        start_frames += wanted - limit;
        wanted = limit;
    }
    return uint32_t(wanted);
}

void audio_device_write(const int16_t *frames, uint32_t count) {
    size_t samples = size_t(count) * device_channels;
    if (mode == Mode::wav) {
        fwrite(frames, 2, samples, wav_file);
        wav_data_bytes += samples * 2;
        write_wav_header();
    } else if (mode == Mode::sound_card) {
        std::lock_guard<std::mutex> guard(ring_lock);
        size_t room = ring.size() - ring_fill;
        size_t n = samples < room ? samples : room;
        size_t tail = (ring_head + ring_fill) % ring.size();
        for (size_t i = 0; i < n; i++) {
            ring[tail] = frames[i];
            tail = (tail + 1) % ring.size();
        }
        ring_fill += n;
    }
    frames_written += count;
}

void audio_device_reset_for_test(const char *path, bool allow_sound_card) {
    if (sdl_device != 0) {
        SDL_CloseAudioDevice(sdl_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_device = 0;
    }
    if (wav_file != nullptr) {
        fclose(wav_file);
        wav_file = nullptr;
    }
    mode = Mode::unchosen;
    running = false;
    wav_path = path;
    sound_card_allowed = allow_sound_card;
    if (path != nullptr) {
        check_audio_option(path);
    }
}

uint64_t audio_device_frames_written(void) {
    return frames_written;
}
