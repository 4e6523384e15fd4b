// `hashlib` digest objects: update, digest, hexdigest, copy, digest_size, block_size, name.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common-hal/hashlib/Hash.h"

extern const qk_obj_type_t hashlib_hash_type;

// Makes a digest object for algorithm name (a str), fed with data (null for none). ValueError
// "Unsupported hash algorithm" for an unknown name. May allocate.
qk_obj_t hashlib_hash_new(qk_obj_t name, qk_obj_t data);

void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t datalen);
// Writes up to datalen bytes of the digest so far; the object can take more data afterwards.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *data, size_t datalen);
size_t common_hal_hashlib_hash_get_digest_size(hashlib_hash_obj_t *self);
size_t common_hal_hashlib_hash_get_block_size(hashlib_hash_obj_t *self);
void common_hal_hashlib_hash_copy(hashlib_hash_obj_t *dest, hashlib_hash_obj_t *self);
