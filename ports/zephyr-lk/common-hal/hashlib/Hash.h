// The hardware layer's hash object: one mbed TLS digest context per algorithm.
#pragma once

#include <mbedtls/md5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include "py/obj.h"

typedef enum _hashlib_algorithm_t {
    HASHLIB_SHA1,
    HASHLIB_SHA256,
    HASHLIB_MD5,
} hashlib_algorithm_t;

// The contexts hold no pointers, so the object is plain heap data the collector can move past.
typedef struct _hashlib_hash_obj_t {
    qk_obj_base_t base;
    hashlib_algorithm_t algorithm;
    union {
        mbedtls_sha1_context sha1;
        mbedtls_sha256_context sha256;
        mbedtls_md5_context md5;
    } ctx;
} hashlib_hash_obj_t;
