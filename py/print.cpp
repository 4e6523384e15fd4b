// The formatted-print engine: padding helpers, integer and float conversions, qk_printf.
#include "py/print.h"

#include <string.h>
#include <unistd.h>

#include "py/formatfloat.h"
#include "py/qkhal.h"
#include "py/qstr.h"
#include "supervisor/shared/translate/compressed_string.h"

// The interpreter's output on the way to the console: "\n" becomes "\r\n" unless the text already
// has the "\r" in front of it, also when that "\r" ended the previous write.
static bool stdout_last_was_cr = false;

// Only writes that contain a newline are split; text between newlines goes out in one call each.
// Writing "a\r" and then "\nb" emits "a\r", "\n" and "b", with no second "\r".
static void stdout_print_strn_cooked(void *data, const char *str, size_t len) {
    (void)data;
    while (len > 0) {
        const char *nl = (const char *)memchr(str, '\n', len);
        if (nl == nullptr) {
            qk_hal_stdout_tx_strn(str, len);
            // len is above zero here, so the last byte exists; it is remembered for a newline that
            // starts the next write.
            stdout_last_was_cr = str[len - 1] == '\r';
            return;
        }
        // For a newline at the start of the chunk, the byte before it belongs to an earlier write,
        // so the saved flag is used instead.
        bool has_cr = nl > str ? nl[-1] == '\r' : stdout_last_was_cr;
        if (nl > str) {
            qk_hal_stdout_tx_strn(str, nl - str);
        }
        qk_hal_stdout_tx_strn(has_cr ? "\n" : "\r\n", has_cr ? 1 : 2);
        // The byte before whatever follows is now a newline, not a "\r".
        stdout_last_was_cr = false;
        len -= nl + 1 - str;
        str = nl + 1;
    }
}

// Both targets use the same cooked writer and carry no data.
const qk_print_t qk_sys_stdout_print = {nullptr, stdout_print_strn_cooked};
const qk_print_t qk_plat_print = {nullptr, stdout_print_strn_cooked};

__attribute__((weak)) void qk_hal_stdout_flush(void) {}

// Host default for the console output; the port provides the real one.
__attribute__((weak)) void qk_hal_stdout_tx_strn(const char *str, size_t len) {
    while (len > 0) {
        // write may take fewer bytes than asked. The loop resumes after the part that was taken
        // and gives up on an error or a zero-length write.
        ssize_t n = write(STDOUT_FILENO, str, len);
        if (n <= 0) {
            return;
        }
        str += n;
        len -= (size_t)n;
    }
}

static const char pad_spaces[] = "                ";
static const char pad_zeroes[] = "0000000000000000";

// Emits n copies of fill and returns n, or 0 when n is not positive. Spaces and zeros come from
// the 16-byte strings in chunks, so 20 zeros go out as 16 then 4; any other fill goes out one byte
// at a time.
static int print_fill(const qk_print_t *print, char fill, int n) {
    const char *pad = fill == '0' ? pad_zeroes : fill == ' ' ? pad_spaces : nullptr;
    int total = 0;
    while (n > 0) {
        if (pad != nullptr) {
            int chunk = n < 16 ? n : 16;
            print->print_strn(print->data, pad, chunk);
            n -= chunk;
            total += chunk;
        } else {
            print->print_strn(print->data, &fill, 1);
            n -= 1;
            total += 1;
        }
    }
    return total;
}

