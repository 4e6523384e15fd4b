// Build options of the language core (QUOKKA_...) and the basic machine types everything else uses.
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// ---- Machine types ----

// The object word and the machine integers are 32 bits on every target of this build.
typedef int32_t qk_int_t;   // signed machine word
typedef uint32_t qk_uint_t; // unsigned machine word
typedef float qk_float_t;   // floats are single precision throughout
typedef int32_t qk_off_t;   // file offsets
typedef uint8_t byte;

static_assert(sizeof(void *) == 4, "the object word is 32 bits: build with -m32");
static_assert(sizeof(qk_int_t) == sizeof(void *), "machine integers are word sized");

#define QK_BYTES_PER_WORD (sizeof(qk_uint_t))
#define QK_BITS_PER_BYTE (8)
#define QK_BITS_PER_WORD (QK_BYTES_PER_WORD * QK_BITS_PER_BYTE)
#define QK_SMALL_INT_MIN ((qk_int_t)-1073741824)
#define QK_SMALL_INT_MAX ((qk_int_t)1073741823)

// ---- Compiler helpers ----

#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)
#define NORETURN __attribute__((noreturn))
#define NOINLINE __attribute__((noinline))
#define QK_ALWAYSINLINE inline __attribute__((always_inline))
#define QK_UNREACHABLE() __builtin_unreachable()
#define QK_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define QK_ALIGN_UP(x, a) (((x) + ((a)-1)) & ~((a)-1))
#define QK_ALIGN_DOWN(x, a) ((x) & ~((a)-1))
#define QK_STRINGIFY_(x) #x
#define QK_STRINGIFY(x) QK_STRINGIFY_(x)

// ---- Interned strings ----

// Bytes of the per-entry hash and length; a name is at most 255 bytes.
#define QUOKKA_QSTR_BYTES_IN_HASH (1)
#define QUOKKA_QSTR_BYTES_IN_LEN (1)
// Size of a new chunk for interned text when none has room.
#define QUOKKA_ALLOC_QSTR_CHUNK_INIT (128)
// Capacity field of the read-only pools: the first heap pool holds twice this many entries.
#define QUOKKA_QSTR_STATIC_POOL_ALLOC (10)
// Ids of the read-only pools: the byte-table pool holds ids 0..216, the main pool 217..1566.
#define QUOKKA_QSTR_FIRST_POOL_LEN (217)
#define QUOKKA_QSTR_MAIN_POOL_LEN (1350)

// ---- Maps ----

// Bytes in the VM's map lookup cache; must be a power of two.
#define QUOKKA_MAP_LOOKUP_CACHE_SIZE (128)
// Slots added to an ordered map's table when it is full.
#define QUOKKA_MAP_ORDERED_GROW_BY (4)
// Load limit of hashed maps and sets: live plus deleted slots stay at most NUM/DEN of the table,
// so an unsuccessful lookup meets an empty slot after a few probes.
#define QUOKKA_MAP_LOAD_NUM (3)
#define QUOKKA_MAP_LOAD_DEN (4)
// Tables of at least this many slots no longer fit the processor's caches, so every probe past the
// first slot, and every key moved when the table grows, costs a memory access: they stay at most
// half full (with linear probing a miss then meets an empty slot after one or two probes) and grow
// to twice their size (fewer rebuilds, each moving every key).
#define QUOKKA_MAP_LARGE_TABLE (4096)
// Keys moved together when a hashed table is rebuilt: the loads of one batch's key objects and new
// slots are requested while the batch before it is placed.
#define QUOKKA_MAP_REHASH_BATCH (16)
// Tables rebuilt at this many slots or more move their keys in such batches; smaller ones (and their
// keys, mostly) fit the caches, where the batches would only add work.
#define QUOKKA_MAP_REHASH_BATCH_FROM (65536)
// Hashed tables up to this size fill up before they grow (a miss probes at most this many slots).
#define QUOKKA_MAP_SMALL_TABLE (8)
// Tables of at least this many slots spread the hashes of their keys before reducing them.
#define QUOKKA_MAP_SPREAD_FROM (97)
// Tables of QUOKKA_MAP_LARGE_TABLE slots or more start a key's probe at its hash times this, modulo
// the size: integers in a run land this many slots apart.
#define QUOKKA_MAP_LARGE_STRIDE (3u)
// ... when their hash, read as a signed word, lies in [-QUOKKA_MAP_ORDERED_HASHES,
// QUOKKA_MAP_ORDERED_HASHES): integers of that size, not the mixed hashes of strings and tuples
// (about one in 128 of which lands there).
#define QUOKKA_MAP_ORDERED_HASHES (1u << 24)

// ---- Printing ----

// Float conversions of the print engine (%e %f %g).
#define QUOKKA_PRINT_FLOAT (1)
// Digits kept by the print engine's float conversion for one conversion.
#define QUOKKA_PRINT_FLOAT_BUF_SIZE (32)

// ---- Built-in types ----

#define QUOKKA_BUILTINS_ORDEREDDICT (1)
#define QUOKKA_BUILTINS_DICT_FROMKEYS (1)
