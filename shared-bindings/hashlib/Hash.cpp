// The Python type of `hashlib` digest objects.
#include "shared-bindings/hashlib/Hash.h"

#include "extmod/modules.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared-bindings/hashlib/__init__.h"

static hashlib_hash_obj_t *hashlib_hash_get(qk_obj_t self_in) {
    return (hashlib_hash_obj_t *)QK_OBJ_TO_PTR(self_in);
}

// Called both for the Python update() method and directly by hashlib_hash_new for constructor
// data, so both paths get the same checks.
static qk_obj_t hashlib_hash_update(qk_obj_t self_in, qk_obj_t data) {
    // str is rejected before the buffer lookup, so text has to be encoded by the caller first, for
    // example "abc".encode().
    if (qk_obj_is_str(data)) {
        qk_raise_TypeError(QK_ERROR_TEXT("a bytes-like object is required"));  // text must be encoded first
    }
    qk_buffer_info_t info;
    // The whole readable buffer, info.len bytes, goes to the running digest; a zero-length buffer
    // leaves the digest as it was.
    extmod_get_read_buffer(data, &info);
    common_hal_hashlib_hash_update(hashlib_hash_get(self_in), (const uint8_t *)info.buf, info.len);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_2(hashlib_hash_update_obj, hashlib_hash_update);

qk_obj_t hashlib_hash_new(qk_obj_t name, qk_obj_t data) {
    // The object is allocated before the name is checked, so for an unknown name the ValueError
    // leaves it unreferenced for the collector.
    hashlib_hash_obj_t *self = qk_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    if (!common_hal_hashlib_new(self, qk_obj_str_get_str(name))) {
        qk_raise_ValueError(QK_ERROR_TEXT("Unsupported hash algorithm"));
    }
    // QK_OBJ_NULL means the caller gave no data; the data otherwise goes through update's checks,
    // so a str still raises TypeError.
    if (data != QK_OBJ_NULL) {
        hashlib_hash_update(QK_OBJ_FROM_PTR(self), data);
    }
    return QK_OBJ_FROM_PTR(self);
}

static qk_obj_t hashlib_hash_digest(qk_obj_t self_in) {
    hashlib_hash_obj_t *self = hashlib_hash_get(self_in);
    // 32 bytes holds the largest digest here (SHA-256); SHA-1 needs 20 and MD5 16, and only the
    // first n bytes are returned.
    uint8_t digest[32];
    size_t n = common_hal_hashlib_hash_get_digest_size(self);
    common_hal_hashlib_hash_digest(self, digest, sizeof(digest));
    return qk_obj_new_bytes(digest, n);
}
static QK_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_digest_obj, hashlib_hash_digest);

static qk_obj_t hashlib_hash_hexdigest(qk_obj_t self_in) {
    hashlib_hash_obj_t *self = hashlib_hash_get(self_in);
    uint8_t digest[32];
    size_t n = common_hal_hashlib_hash_get_digest_size(self);
    common_hal_hashlib_hash_digest(self, digest, sizeof(digest));
    // 64 characters is two hex digits per byte of the largest digest; each byte gives its high
    // nibble first, so 0xA7 becomes "a7", and the result is 2n long, 40 for SHA-1.
    char text[64];
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 15];
    }
    return qk_obj_new_str(text, 2 * n);
}
static QK_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_hexdigest_obj, hashlib_hash_hexdigest);

static qk_obj_t hashlib_hash_copy(qk_obj_t self_in) {
    hashlib_hash_obj_t *copy = qk_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    common_hal_hashlib_hash_copy(copy, hashlib_hash_get(self_in));
    return QK_OBJ_FROM_PTR(copy);
}
static QK_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_copy_obj, hashlib_hash_copy);

// dest[0] is non-null for a store or a delete; returning with dest untouched refuses the write.
static void hashlib_hash_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] != QK_OBJ_NULL) {
        return;  // read-only
    }
    hashlib_hash_obj_t *self = hashlib_hash_get(self_in);
    if (attr == QK_QSTR_digest_size) {
        dest[0] = QK_OBJ_NEW_SMALL_INT(common_hal_hashlib_hash_get_digest_size(self));
    } else if (attr == QK_QSTR_block_size) {
        dest[0] = QK_OBJ_NEW_SMALL_INT(common_hal_hashlib_hash_get_block_size(self));
    } else if (attr == QK_QSTR_name) {
        // Indexed by self->algorithm, so the order here must match the numbering the common-hal
        // uses: 0 sha1, 1 sha256, 2 md5.
        static const uint16_t names[] = {QK_QSTR_sha1, QK_QSTR_sha256, QK_QSTR_md5};
        dest[0] = QK_OBJ_NEW_QSTR(names[self->algorithm]);
    } else {
        // The sentinel makes the lookup go on to the locals dict, where update, digest, hexdigest
        // and copy are found.
        dest[1] = QK_OBJ_SENTINEL;  // methods: look in the type's dictionary
    }
}

static const qk_rom_map_elem_t hashlib_hash_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_update), QK_ROM_PTR(&hashlib_hash_update_obj)},
    {QK_ROM_QSTR(QK_QSTR_digest), QK_ROM_PTR(&hashlib_hash_digest_obj)},
    {QK_ROM_QSTR(QK_QSTR_hexdigest), QK_ROM_PTR(&hashlib_hash_hexdigest_obj)},
    {QK_ROM_QSTR(QK_QSTR_copy), QK_ROM_PTR(&hashlib_hash_copy_obj)},
};
static QK_DEFINE_CONST_DICT(hashlib_hash_locals_dict, hashlib_hash_locals_dict_table);

// There is no make_new, so digest objects come only from hashlib_hash_new.
QK_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, QK_QSTR_Hash, 0,
    attr, hashlib_hash_attr,
    locals_dict, (qk_obj_dict_t *)&hashlib_hash_locals_dict);