// Returns the byte count; an empty string makes no call to the target.
int qk_print_str(const qk_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

// Pads str to width with fill and returns the number of bytes written. Text longer than width is
// written whole and never cut. Centring puts the odd byte on the right: a pad of 5 gives 2 on the
// left and 3 on the right.
int qk_print_strn(const qk_print_t *print, const char *str, size_t len, int flags, char fill, int width) {
    int left_pad = 0, right_pad = 0;
    int pad = width - (int)len;
    if (pad > 0) {
        if (flags & PF_FLAG_LEFT_ADJUST) {
            right_pad = pad;
        } else if (flags & PF_FLAG_CENTER_ADJUST) {
            left_pad = pad / 2;
            right_pad = pad - left_pad;
        } else {
            left_pad = pad;
        }
    }
    int total = print_fill(print, fill, left_pad);
    if (len > 0) {
        print->print_strn(print->data, str, len);
        total += (int)len;
    }
    return total + print_fill(print, fill, right_pad);
}

// Prints a sign or prefix, then body, padded to width; with PF_FLAG_PAD_AFTER_SIGN and fill '0'
// the padding goes between them ("-0042").
static int print_with_prefix(const qk_print_t *print, const char *prefix, size_t prefix_len, const char *body,
                             size_t body_len, int flags, char fill, int width) {
    // Zero padding after the sign applies only to right-aligned output; left-aligned output pads
    // on the right like any other.
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && fill == '0' && !(flags & PF_FLAG_LEFT_ADJUST)) {
        int total = 0;
        if (prefix_len > 0) {
            print->print_strn(print->data, prefix, prefix_len);
            total += (int)prefix_len;
        }
        // With "-" and "42" at width 5, the "-" is written, then "42" is zero-padded to 4, giving
        // "-0042".
        return total + qk_print_strn(print, body, body_len, flags, '0', width - (int)prefix_len);
    }
    char buf[80];
    // Joining prefix and body lets a single padding call treat them as one text.
    if (prefix_len + body_len <= sizeof(buf)) {
        memcpy(buf, prefix, prefix_len);
        memcpy(buf + prefix_len, body, body_len);
        return qk_print_strn(print, buf, prefix_len + body_len, flags, fill, width);
    }
    int total = 0;
    // Text longer than the buffer is padded by hand, and only left or right alignment is applied
    // here.
    int pad = width - (int)(prefix_len + body_len);
    if (pad > 0 && !(flags & PF_FLAG_LEFT_ADJUST)) {
        total += print_fill(print, fill, pad);
    }
    print->print_strn(print->data, prefix, prefix_len);
    print->print_strn(print->data, body, body_len);
    total += (int)(prefix_len + body_len);
    if (pad > 0 && (flags & PF_FLAG_LEFT_ADJUST)) {
        total += print_fill(print, fill, pad);
    }
    return total;
}

// base_char is the letter used for digit 10 ('a' or 'A'). With sgn set, x is read as a signed
// value. Returns the number of bytes written.
int qk_print_ll(const qk_print_t *print, unsigned long long x, bool sgn, int base, int base_char, int flags, char fill,
                int width) {
    char prefix[4];
    size_t prefix_len = 0;
    if (sgn && (long long)x < 0) {
        prefix[prefix_len++] = '-';
        // Negating as unsigned also covers the smallest long long, whose magnitude does not fit in
        // a signed value.
        x = 0 - x;
    } else if (flags & PF_FLAG_SHOW_SIGN) {
        prefix[prefix_len++] = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        prefix[prefix_len++] = ' ';
    }
    // The prefix buffer holds at most three bytes: one sign and a two-byte base prefix. With
    // base_char 'A' the letter is upper case, as in "0X"; bases other than 16, 8 and 2 get no
    // prefix.
    if (flags & PF_FLAG_SHOW_PREFIX) {
        char letter = base == 16 ? 'x' : base == 8 ? 'o' : base == 2 ? 'b' : 0;
        if (letter != 0) {
            prefix[prefix_len++] = '0';
            prefix[prefix_len++] = base_char == 'A' ? (char)(letter - 'a' + 'A') : letter;
        }
    }
    // 64 binary digits fit in the buffer. The do-while writes "0" for zero; 255 in base 16 with
    // 'a' gives "ff".
    char digits[65];
    char *end = digits + sizeof(digits);
    char *p = end;
    do {
        int d = (int)(x % (unsigned)base);
        x /= (unsigned)base;
        *--p = (char)(d < 10 ? '0' + d : base_char + d - 10);
    } while (x != 0);
    return print_with_prefix(print, prefix, prefix_len, p, end - p, flags, fill, width);
}

int qk_print_int(const qk_print_t *print, qk_uint_t x, int sgn, int base, int base_char, int flags, char fill,
                 int width) {
    // With sgn, the word is sign-extended through qk_int_t first, so a negative value keeps its
    // minus sign.
    unsigned long long v = sgn ? (unsigned long long)(long long)(qk_int_t)x : (unsigned long long)x;
    return qk_print_ll(print, v, sgn != 0, base, base_char, flags, fill, width);
}

// Float digits of a non-negative value, the same digits as the float's repr: digits beyond the
// shortest text are zeros, fewer are rounded from the exact value.
static int format_float_digits(qk_float_t f, char *buf, size_t size, char fmt, int prec) {
    // Returns the formatter's length, which qk_print_float treats as a byte count and clips to its
    // buffer.
    return (int)qk_format_float(f, buf, size, fmt, prec, 0);
}

