// Names: UTF-8 and UTF-16 conversion, case folding, the OEM code page of short names, parsing
// of path segments into long and short names, and short-name tails and checksums.
//
// A path segment becomes two names. The long name (UTF-16, in the volume's `lfn` buffer) is the
// segment without trailing dots and spaces. The short name (11 bytes) is its upper-cased 8.3 form;
// characters that an 8.3 name cannot hold are replaced or dropped, which marks the conversion as
// lossy (NS_LOSS): such an entry gets a numbered tail ("NAME~1") and always a long name. A name
// that fits 8.3 exactly and is all lower or all upper case in each part needs no long name: the
// lower-case parts are recorded in the entry's case flags instead.
#include "lib/fat/fat_internal.h"

// Code page 437, the OEM code page of short names, bytes 0x80 to 0xFF.
static constexpr uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint16_t fat_oem2uni(uint8_t c) {
    return c < 0x80 ? c : cp437_high[c - 0x80];
}

// Simple upper-case mapping for Latin, Greek and Cyrillic; other characters map to themselves.
uint16_t fat_wtoupper(uint16_t c) {
    if (c < 0x80) {
        return c >= 'a' && c <= 'z' ? (uint16_t)(c - 0x20) : c;
    }
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return (uint16_t)(c - 0x20);
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if (c == 0x131) {
        return 'I';
    }
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        return c & 1 ? (uint16_t)(c - 1) : c;
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return c & 1 ? c : (uint16_t)(c - 1);
    }
    if (c == 0x3C2) {
        return 0x3A3;
    }
    if ((c >= 0x3B1 && c <= 0x3CB) || (c >= 0x430 && c <= 0x44F) || (c >= 0xFF41 && c <= 0xFF5A)) {
        return (uint16_t)(c - 0x20);
    }
    if (c >= 0x450 && c <= 0x45F) {
        return (uint16_t)(c - 0x50);
    }
    return c;
}

