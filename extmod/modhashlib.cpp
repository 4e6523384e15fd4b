// The `hashlib` module: SHA-1, SHA-256 and MD5 digest objects over mbed TLS.
#include <string.h>

#include <mbedtls/md5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include "extmod/modules.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// The values double as indexes into hashlib_algorithms: SHA1 is 0 (sha1, 20 bytes), SHA256 is 1
// (sha256, 32), MD5 is 2 (md5, 16). The two lists must keep the same order, because
// hashlib_hash_new turns a table index straight into this enum.
enum hashlib_algorithm_t : uint8_t {
    HASHLIB_SHA1,
    HASHLIB_SHA256,
    HASHLIB_MD5,
};

// The digest contexts hold no pointers: the object is plain data to the collector.
typedef struct _hashlib_hash_obj_t {
    qk_obj_base_t base;
    hashlib_algorithm_t algorithm;
    // Only the member chosen by algorithm is ever initialised or used; every switch below picks it
    // by the same field.
    union {
        mbedtls_sha1_context sha1;
        mbedtls_sha256_context sha256;
        mbedtls_md5_context md5;
    } ctx;
} hashlib_hash_obj_t;

// SHA-256's 32 bytes is the largest of the three digests, so the stack buffers in digest and
// hexdigest are sized to it.
constexpr size_t HASHLIB_MAX_DIGEST = 32;

// Indexed by hashlib_algorithm_t. The name is what hashlib_hash_new searches for, and digest_size
// is what hashlib_finish and the digest_size attribute return.
const struct {
    uint16_t name;
    uint8_t digest_size;
} hashlib_algorithms[] = {
    {QK_QSTR_sha1, 20},
    {QK_QSTR_sha256, 32},
    {QK_QSTR_md5, 16},
};

// Declared ahead because hashlib_hash_copy and hashlib_hash_new allocate objects of this type
// before its definition further down.
extern const qk_obj_type_t hashlib_hash_type;

hashlib_hash_obj_t *hashlib_hash_get(qk_obj_t self_in) {
    return (hashlib_hash_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Must run once on a fresh object before any feed. Each context is initialised and then started;
// the 0 passed to the SHA-256 start selects SHA-256 rather than SHA-224.
void hashlib_start(hashlib_hash_obj_t *self) {
    switch (self->algorithm) {
        case HASHLIB_SHA1:
            mbedtls_sha1_init(&self->ctx.sha1);
            mbedtls_sha1_starts_ret(&self->ctx.sha1);
            break;
        case HASHLIB_SHA256:
            mbedtls_sha256_init(&self->ctx.sha256);
            mbedtls_sha256_starts_ret(&self->ctx.sha256, 0);
            break;
        case HASHLIB_MD5:
            mbedtls_md5_init(&self->ctx.md5);
            mbedtls_md5_starts_ret(&self->ctx.md5);
            break;
    }
}

// Can be called any number of times; the digest covers the concatenation of all the data fed, in
// order.
void hashlib_feed(hashlib_hash_obj_t *self, const uint8_t *data, size_t len) {
    switch (self->algorithm) {
        case HASHLIB_SHA1:
            mbedtls_sha1_update_ret(&self->ctx.sha1, data, len);
            break;
        case HASHLIB_SHA256:
            mbedtls_sha256_update_ret(&self->ctx.sha256, data, len);
            break;
        case HASHLIB_MD5:
            mbedtls_md5_update_ret(&self->ctx.md5, data, len);
            break;
    }
}

// The digest of everything so far, finished on a copy so that the object can take more data.
size_t hashlib_finish(const hashlib_hash_obj_t *self, uint8_t out[HASHLIB_MAX_DIGEST]) {
    // The clone is finished and freed instead of the object's own context, which stays open. For
    // example, update(b"a"), digest(), update(b"b"), digest() gives the digest of "a" and then the
    // digest of "ab".
    switch (self->algorithm) {
        case HASHLIB_SHA1: {
            mbedtls_sha1_context copy;
            mbedtls_sha1_init(&copy);
            mbedtls_sha1_clone(&copy, &self->ctx.sha1);
            mbedtls_sha1_finish_ret(&copy, out);
            mbedtls_sha1_free(&copy);
            break;
        }
        case HASHLIB_SHA256: {
            mbedtls_sha256_context copy;
            mbedtls_sha256_init(&copy);
            mbedtls_sha256_clone(&copy, &self->ctx.sha256);
            mbedtls_sha256_finish_ret(&copy, out);
            mbedtls_sha256_free(&copy);
            break;
        }
        case HASHLIB_MD5: {
            mbedtls_md5_context copy;
            mbedtls_md5_init(&copy);
            mbedtls_md5_clone(&copy, &self->ctx.md5);
            mbedtls_md5_finish_ret(&copy, out);
            mbedtls_md5_free(&copy);
            break;
        }
    }
    return hashlib_algorithms[self->algorithm].digest_size;
}

qk_obj_t hashlib_hash_update(qk_obj_t self_in, qk_obj_t data) {
    qk_buffer_info_t info;
    // Accepts any object that offers a readable buffer, such as bytes or bytearray.
    extmod_get_read_buffer(data, &info);
    hashlib_feed(hashlib_hash_get(self_in), (const uint8_t *)info.buf, info.len);
    return qk_const_none;
}
QK_DEFINE_CONST_FUN_OBJ_2(hashlib_hash_update_obj, hashlib_hash_update);

qk_obj_t hashlib_hash_digest(qk_obj_t self_in) {
    uint8_t digest[HASHLIB_MAX_DIGEST];
    size_t n = hashlib_finish(hashlib_hash_get(self_in), digest);
    return qk_obj_new_bytes(digest, n);
}
QK_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_digest_obj, hashlib_hash_digest);

qk_obj_t hashlib_hash_hexdigest(qk_obj_t self_in) {
    uint8_t digest[HASHLIB_MAX_DIGEST];
    size_t n = hashlib_finish(hashlib_hash_get(self_in), digest);
    // Two hex characters per digest byte, so 64 for SHA-256. No terminator is needed, because the
    // length 2 * n is passed to qk_obj_new_str.
    char text[2 * HASHLIB_MAX_DIGEST];
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        // High nibble first: the byte 0xAB becomes the characters 'a' then 'b'.
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 15];
    }
    return qk_obj_new_str(text, 2 * n);
}
QK_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_hexdigest_obj, hashlib_hash_hexdigest);

