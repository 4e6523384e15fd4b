// The steps of the drive writer (tests/helpers/drive_writer.cpp), shared with the crash test
// that checks what they left: names, contents and records follow from the step number alone.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

constexpr const char *STEP_DIRS[] = {"/da", "/db", "/dc"};
constexpr uint32_t STEP_KEEP = 29; // file k is removed at step k + STEP_KEEP
constexpr uint32_t STEP_SLOTS = 4; // records in "/state.bin"
constexpr uint32_t STEP_STATE_SIZE = 2048;

// Odd steps have long names (several long-name entries), even ones short names.
inline std::string step_name(uint32_t k) {
    char name[80];
    if (k % 2) {
        snprintf(name, sizeof(name), "%s/Step %u %.*s.bin", STEP_DIRS[k % 3], (unsigned)k, (int)(k % 23),
                 "with a long name to fill");
    } else {
        snprintf(name, sizeof(name), "%s/s%u.bin", STEP_DIRS[k % 3], (unsigned)k);
    }
    return name;
}

inline std::string step_temp_name(uint32_t k) {
    return std::string(STEP_DIRS[k % 3]) + "/t" + std::to_string(k) + ".tmp";
}

// A few hundred bytes to a few kilobytes.
inline std::string step_content(uint32_t k) {
    std::string s(200 + (k * 1237u) % 4800u, '\0');
    uint32_t x = k * 2654435761u + 7;
    for (char &c : s) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 16);
    }
    return s;
}

// A record lies inside one sector of the file, at a different place in each slot.
inline uint32_t step_record_offset(uint32_t slot) {
    return slot * 512 + 100;
}

inline std::string step_record(uint32_t k) {
    std::string r;
    while (r.size() < 100) {
        r += "record " + std::to_string(k) + " ";
    }
    return r.substr(0, 100);
}
