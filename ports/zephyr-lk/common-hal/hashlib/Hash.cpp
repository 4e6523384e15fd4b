// The hardware layer of `hashlib`: SHA-1, SHA-256 and MD5 over mbed TLS. Never raises.
#include <string.h>

#include "shared-bindings/hashlib/Hash.h"
#include "shared-bindings/hashlib/__init__.h"

// Picks the algorithm by exact, case-sensitive name and starts its context. Any other name returns
// false and leaves the object untouched. The 0 passed to the SHA-256 start selects SHA-256 rather
// than SHA-224. The mbed TLS return values are ignored.
bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *algorithm) {
    if (strcmp(algorithm, "sha1") == 0) {
        self->algorithm = HASHLIB_SHA1;
        mbedtls_sha1_init(&self->ctx.sha1);
        mbedtls_sha1_starts_ret(&self->ctx.sha1);
    } else if (strcmp(algorithm, "sha256") == 0) {
        self->algorithm = HASHLIB_SHA256;
        mbedtls_sha256_init(&self->ctx.sha256);
        mbedtls_sha256_starts_ret(&self->ctx.sha256, 0);
    } else if (strcmp(algorithm, "md5") == 0) {
        self->algorithm = HASHLIB_MD5;
        mbedtls_md5_init(&self->ctx.md5);
        mbedtls_md5_starts_ret(&self->ctx.md5);
    } else {
        return false;
    }
    return true;
}

// Feeds data into the context chosen at construction. An algorithm value outside the three cases
// adds nothing.
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t datalen) {
    switch (self->algorithm) {
        case HASHLIB_SHA1:
            mbedtls_sha1_update_ret(&self->ctx.sha1, data, datalen);
            break;
        case HASHLIB_SHA256:
            mbedtls_sha256_update_ret(&self->ctx.sha256, data, datalen);
            break;
        case HASHLIB_MD5:
            mbedtls_md5_update_ret(&self->ctx.md5, data, datalen);
            break;
    }
}

// The digest of everything so far; the object can go on taking data (a copy is finished).
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *data, size_t datalen) {
    // 32 bytes fits the largest digest, which is SHA-256's; SHA-1 fills 20 of them and MD5 fills
    // 16.
    uint8_t full[32];
    switch (self->algorithm) {
        case HASHLIB_SHA1: {
            // Finishing a clone rather than the object's own context keeps that context open for
            // further updates.
            mbedtls_sha1_context copy;
            mbedtls_sha1_init(&copy);
            mbedtls_sha1_clone(&copy, &self->ctx.sha1);
            mbedtls_sha1_finish_ret(&copy, full);
            mbedtls_sha1_free(&copy);
            break;
        }
        case HASHLIB_SHA256: {
            mbedtls_sha256_context copy;
            mbedtls_sha256_init(&copy);
            mbedtls_sha256_clone(&copy, &self->ctx.sha256);
            mbedtls_sha256_finish_ret(&copy, full);
            mbedtls_sha256_free(&copy);
            break;
        }
        case HASHLIB_MD5: {
            mbedtls_md5_context copy;
            mbedtls_md5_init(&copy);
            mbedtls_md5_clone(&copy, &self->ctx.md5);
            mbedtls_md5_finish_ret(&copy, full);
            mbedtls_md5_free(&copy);
            break;
        }
    }
    // Copies at most the digest size: a 64-byte buffer gets 20 bytes for SHA-1, and an 8-byte
    // buffer gets only the first 8.
    size_t n = common_hal_hashlib_hash_get_digest_size(self);
    memcpy(data, full, datalen < n ? datalen : n);
}

// Any algorithm value other than SHA-1 or SHA-256 reports 16, the MD5 size.
size_t common_hal_hashlib_hash_get_digest_size(hashlib_hash_obj_t *self) {
    switch (self->algorithm) {
        case HASHLIB_SHA1:
            return 20;
        case HASHLIB_SHA256:
            return 32;
        default:
            return 16;
    }
}

// All three algorithms here work on 64-byte blocks.
size_t common_hal_hashlib_hash_get_block_size(hashlib_hash_obj_t *self) {
    (void)self;
    return 64;
}

// Gives dest its own context in the same state as self's, so the two objects hash independently
// from here on.
void common_hal_hashlib_hash_copy(hashlib_hash_obj_t *dest, hashlib_hash_obj_t *self) {
    dest->algorithm = self->algorithm;
    switch (self->algorithm) {
        case HASHLIB_SHA1:
            mbedtls_sha1_init(&dest->ctx.sha1);
            mbedtls_sha1_clone(&dest->ctx.sha1, &self->ctx.sha1);
            break;
        case HASHLIB_SHA256:
            mbedtls_sha256_init(&dest->ctx.sha256);
            mbedtls_sha256_clone(&dest->ctx.sha256, &self->ctx.sha256);
            break;
        case HASHLIB_MD5:
            mbedtls_md5_init(&dest->ctx.md5);
            mbedtls_md5_clone(&dest->ctx.md5, &self->ctx.md5);
            break;
    }
}
