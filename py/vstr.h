// vstr_t: a growable byte buffer on the GC heap, or over a caller's fixed buffer.
//
// The storage is a heap block that the collector does not scan, so a vstr must hold text only.
// Growing by n bytes reallocates to ((len + n) rounded down to a multiple of 8) + 24 bytes. A vstr
// over a fixed buffer never grows: asking it to raises RuntimeError (no message), unless it was made
// to spill to the heap. Every function
// that adds bytes may allocate and so may raise MemoryError.
#pragma once

#include <string.h>

#include "py/qkconfig.h"

struct _qk_print_t;

typedef struct _vstr_t {
    size_t alloc;
    size_t len;
    char *buf;
    bool fixed_buf;
    bool spill; // over a caller's buffer that moves to the heap when outgrown (vstr_init_spill)
} vstr_t;

// A vstr over a stack buffer, for short texts.
#define VSTR_FIXED(vstr, alloc) \
    vstr_t vstr; \
    char vstr##_buf[(alloc)]; \
    vstr_init_fixed_buf(&vstr, (alloc), vstr##_buf);

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
// A vstr that starts in the caller's buffer (usually on the stack) and moves its text to a heap
// block the first time it must grow beyond it: short texts are built without allocating.
void vstr_init_spill(vstr_t *vstr, size_t alloc, char *buf);
// A vstr with a print target that appends to it.
void vstr_init_print(vstr_t *vstr, size_t alloc, struct _qk_print_t *print);
// Frees the storage (unless fixed); the vstr is then empty with no buffer.
void vstr_clear(vstr_t *vstr);
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);

static inline void vstr_reset(vstr_t *vstr) {
    vstr->len = 0;
}
static inline char *vstr_str(vstr_t *vstr) {
    return vstr->buf;
}
static inline size_t vstr_len(vstr_t *vstr) {
    return vstr->len;
}

// Makes room for size more bytes without adding them.
void vstr_hint_size(vstr_t *vstr, size_t size);
// Adds len bytes and returns a pointer to them, for the caller to fill.
char *vstr_extend(vstr_t *vstr, size_t size);
char *vstr_add_len(vstr_t *vstr, size_t len);
// NUL-terminates the text (the NUL is not counted in len) and returns it.
char *vstr_null_terminated_str(vstr_t *vstr);

void vstr_add_byte(vstr_t *vstr, byte v);
// Appends code point c in UTF-8.
void vstr_add_char(vstr_t *vstr, uint32_t c);
void vstr_add_str(vstr_t *vstr, const char *str);
// Appends len bytes, which must not lie in the vstr's own buffer.
void vstr_add_strn_grow(vstr_t *vstr, const char *str, size_t len);
// Printers and formatters append many short pieces (quotes, separators, digits): those that fit
// are copied inline, a byte at a time for the shortest.
static inline void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len > vstr->alloc - vstr->len) {
        vstr_add_strn_grow(vstr, str, len);
        return;
    }
    char *dst = vstr->buf + vstr->len;
    vstr->len += len;
    if (len <= 8) {
        for (size_t i = 0; i < len; i++) {
            dst[i] = str[i];
        }
    } else {
        memcpy(dst, str, len);
    }
}
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b);
void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr);
void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
void vstr_printf(vstr_t *vstr, const char *fmt, ...);
void vstr_vprintf(vstr_t *vstr, const char *fmt, va_list ap);
