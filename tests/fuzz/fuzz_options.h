// The command line and the input printing that the seeded fuzz drivers share.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

struct fuzz_options {
    unsigned long iterations = 1000; // 0: no limit
    double seconds = 0;              // 0: no time limit
    uint32_t seed = 1;
    size_t max_len;
    bool verbose = false;
};

// Reads the options over the defaults in `o`; prints the usage and returns false on anything unknown.
inline bool parse_fuzz_options(int argc, char **argv, fuzz_options &o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--iterations" && i + 1 < argc) {
            o.iterations = strtoul(argv[++i], nullptr, 0);
        } else if (a == "--seconds" && i + 1 < argc) {
            o.seconds = strtod(argv[++i], nullptr);
        } else if (a == "--seed" && i + 1 < argc) {
            o.seed = (uint32_t)strtoul(argv[++i], nullptr, 0);
        } else if (a == "--max-len" && i + 1 < argc) {
            o.max_len = strtoul(argv[++i], nullptr, 0);
        } else if (a == "--verbose") {
            o.verbose = true;
        } else {
            fprintf(stderr, "usage: %s [--iterations N] [--seconds S] [--seed SEED] [--max-len BYTES] [--verbose]\n",
                    argv[0]);
            return false;
        }
    }
    return true;
}

// An input as printable text: bytes outside printable ASCII, and the backslash, as \xNN.
inline std::string escaped(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += (char)c;
        } else {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}