int qk_print_float(const qk_print_t *print, qk_float_t f, char fmt, int flags, char fill, int width, int prec) {
    // A negative precision means none was given, and 6 is used, as in C printf.
    if (prec < 0) {
        prec = 6;
    }
    // QK_FLOAT_PREC_REPR passes through unchanged and is never clamped.
    if (prec > 40 && prec != QK_FLOAT_PREC_REPR) {
        prec = 40; // a float has at most 9 significant digits; the rest would be zeros
    }
    char buf[QUOKKA_PRINT_FLOAT_BUF_SIZE + 64];
    // Only the magnitude is formatted; the sign is added below as a prefix so that padding can go
    // after it.
    int n = format_float_digits(__builtin_fabsf(f), buf, sizeof(buf), fmt, prec);
    if (n < 0) {
        return 0;
    }
    if ((size_t)n >= sizeof(buf)) {
        n = sizeof(buf) - 1;
    }
    char prefix[1];
    size_t prefix_len = 0;
    // The f == f test keeps a negative nan from getting a minus, while negative zero, whose sign
    // bit is set, does get one.
    if (__builtin_signbit(f) && f == f) {
        prefix[prefix_len++] = '-';
    } else if (flags & PF_FLAG_SHOW_SIGN) {
        prefix[prefix_len++] = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        prefix[prefix_len++] = ' ';
    }
    // PAD_AFTER_SIGN is also cleared, so any padding goes before the sign.
    if (f != f || __builtin_isinf(f)) {
        // Zero padding of nan and inf would read as a number.
        if (fill == '0') {
            fill = ' ';
        }
        flags &= ~PF_FLAG_PAD_AFTER_SIGN;
    }
    return print_with_prefix(print, prefix, prefix_len, buf, (size_t)n, flags, fill, width);
}