qk_obj_t hashlib_hash_copy(qk_obj_t self_in) {
    const hashlib_hash_obj_t *self = hashlib_hash_get(self_in);
    // The copy gets a freshly initialised context cloned from the original, so afterwards the two
    // objects take data independently.
    hashlib_hash_obj_t *copy = qk_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    copy->algorithm = self->algorithm;
    switch (self->algorithm) {
        case HASHLIB_SHA1:
            mbedtls_sha1_init(&copy->ctx.sha1);
            mbedtls_sha1_clone(&copy->ctx.sha1, &self->ctx.sha1);
            break;
        case HASHLIB_SHA256:
            mbedtls_sha256_init(&copy->ctx.sha256);
            mbedtls_sha256_clone(&copy->ctx.sha256, &self->ctx.sha256);
            break;
        case HASHLIB_MD5:
            mbedtls_md5_init(&copy->ctx.md5);
            mbedtls_md5_clone(&copy->ctx.md5, &self->ctx.md5);
            break;
    }
    return QK_OBJ_FROM_PTR(copy);
}
QK_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_copy_obj, hashlib_hash_copy);

void hashlib_hash_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] != QK_OBJ_NULL) {
        return; // read-only
    }
    const hashlib_hash_obj_t *self = hashlib_hash_get(self_in);
    if (attr == QK_QSTR_digest_size) {
        dest[0] = QK_OBJ_NEW_SMALL_INT(hashlib_algorithms[self->algorithm].digest_size);
    } else if (attr == QK_QSTR_block_size) {
        dest[0] = QK_OBJ_NEW_SMALL_INT(64); // all three work on 64-byte blocks
    } else if (attr == QK_QSTR_name) {
        dest[0] = QK_OBJ_NEW_QSTR(hashlib_algorithms[self->algorithm].name);
    } else {
        dest[1] = QK_OBJ_SENTINEL; // methods: look in the type's dictionary
    }
}

// Methods found through the type's dictionary when hashlib_hash_attr hands a name on with the
// sentinel.
const qk_rom_map_elem_t hashlib_hash_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_update), QK_ROM_PTR(&hashlib_hash_update_obj)},
    {QK_ROM_QSTR(QK_QSTR_digest), QK_ROM_PTR(&hashlib_hash_digest_obj)},
    {QK_ROM_QSTR(QK_QSTR_hexdigest), QK_ROM_PTR(&hashlib_hash_hexdigest_obj)},
    {QK_ROM_QSTR(QK_QSTR_copy), QK_ROM_PTR(&hashlib_hash_copy_obj)},
};
QK_DEFINE_CONST_DICT(hashlib_hash_locals_dict, hashlib_hash_locals_dict_table);

