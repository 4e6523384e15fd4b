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
