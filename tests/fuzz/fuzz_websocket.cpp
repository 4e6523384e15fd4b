// A seeded random-input driver for the WebSocket frame parser, checked against a whole-buffer
// reference decoder written here independently of it.
//
// usage: fuzz_websocket [--iterations N] [--seconds S] [--seed SEED] [--max-len BYTES] [--verbose]
//
// Each input is a run of client frames (random opcodes, FIN bits, masking, length encodings and
// payloads, including fragments and control frames in between), then mutated: bytes flipped,
// inserted, removed or cut off, or replaced by random bytes altogether. The parser is fed the input
// one byte at a time with a random data-length limit; the frames it reports (opcode, FIN, length,
// unmasked payload) and the point and close status of its first error must equal the reference
// decoder's. After an error every further byte must be refused. The sanitizer build turns memory
// errors into aborts. On a failure the driver prints the seed, the iteration and the input, and
// exits with status 1.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "supervisor/shared/web_workflow/websocket_frame.h"
#include "tests/fuzz/fuzz_options.h"

namespace {

struct decoded_frame {
    uint8_t opcode;
    bool fin;
    uint64_t length;
    std::string payload;
    bool operator==(const decoded_frame &o) const {
        return opcode == o.opcode && fin == o.fin && length == o.length && payload == o.payload;
    }
};

struct decoding {
    std::vector<decoded_frame> frames;
    // Offset of the byte that revealed the error (SIZE_MAX for none), and the status.
    size_t error_at = SIZE_MAX;
    uint16_t status = 0;
    // The last frame reported may be cut short by the end of the input.
};

// The reference: decodes a whole buffer at once, reporting a frame as soon as its header is
// complete (with the payload bytes present so far) and the first rule broken.
decoding reference(const std::string &in, uint32_t max_payload) {
    decoding d;
    size_t i = 0;
    bool in_message = false;
    auto fail = [&](size_t at, uint16_t status) {
        d.error_at = at;
        d.status = status;
        return d;
    };
    while (i < in.size()) {
        uint8_t b0 = uint8_t(in[i]);
        uint8_t opcode = b0 & 0x0F;
        bool fin = b0 & 0x80;
        bool control = opcode >= 8;
        bool known = opcode <= 2 || (opcode >= 8 && opcode <= 10);
        if ((b0 & 0x70) || !known || (control && !fin) || (!control && (opcode == 0) != in_message)) {
            return fail(i, 1002);
        }
        if (!control) {
            in_message = !fin;
        }
        if (i + 1 >= in.size()) {
            return d;
        }
        uint8_t b1 = uint8_t(in[i + 1]);
        if (!(b1 & 0x80)) {
            return fail(i + 1, 1002);
        }
        uint64_t len = b1 & 0x7F;
        size_t ext = len == 126 ? 2 : len == 127 ? 8 : 0;
        if (control && len > 125) {
            return fail(i + 1, 1002);
        }
        if (!control && ext == 0 && len > max_payload) {
            return fail(i + 1, 1009);
        }
        size_t p = i + 2;
        if (ext) {
            len = 0;
            for (size_t k = 0; k < ext; k++) {
                if (p + k >= in.size()) {
                    return d;
                }
                uint8_t b = uint8_t(in[p + k]);
                if (k == 0 && ext == 8 && (b & 0x80)) {
                    return fail(p, 1002);
                }
                len = (len << 8) | b;
            }
            p += ext;
            if (len > max_payload) {
                return fail(p - 1, 1009);
            }
        }
        if (p + 4 > in.size()) {
            return d;
        }
        const uint8_t *key = reinterpret_cast<const uint8_t *>(in.data() + p);
        p += 4;
        if (opcode == 8 && len == 1) {
            return fail(p - 1, 1002);
        }
        decoded_frame f = {opcode, fin, len, ""};
        size_t have = in.size() - p < len ? in.size() - p : size_t(len);
        for (size_t k = 0; k < have; k++) {
            f.payload += char(uint8_t(in[p + k]) ^ key[k % 4]);
        }
        d.frames.push_back(f);
        i = p + have;
        if (have < len) {
            return d;
        }
    }
    return d;
}

decoding incremental(const std::string &in, uint32_t max_payload, std::string *why) {
    decoding d;
    ws_frame_parser_t p;
    ws_frame_parser_init(&p, max_payload);
    for (size_t i = 0; i < in.size(); i++) {
        uint8_t out = 0;
        ws_feed_result_t r = ws_frame_parser_feed(&p, uint8_t(in[i]), &out);
        if (d.error_at != SIZE_MAX) {
            if (r != WS_FEED_ERROR) {
                *why = "a byte was taken after an error";
            }
            continue;
        }
        switch (r) {
            case WS_FEED_ERROR:
                d.error_at = i;
                d.status = p.close_status;
                break;
            case WS_FEED_FRAME_START:
                d.frames.push_back({p.opcode, p.fin, p.payload_length, ""});
                if (ws_frame_parser_frame_done(&p) != (p.payload_length == 0)) {
                    *why = "frame end misreported after a header";
                }
                break;
            case WS_FEED_PAYLOAD:
                if (d.frames.empty()) {
                    *why = "payload before any header";
                    return d;
                }
                d.frames.back().payload += char(out);
                if (ws_frame_parser_frame_done(&p) != (d.frames.back().payload.size() == d.frames.back().length)) {
                    *why = "frame end misreported after a payload byte";
                }
                break;
            case WS_FEED_HEADER:
                if (ws_frame_parser_frame_done(&p) || p.header_index > WS_MAX_HEADER) {
                    *why = "header state out of range";
                }
                break;
        }
    }
    return d;
}

struct generator {
    std::mt19937 rng;
    size_t max_len;