// The type lists no make_new slot; its objects come from hashlib_hash_new and hashlib_hash_copy.
QK_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, QK_QSTR_Hash, 0,
    attr, hashlib_hash_attr,
    locals_dict, (qk_obj_dict_t *)&hashlib_hash_locals_dict);

// A digest object for the algorithm with that name, fed with data (null: none). May allocate.
qk_obj_t hashlib_hash_new(qstr name, qk_obj_t data) {
    // A linear search over the three names. A name that is not found leaves a equal to the table
    // size, which raises ValueError.
    size_t a = 0;
    while (a < QK_ARRAY_SIZE(hashlib_algorithms) && hashlib_algorithms[a].name != name) {
        ++a;
    }
    if (a == QK_ARRAY_SIZE(hashlib_algorithms)) {
        qk_raise_ValueError(QK_ERROR_TEXT("Unsupported hash algorithm"));
    }
    hashlib_hash_obj_t *self = qk_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    // The cast is valid because the check above has made a smaller than the table size.
    self->algorithm = hashlib_algorithm_t(a);
    hashlib_start(self);
    if (data != QK_OBJ_NULL) {
        hashlib_hash_update(QK_OBJ_FROM_PTR(self), data);
    }
    return QK_OBJ_FROM_PTR(self);
}

// new(name, data=b"")
qk_obj_t hashlib_new(size_t n_args, const qk_obj_t *args) {
    size_t len;
    const char *text = qk_obj_str_get_data(args[0], &len);
    // Names match in either case; each algorithm's lower-case name is interned already.
    char lower[8];
    // Starts as QK_QSTR_, which names no algorithm. A name longer than the buffer therefore skips
    // the lookup and ends in the ValueError.
    qstr name = QK_QSTR_;
    if (len <= sizeof(lower)) {
        for (size_t i = 0; i < len; ++i) {
            // Only ASCII A to Z are lowered, so "SHA256" becomes "sha256" and is then looked up
            // among the interned strings.
            lower[i] = (char)(text[i] >= 'A' && text[i] <= 'Z' ? text[i] + ('a' - 'A') : text[i]);
        }
        name = qstr_find_strn(lower, len);
    }
    // The optional second argument is the initial data.
    return hashlib_hash_new(name, n_args > 1 ? args[1] : QK_OBJ_NULL);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_new_obj, 1, 2, hashlib_new);

// sha1(data) is the same as new("sha1", data), without the case folding; sha256 and md5 below
// follow the same pattern.
qk_obj_t hashlib_sha1(size_t n_args, const qk_obj_t *args) {
    return hashlib_hash_new(QK_QSTR_sha1, n_args > 0 ? args[0] : QK_OBJ_NULL);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_sha1_obj, 0, 1, hashlib_sha1);

qk_obj_t hashlib_sha256(size_t n_args, const qk_obj_t *args) {
    return hashlib_hash_new(QK_QSTR_sha256, n_args > 0 ? args[0] : QK_OBJ_NULL);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_sha256_obj, 0, 1, hashlib_sha256);

qk_obj_t hashlib_md5(size_t n_args, const qk_obj_t *args) {
    return hashlib_hash_new(QK_QSTR_md5, n_args > 0 ? args[0] : QK_OBJ_NULL);
}
QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_md5_obj, 0, 1, hashlib_md5);

const qk_rom_map_elem_t hashlib_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_hashlib)},
    {QK_ROM_QSTR(QK_QSTR_new), QK_ROM_PTR(&hashlib_new_obj)},
    {QK_ROM_QSTR(QK_QSTR_sha1), QK_ROM_PTR(&hashlib_sha1_obj)},
    {QK_ROM_QSTR(QK_QSTR_sha256), QK_ROM_PTR(&hashlib_sha256_obj)},
    {QK_ROM_QSTR(QK_QSTR_md5), QK_ROM_PTR(&hashlib_md5_obj)},
};
QK_DEFINE_CONST_DICT(hashlib_module_globals, hashlib_module_globals_table);

} // namespace

// Defined outside the anonymous namespace, so the module object has external linkage.
QK_DEFINE_CONST_MODULE(qk_module_hashlib, hashlib_module_globals);
