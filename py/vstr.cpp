// vstr_t: growable byte buffers.
#include "py/vstr.h"

#include <string.h>

#include "py/malloc.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime.h"

// A request for zero bytes still gets a one-byte heap block, so buf is never null after init and
// vstr_null_terminated_str on an empty vstr has room for the terminator.
void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = (char *)m_malloc_without_collect(alloc);
    vstr->fixed_buf = false;
    vstr->spill = false;
}

// Reserves one byte beyond len so the text can later be NUL-terminated without growing; the len
// bytes are counted as present but left unfilled for the caller to write.
void vstr_init_len(vstr_t *vstr, size_t len) {
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
    vstr->spill = false;
}

// Starts exactly like a fixed buffer; only the spill flag differs, and vstr_ensure_extra reads it
// to copy the text to the heap rather than raise.
void vstr_init_spill(vstr_t *vstr, size_t alloc, char *buf) {
    vstr_init_fixed_buf(vstr, alloc, buf);
    vstr->spill = true;
}

static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn((vstr_t *)data, str, len);
}

// The print target holds a pointer to this vstr, so the vstr must stay in place for as long as
// print is used.
void vstr_init_print(vstr_t *vstr, size_t alloc, qk_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

// A fixed buffer belongs to the caller and is left alone; either way buf becomes null and alloc
// zero, so adding to a cleared vstr without re-initialising it is not supported.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new_obj(vstr_t);
    vstr_init(vstr, alloc);
    return vstr;
}

// A null vstr is ignored, so callers may free an optional vstr unconditionally.
void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        vstr_clear(vstr);
        m_free(vstr);
    }
}

// Makes room for size more bytes: at least ((len + size) rounded down to 8) + 24, and when appending
// (geometric) at least half as much again as the buffer had, so that a text built piece by piece is
// copied a logarithmic number of times, not once every 24 bytes. A caller's fixed buffer never grows.
static void vstr_ensure_extra(vstr_t *vstr, size_t size, bool geometric) {
    if (vstr->len + size > vstr->alloc) {
        // A plain fixed buffer cannot grow, so this raises RuntimeError; a spill buffer falls
        // through and moves to the heap below.
        if (vstr->fixed_buf && !vstr->spill) {
            qk_raise_type(&qk_type_RuntimeError);
        }
        size_t new_alloc = ((vstr->len + size) & ~(size_t)7) + 24;
        // Example: len 100, alloc 100, size 10 gives a minimum of (110 & ~7) + 24 = 128 and a
        // grown size of (150 + 7) & ~7 = 152, so an append allocates 152 while vstr_hint_size
        // allocates 128.
        size_t grown = (vstr->alloc + vstr->alloc / 2 + 7) & ~(size_t)7;
        if (geometric && grown > new_alloc) {
            new_alloc = grown;
        }
        char *new_buf;
        if (vstr->fixed_buf) {
            // leave the caller's buffer for a heap block
            new_buf = (char *)m_malloc_without_collect(new_alloc);
            // Only the len bytes in use are copied, since nothing past len is meaningful.
            memcpy(new_buf, vstr->buf, vstr->len);
            // Clearing both flags makes later growth use m_realloc and lets vstr_clear free the
            // new heap block.
            vstr->fixed_buf = false;
            vstr->spill = false;
        } else {
            new_buf = (char *)m_realloc(vstr->buf, new_alloc);
        }
        vstr->alloc = new_alloc;
        vstr->buf = new_buf;
    }
}

void vstr_hint_size(vstr_t *vstr, size_t size) {
    vstr_ensure_extra(vstr, size, false);
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len, true);
    char *buf = vstr->buf + vstr->len;
    vstr->len += len;
    return buf;
}

char *vstr_extend(vstr_t *vstr, size_t size) {
    return vstr_add_len(vstr, size);
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    // A fixed non-spill buffer that is already full raises here, because the terminator needs one
    // byte past len.
    if (vstr->len >= vstr->alloc) {
        vstr_ensure_extra(vstr, 1, false);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, byte b) {
    *vstr_add_len(vstr, 1) = (char)b;
}

// Example: c = 0xE9 takes the two-byte branch and becomes 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 |
// 0x29).
void vstr_add_char(vstr_t *vstr, uint32_t c) {
    char *p;
    if (c < 0x80) {
        p = vstr_add_len(vstr, 1);
        p[0] = (char)c;
    } else if (c < 0x800) {
        p = vstr_add_len(vstr, 2);
        p[0] = (char)(0xC0 | (c >> 6));
        p[1] = (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        p = vstr_add_len(vstr, 3);
        p[0] = (char)(0xE0 | (c >> 12));
        p[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        p[2] = (char)(0x80 | (c & 0x3F));
    } else {
        p = vstr_add_len(vstr, 4);
        p[0] = (char)(0xF0 | (c >> 18));
        p[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        p[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        p[3] = (char)(0x80 | (c & 0x3F));
    }
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn_grow(vstr_t *vstr, const char *str, size_t len) {
    // str must not point into buf, because the reallocation here can move buf before memcpy reads
    // from str.
    vstr_ensure_extra(vstr, len, true);
    memcpy(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

// Opens a gap of n bytes at byte_pos (clamped to the end) and returns it.
static char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t n) {
    size_t l = vstr->len;
    if (byte_pos > l) {
        byte_pos = l;
    }
    if (n > 0) {
        vstr_ensure_extra(vstr, n, true);
        // The tail after byte_pos moves up n bytes; memmove is needed because source and
        // destination overlap.
        memmove(vstr->buf + byte_pos + n, vstr->buf + byte_pos, l - byte_pos);
        vstr->len += n;
    }
    return vstr->buf + byte_pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b) {
    *vstr_ins_blank_bytes(vstr, byte_pos, 1) = (char)b;
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, uint32_t chr) {
    // Build the encoding at the end, then rotate it into place.
    size_t before = vstr->len;
    vstr_add_char(vstr, chr);
    size_t n = vstr->len - before;
    char enc[4];
    memcpy(enc, vstr->buf + before, n);
    vstr->len = before;
    memcpy(vstr_ins_blank_bytes(vstr, char_pos, n), enc, n);
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr_cut_out_bytes(vstr, 0, bytes_to_cut);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t len) {
    // Cutting more bytes than the text holds leaves it empty.
    vstr->len = len > vstr->len ? 0 : vstr->len - len;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    // Example: len 10, byte_pos 4, cut 3 moves the 3 bytes at 7..9 down to 4 and leaves len 7; a
    // byte_pos at or past the end changes nothing, and a cut that reaches the end just truncates
    // to byte_pos.
    if (byte_pos >= vstr->len) {
        return;
    }
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
        return;
    }
    memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vstr_vprintf(vstr, fmt, ap);
    va_end(ap);
}

void vstr_vprintf(vstr_t *vstr, const char *fmt, va_list ap) {
    // The print target lives on the stack for this one call and appends every formatted piece
    // through vstr_print_strn.
    qk_print_t print = {vstr, vstr_print_strn};
    qk_vprintf(&print, fmt, ap);
}
