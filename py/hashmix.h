// Hash mixing shared by the hashes of strings, floats, tuples and frozensets.
//
// Table positions are a hash modulo the table size, so every bit of a hash should depend on every
// bit of its input: values that differ a little (a character, a low mantissa bit, the order of two
// items) must land far apart. The constants are those of widely used 32-bit hash functions.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A bijective avalanche of one word (the finaliser of a well-known 32-bit hash).
static inline uint32_t qk_hash_avalanche(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// The text hash, a word at a time (the block and tail steps of a well-known 32-bit hash, with its
// constants): four bytes cost two independent multiplications and a short chain of three
// operations on the running value, where a byte-at-a-time hash pays a dependent multiplication for
// every byte. Words are read little-endian from any alignment; tools/gen_qstr.py computes the same
// function for the read-only pools. Never 0, which string objects use for "not computed yet".
#define QK_HASH_TEXT_SEED (0x9747B28Cu)
static inline uint32_t qk_hash_rotl(uint32_t x, unsigned r) {
    return (x << r) | (x >> (32 - r));
}
static inline uint32_t qk_hash_text_block(uint32_t k) {
    return qk_hash_rotl(k * 0xCC9E2D51u, 15) * 0x1B873593u;
}
static inline uint32_t qk_hash_text(const uint8_t *data, size_t len) {
    uint32_t h = QK_HASH_TEXT_SEED;
    const uint8_t *p = data;
    for (const uint8_t *end = data + (len & ~(size_t)3); p < end; p += 4) {
        uint32_t k = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        h = qk_hash_rotl(h ^ qk_hash_text_block(k), 13) * 5 + 0xE6546B64u;
    }
    uint32_t k = 0;
    switch (len & 3) {
        case 3:
            k = (uint32_t)p[2] << 16;
            [[fallthrough]];
        case 2:
            k |= (uint32_t)p[1] << 8;
            [[fallthrough]];
        case 1:
            k |= p[0];
            h ^= qk_hash_text_block(k);
            break;
        default:
            break;
    }
    h = qk_hash_avalanche(h ^ (uint32_t)len);
    return h == 0 ? 1 : h;
}

// Order-sensitive combination of item hashes (the lane step of an xxHash-style combiner):
// start with QK_HASH_SEQ_SEED, add every item with qk_hash_seq_add, finish with qk_hash_seq_end.
#define QK_HASH_SEQ_SEED (374761393u)
static inline uint32_t qk_hash_seq_add(uint32_t acc, uint32_t item) {
    acc += item * 2246822519u;
    acc = (acc << 13) | (acc >> 19);
    return acc * 2654435761u;
}
static inline uint32_t qk_hash_seq_end(uint32_t acc, size_t n) {
    return acc + ((uint32_t)n ^ (QK_HASH_SEQ_SEED ^ 3527539u));
}

// Order-independent combination: xor together the shuffled item hashes, then finish with the count.
static inline uint32_t qk_hash_unordered_item(uint32_t h) {
    return ((h ^ 89869747u) ^ (h << 16)) * 3644798167u;
}
static inline uint32_t qk_hash_unordered_end(uint32_t acc, size_t n) {
    acc ^= ((uint32_t)n + 1) * 1927868237u;
    acc ^= (acc >> 11) ^ (acc >> 25);
    return acc * 69069u + 907133923u;
}