    size_t pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

    std::string frame(bool *in_message) {
        static const uint8_t DATA[] = {0, 1, 2};
        static const uint8_t CONTROL[] = {8, 9, 10};
        bool control = pick(3) == 0;
        uint8_t opcode;
        bool fin = pick(3) != 0;
        if (control) {
            opcode = CONTROL[pick(3)];
            fin = true;
        } else {
            opcode = *in_message ? 0 : DATA[1 + pick(2)];
            *in_message = !fin;
        }
        size_t len = control ? pick(126) : pick(16) == 0 ? pick(70000) : pick(300);
        if (opcode == 8 && len == 1) {
            len = 2;
        }
        std::string f(1, char((fin ? 0x80 : 0) | opcode));
        size_t ext = len < 126 ? (pick(8) == 0 ? 2 + 6 * pick(2) : 0) : len <= 0xFFFF ? (pick(4) == 0 ? 8 : 2) : 8;
        if (control) {
            ext = 0;
        }
        f += char(0x80 | (ext == 0 ? len : ext == 2 ? 126 : 127));
        for (size_t k = ext; k-- > 0;) {
            f += char(uint8_t(uint64_t(len) >> (8 * k)));
        }
        uint8_t key[4];
        for (uint8_t &k : key) {
            k = uint8_t(rng());
            f += char(k);
        }
        for (size_t k = 0; k < len; k++) {
            f += char(uint8_t(rng()) ^ key[k % 4]);
        }
        return f;
    }

    std::string input() {
        std::string s;
        if (pick(10) == 0) {
            size_t n = pick(max_len + 1);
            for (size_t k = 0; k < n; k++) {
                s += char(uint8_t(rng()));
            }
            return s;
        }
        bool in_message = false;
        size_t frames = 1 + pick(6);
        for (size_t k = 0; k < frames; k++) {
            s += frame(&in_message);
        }
        size_t mutations = pick(4);
        for (size_t m = 0; m < mutations && !s.empty(); m++) {
            size_t at = pick(s.size());
            switch (pick(4)) {
                case 0:
                    s[at] = char(uint8_t(s[at]) ^ (1u << pick(8)));
                    break;
                case 1:
                    s.insert(at, 1, char(uint8_t(rng())));
                    break;
                case 2:
                    s.erase(at, 1 + pick(4));
                    break;
                default:
                    s.resize(at);
                    break;
            }
        }
        return s;
    }
};

std::string describe(const decoding &d) {
    std::string out;
    for (const auto &f : d.frames) {
        char buf[64];
        snprintf(buf, sizeof(buf), "[op %u fin %d len %llu got %zu] ", f.opcode, f.fin, (unsigned long long)f.length,
                 f.payload.size());
        out += buf;
    }
    char buf[64];
    snprintf(buf, sizeof(buf), "error at %zu status %u", d.error_at, d.status);
    return out + buf;
}

} // namespace

int main(int argc, char **argv) {
    fuzz_options o;
    o.max_len = 400;
    if (!parse_fuzz_options(argc, argv, o)) {
        return 2;
    }
    generator gen{std::mt19937(o.seed), o.max_len};
    static const uint32_t LIMITS[] = {0, 1, 125, 126, 300, 65535, 65536, 1u << 20, 0xFFFFFFFFu};
    auto start = std::chrono::steady_clock::now();
    unsigned long it = 0, errors = 0, frames = 0;
    for (; o.iterations == 0 || it < o.iterations; it++) {
        if (o.seconds > 0 && (it & 255) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > o.seconds) {
            break;
        }
        std::string in = gen.input();
        uint32_t limit = LIMITS[gen.pick(sizeof(LIMITS) / sizeof(LIMITS[0]))];
        std::string why;
        decoding got = incremental(in, limit, &why);
        decoding want = reference(in, limit);
        if (why.empty() && (got.frames != want.frames || got.error_at != want.error_at || got.status != want.status)) {
            why = "differs from the reference: got " + describe(got) + "; want " + describe(want);
        }
        if (!why.empty()) {
            fprintf(stderr, "fuzz_websocket: %s (seed %u, iteration %lu, limit %u)\ninput: %s\n", why.c_str(),
                    unsigned(o.seed), it, limit, escaped(in).c_str());
            return 1;
        }
        errors += got.error_at != SIZE_MAX;
        frames += got.frames.size();
        if (o.verbose && it % 100000 == 0) {
            fprintf(stderr, "%lu inputs\n", it);
        }
    }
    printf("fuzz_websocket: %lu inputs, %lu frames, %lu refused (seed %u)\n", it, frames, errors, unsigned(o.seed));
    return 0;
}