int32_t fat_utf8_decode(const char **pp) {
    const uint8_t *p = (const uint8_t *)*pp;
    uint32_t c = *p++;
    unsigned extra;
    uint32_t min;
    if (c < 0x80) {
        *pp = (const char *)p;
        return (int32_t)c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1, min = 0x80, c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, min = 0x800, c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, min = 0x10000, c &= 0x07;
    } else {
        return -1;
    }
    while (extra--) {
        if ((*p & 0xC0) != 0x80) {
            return -1;
        }
        c = c << 6 | (*p++ & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return -1;
    }
    *pp = (const char *)p;
    return (int32_t)c;
}

bool fat_utf8_put(char *buf, uint32_t len, uint32_t *n, uint32_t c) {
    uint8_t tmp[4];
    unsigned k;
    if (c < 0x80) {
        tmp[0] = (uint8_t)c, k = 1;
    } else if (c < 0x800) {
        tmp[0] = (uint8_t)(0xC0 | c >> 6), tmp[1] = (uint8_t)(0x80 | (c & 0x3F)), k = 2;
    } else if (c < 0x10000) {
        tmp[0] = (uint8_t)(0xE0 | c >> 12), tmp[1] = (uint8_t)(0x80 | (c >> 6 & 0x3F));
        tmp[2] = (uint8_t)(0x80 | (c & 0x3F)), k = 3;
    } else {
        tmp[0] = (uint8_t)(0xF0 | c >> 18), tmp[1] = (uint8_t)(0x80 | (c >> 12 & 0x3F));
        tmp[2] = (uint8_t)(0x80 | (c >> 6 & 0x3F)), tmp[3] = (uint8_t)(0x80 | (c & 0x3F)), k = 4;
    }
    if (*n + k >= len) { // keep room for the terminator
        return false;
    }
    memcpy(buf + *n, tmp, k);
    *n += k;
    return true;
}

bool fat_utf16_to_utf8(const uint16_t *w, unsigned n, char *buf, uint32_t len) {
    uint32_t o = 0;
    bool ok = true;
    for (unsigned i = 0; i < n && ok; i++) {
        uint32_t c = w[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // an unpaired surrogate
        }
        ok = fat_utf8_put(buf, len, &o, c);
    }
    if (len) {
        buf[o] = 0;
    }
    return ok;
}

unsigned fat_wlen(const uint16_t *w) {
    unsigned n = 0;
    while (w[n]) {
        n++;
    }
    return n;
}

bool fat_lfn_equal(const uint16_t *a, const uint16_t *b) {
    for (;; a++, b++) {
        if (fat_wtoupper(*a) != fat_wtoupper(*b)) {
            return false;
        }
        if (*a == 0) {
            return true;
        }
    }
}

static bool is_sep(char c) {
    return c == '/' || c == '\\';
}

fat_result_t fat_create_name(fat_dir_t *dp, const char **path) {
    uint16_t *lfn = dp->obj.fs->lfn;
    uint8_t *fn = dp->fn;
    const char *p = *path;
    unsigned di = 0;
    while (*p && !is_sep(*p)) {
        int32_t u = fat_utf8_decode(&p);
        if (u < 0x20 || u == 0x7F || (u < 0x80 && strchr("\"*:<>?|", u))) {
            return FR_INVALID_NAME;
        }
        if (u >= 0x10000) {
            if (di + 2 > FAT_LFN_MAX) {
                return FR_INVALID_NAME;
            }
            lfn[di++] = (uint16_t)(0xD800 + ((u - 0x10000) >> 10));
            lfn[di++] = (uint16_t)(0xDC00 + (u & 0x3FF));
        } else {
            if (di >= FAT_LFN_MAX) {
                return FR_INVALID_NAME;
            }
            lfn[di++] = (uint16_t)u;
        }
    }
    while (is_sep(*p)) {
        p++;
    }
    *path = p;
    uint8_t cf = *p ? 0 : NS_LAST;
    memset(fn, ' ', 11);

    if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        lfn[di] = 0;
        fn[0] = '.';
        if (di == 2) {
            fn[1] = '.';
        }
        fn[NSFLAG] = NS_DOT | cf;
        return FR_OK;
    }
    while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) {
        di--;
    }
    if (di == 0) {
        return FR_INVALID_NAME;
    }
    lfn[di] = 0;

    // The short name: leading dots and spaces are dropped, the last dot starts the extension.
    unsigned si = 0;
    while (lfn[si] == ' ' || lfn[si] == '.') {
        si++;
    }
    if (si > 0) {
        cf |= NS_LOSS;
    }
    unsigned dot = di;
    for (unsigned k = di; k > si; k--) {
        if (lfn[k - 1] == '.') {
            dot = k - 1;
            break;
        }
    }
    unsigned i = 0, ni = 8, cases = 0; // cases: 1 upper body, 2 lower body, 4 upper ext, 8 lower ext
    for (unsigned k = si; k < di; k++) {
        uint16_t w = lfn[k];
        if (k == dot) {
            i = 8, ni = 11;
            continue;
        }
        if (w == ' ' || w == '.') {
            cf |= NS_LOSS;
            continue;
        }
        if (i >= ni) {
            cf |= NS_LOSS;
            if (ni == 8 && dot < di) {
                k = dot - 1; // the body is full: go on with the extension
                continue;
            }
            break;
        }
        if (w >= 0x80 || strchr("+,;=[]", w)) {
            cf |= NS_LOSS;
            w = '_';
        } else if (w >= 'A' && w <= 'Z') {
            cases |= ni == 8 ? 1 : 4;
        } else if (w >= 'a' && w <= 'z') {
            cases |= ni == 8 ? 2 : 8;
            w = (uint16_t)(w - 0x20);
        }
        fn[i++] = (uint8_t)w;
    }
    if (fn[0] == ' ') {
        cf |= NS_LOSS;
        fn[0] = '_';
    }
    if ((cases & 3) == 3 || (cases & 12) == 12 || (cf & NS_LOSS)) {
        cf |= NS_LFN;
    } else {
        cf |= ((cases & 3) == 2 ? NS_BODY : 0) | ((cases & 12) == 8 ? NS_EXT : 0);
    }
    fn[NSFLAG] = cf;
    return FR_OK;
}

uint8_t fat_sum_sfn(const uint8_t *sfn) {
    uint8_t sum = 0;
    for (unsigned i = 0; i < 11; i++) {
        sum = (uint8_t)(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    }
    return sum;
}

void fat_gen_numname(uint8_t *dst, const uint8_t *src, uint32_t seq) {
    memcpy(dst, src, 11);
    char tail[8];
    unsigned i = 7;
    do {
        tail[i--] = (char)('0' + seq % 10);
        seq /= 10;
    } while (seq && i > 0);
    tail[i] = '~';
    unsigned j = 0;
    while (j < i && dst[j] != ' ') {
        j++;
    }
    while (i < 8) {
        dst[j++] = (uint8_t)tail[i++];
    }
    while (j < 8) {
        dst[j++] = ' ';
    }
}

unsigned fat_sfn_to_utf16(const uint8_t *dir, uint16_t *out) {
    unsigned n = 0, end = 8;
    while (end > 0 && dir[end - 1] == ' ') {
        end--;
    }
    for (unsigned i = 0; i < end; i++) {
        uint8_t c = i == 0 && dir[0] == RDDEM ? DDEM : dir[i];
        if ((dir[DIR_NTRES] & NT_LBASE) && c >= 'A' && c <= 'Z') {
            c = (uint8_t)(c + 0x20);
        }
        out[n++] = fat_oem2uni(c);
    }
    end = 11;
    while (end > 8 && dir[end - 1] == ' ') {
        end--;
    }
    if (end > 8) {
        out[n++] = '.';
        for (unsigned i = 8; i < end; i++) {
            uint8_t c = dir[i];
            if ((dir[DIR_NTRES] & NT_LEXT) && c >= 'A' && c <= 'Z') {
                c = (uint8_t)(c + 0x20);
            }
            out[n++] = fat_oem2uni(c);
        }
    }
    out[n] = 0;
    return n;
}