int qk_printf(const qk_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Returns the byte count from qk_vprintf.
    int ret = qk_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

// Prints a decoded compressed message, at most prec bytes when 0 <= prec < its length.
static int print_compressed(const qk_print_t *print, qk_rom_error_text_t msg, int flags, char fill, int width,
                            int prec) {
    // The decoded length includes a terminator, so the text is n - 1 bytes. The stack buffer is
    // rounded up to a multiple of 16.
    size_t n = decompress_length(msg);
    char buf[QK_ALIGN_UP(n, 16)];
    decompress(msg, buf);
    size_t len = n - 1;
    if (prec >= 0 && (size_t)prec < len) {
        len = (size_t)prec;
    }
    return qk_print_strn(print, buf, len, flags, fill, width);
}

static int print_utf8_char(const qk_print_t *print, uint32_t c, int flags, char fill, int width) {
    char buf[4];
    size_t n;
    // Code points are encoded as 1 to 4 bytes of UTF-8: 0xE9 is below 0x800 and becomes 0xC3 0xA9.
    if (c < 0x80) {
        buf[0] = (char)c;
        n = 1;
    } else if (c < 0x800) {
        buf[0] = (char)(0xC0 | (c >> 6));
        buf[1] = (char)(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        buf[0] = (char)(0xE0 | (c >> 12));
        buf[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (char)(0x80 | (c & 0x3F));
        n = 3;
    } else {
        buf[0] = (char)(0xF0 | ((c >> 18) & 0x07));
        buf[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        buf[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        buf[3] = (char)(0x80 | (c & 0x3F));
        n = 4;
    }
    return qk_print_strn(print, buf, n, flags, fill, width);
}

// A bounded text buffer as a print target, for conversions that are padded twice.
typedef struct _buf_sink_t {
    char buf[80];
    size_t len;
} buf_sink_t;

// Appends what still fits in the 80 bytes and drops the rest.
static void buf_sink_strn(void *data, const char *str, size_t len) {
    buf_sink_t *sink = (buf_sink_t *)data;
    if (len > sizeof(sink->buf) - sink->len) {
        len = sizeof(sink->buf) - sink->len;
    }
    memcpy(sink->buf + sink->len, str, len);
    sink->len += len;
}

// Walks fmt once. Each literal run is written in one call, and each % spec is read as flags,
// width, precision, length and conversion. Returns the total bytes written.
int qk_vprintf(const qk_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        {
            const char *f = fmt;
            while (*f != '\0' && *f != '%') {
                ++f;
            }
            if (f > fmt) {
                print->print_strn(print->data, fmt, f - fmt);
                chrs += (int)(f - fmt);
                fmt = f;
            }
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt; // the '%'

        int flags = 0;
        char fill = ' ';
        // Flags may repeat in any order; '0' also switches the fill to zeros.
        for (;; ++fmt) {
            if (*fmt == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        if (*fmt == '*') {
            // A negative '*' width means left alignment at its magnitude, as in C.
            width = va_arg(args, int);
            if (width < 0) {
                flags |= PF_FLAG_LEFT_ADJUST;
                width = -width;
            }
            ++fmt;
        } else {
            for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
                width = width * 10 + (*fmt - '0');
            }
        }
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                // A negative '*' precision counts as no precision, since every use of prec checks
                // prec >= 0.
                prec = va_arg(args, int);
                ++fmt;
            } else {
                prec = 0;
                for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
                    prec = prec * 10 + (*fmt - '0');
                }
            }
        }
        int longs = 0;
        // One 'l' reads a long; two or more read a long long.
        while (*fmt == 'l') {
            ++longs;
            ++fmt;
        }
        if (*fmt == 'z') {
            ++fmt; // size_t is a machine word
        }
        // A format that ends in the middle of a spec stops the output there.
        if (*fmt == '\0') {
            break;
        }

        char conv = *fmt++;
        switch (conv) {
            case 'b': {
                // A precision cuts the word: "%.1b" of true gives "t".
                const char *str = va_arg(args, int) ? "true" : "false";
                size_t len = strlen(str);
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += qk_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'c':
                chrs += print_utf8_char(print, (uint32_t)va_arg(args, int), flags, fill, width);
                break;
            case 's': {
                const char *str = va_arg(args, const char *);
                if (str == nullptr) {
                    str = "(null)";
                }
                // With a precision, strnlen reads at most prec bytes, so the string need not be
                // terminated within that range.
                size_t len = prec >= 0 ? strnlen(str, (size_t)prec) : strlen(str);
                chrs += qk_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'q': {
                qstr q = va_arg(args, qstr);
                size_t len;
                const char *str = (const char *)qstr_data(q, &len);
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += qk_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'S':
                chrs += print_compressed(print, va_arg(args, qk_rom_error_text_t), flags, fill, width, prec);
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X': {
                bool sgn = conv == 'd' || conv == 'i';
                int base = conv == 'x' || conv == 'X' ? 16 : 10;
                int base_char = conv == 'X' ? 'A' : 'a';
                unsigned long long v;
                if (longs >= 2) {
                    v = va_arg(args, unsigned long long);
                } else if (sgn) {
                    v = (unsigned long long)(long long)(longs ? va_arg(args, long) : va_arg(args, int));
                } else {
                    v = longs ? va_arg(args, unsigned long) : va_arg(args, unsigned int);
                }
                if (prec >= 0) {
                    // A precision is a minimum digit count.
                    flags |= PF_FLAG_PAD_AFTER_SIGN;
                    // sign_width is 1 for a minus, a forced '+' or a space. For example, "%.3d" of
                    // -5 gives width 4 with zero fill after the sign, which is "-005".
                    int sign_width = (sgn && (long long)v < 0) || (flags & (PF_FLAG_SHOW_SIGN | PF_FLAG_SPACE_SIGN));
                    int w = prec + sign_width;
                    // For "%8.3d" of 5, the sink receives "005", which is then right-aligned with
                    // spaces to "     005".
                    if (width > w) {
                        // Digits padded to prec, then the whole padded to width with spaces.
                        buf_sink_t sink = {{}, 0};
                        qk_print_t sink_print = {&sink, buf_sink_strn};
                        qk_print_ll(&sink_print, v, sgn, base, base_char, flags, '0', w);
                        chrs += qk_print_strn(print, sink.buf, sink.len, flags, ' ', width);
                        break;
                    }
                    width = w;
                    fill = '0';
                }
                chrs += qk_print_ll(print, v, sgn, base, base_char, flags, fill, width);
                break;
            }
            case 'p':
            case 'P':
                // Pointers print as unsigned hex with no base prefix, using upper-case digits for
                // 'P'.
                chrs += qk_print_int(print, (qk_uint_t)(uintptr_t)va_arg(args, void *), 0, 16, conv == 'P' ? 'A' : 'a',
                                     flags, fill, width);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                // A float argument arrives promoted to double and is narrowed to qk_float_t.
                chrs += qk_print_float(print, (qk_float_t)va_arg(args, double), conv, flags, fill, width, prec);
                break;
            case '%':
                // "%%" prints one '%' and ignores any flags, width or precision given with it.
                print->print_strn(print->data, "%", 1);
                chrs += 1;
                break;
            default:
                // An unknown conversion is printed as "%" and its letter, so the fault is visible.
                print->print_strn(print->data, "%", 1);
                print->print_strn(print->data, &conv, 1);
                chrs += 2;
                break;
        }
    }
    return chrs;
}

int qk_vcprintf(const qk_print_t *print, qk_rom_error_text_t compressed_fmt, va_list args) {
    size_t n = decompress_length(compressed_fmt);
    // The format is decompressed into a stack buffer rounded up to 16 bytes and then handled as a
    // plain format.
    char fmt[QK_ALIGN_UP(n, 16)];
    decompress(compressed_fmt, fmt);
    return qk_vprintf(print, fmt, args);
}

int qk_cprintf(const qk_print_t *print, qk_rom_error_text_t compressed_fmt, ...) {
    va_list ap;
    va_start(ap, compressed_fmt);
    // Returns the byte count from qk_vcprintf.
    int ret = qk_vcprintf(print, compressed_fmt, ap);
    va_end(ap);
    return ret;
}
