// The `json` module: dumps/dump through the objects' JSON print kind, loads/load with an iterative
// parser.
//
// The parser keeps the containers being filled on an explicit stack (a list on the heap, so the
// collector sees them) instead of recursing, so nesting depth is bounded by memory only and deep
// input can never exhaust the machine stack. Any malformed input raises ValueError "syntax error
// in JSON". Numbers become ints (arbitrarily large) or floats in the system's single precision;
// NaN, Infinity and -Infinity are accepted as the language's decoder accepts them.
#include <string.h>

#include "extmod/modules.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

// ---- Output ----

static void json_vstr_strn(void *data, const char *str, size_t len) {
    vstr_add_strn((vstr_t *)data, str, len);
}

// The separators argument: None, or a 2-tuple of strings (item separator, key separator).
static void json_separators(qk_obj_t seps, const char **item, const char **key) {
    *item = ", ";
    *key = ": ";
    if (seps == QK_OBJ_NULL || seps == qk_const_none) {
        return;
    }
    size_t n;
    qk_obj_t *items;
    qk_obj_get_array(seps, &n, &items);
    if (n != 2) {
        qk_raise_ValueError_varg(QK_ERROR_TEXT("%q length must be %d"), (qstr)QK_QSTR_separators, 2);
    }
    *item = qk_obj_str_get_str(items[0]);
    *key = qk_obj_str_get_str(items[1]);
}

// Keyword arguments of dumps/dump: only `separators`.
static qk_obj_t json_separators_kw(qk_map_t *kw) {
    if (kw == nullptr || kw->used == 0) {
        return QK_OBJ_NULL;
    }
    qk_map_elem_t *e = qk_map_lookup(kw, QK_OBJ_NEW_QSTR(QK_QSTR_separators), QK_MAP_LOOKUP);
    if (e == nullptr || kw->used != 1) {
        qk_raise_TypeError(QK_ERROR_TEXT("extra keyword arguments given"));
    }
    return e->value;
}

static qk_obj_t json_dumps_obj(qk_obj_t obj, qk_obj_t seps) {
    vstr_t v;
    vstr_init(&v, 16);
    qk_print_ext_t print;
    print.base.data = &v;
    print.base.print_strn = json_vstr_strn;
    json_separators(seps, &print.item_separator, &print.key_separator);
    qk_obj_print_helper(&print.base, obj, PRINT_JSON);
    return qk_obj_new_str_from_vstr(&v);
}

// dumps(obj, separators=None)
static qk_obj_t json_dumps(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    qk_obj_t seps = json_separators_kw(kw);
    if (n_args > 1) {
        qk_raise_TypeError(QK_ERROR_TEXT("extra positional arguments given"));
    }
    return json_dumps_obj(args[0], seps);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj_fn, 1, json_dumps);

// obj.name(arg), or obj.name() when arg is null.
static qk_obj_t json_call_method(qk_obj_t obj, qstr name, qk_obj_t arg) {
    qk_obj_t dest[3];
    qk_load_method_maybe(obj, name, dest);
    if (dest[0] == QK_OBJ_NULL) {
        qk_raise_TypeError(QK_ERROR_TEXT("stream operation not supported"));
    }
    // With a bound self the arguments are (self, arg), else just (arg).
    qk_obj_t *argv = dest[1] != QK_OBJ_NULL ? dest + 1 : dest + 2;
    size_t n = dest[1] != QK_OBJ_NULL;
    if (arg != QK_OBJ_NULL) {
        dest[2] = arg;
        n++;
    }
    return qk_call_function_n_kw(dest[0], n, 0, argv);
}

// dump(obj, stream, separators=None): writes the text with one call of stream.write.
static qk_obj_t json_dump(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    qk_obj_t seps = json_separators_kw(kw);
    if (n_args != 2) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function takes %d positional arguments but %d were given"), 2,
                                (int)n_args);
    }
    qk_obj_t text = json_dumps_obj(args[0], seps);
    json_call_method(args[1], QK_QSTR_write, text);
    return qk_const_none;
}
static QK_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// ---- Input ----

// Object keys repeat from record to record; the parser keeps the last key string made for each
// slot of a small table (by length and end characters) and hands the same string out again.
#define JSON_KEY_CACHE (64)
#define JSON_KEY_CACHE_MAX_LEN (64)

typedef struct _json_parser_t {
    const byte *p;
    const byte *end;
    qk_obj_t key_cache; // a list of JSON_KEY_CACHE strings or None, made on the first key
} json_parser_t;

[[noreturn]] static void json_syntax_error(void) {
    qk_raise_ValueError(QK_ERROR_TEXT("syntax error in JSON"));
}

static void json_skip_space(json_parser_t *j) {
    while (j->p < j->end && (*j->p == ' ' || *j->p == '\t' || *j->p == '\n' || *j->p == '\r')) {
        j->p++;
    }
}

static bool json_take(json_parser_t *j, const char *word) {
    size_t n = strlen(word);
    if ((size_t)(j->end - j->p) >= n && memcmp(j->p, word, n) == 0) {
        j->p += n;
        return true;
    }
    return false;
}

static unsigned json_hex4(json_parser_t *j) {
    if (j->end - j->p < 4) {
        json_syntax_error();
    }
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
        byte c = *j->p++;
        unsigned d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            d = (c | 0x20) - 'a' + 10;
        } else {
            json_syntax_error();
        }
        v = v * 16 + d;
    }
    return v;
}

// A string after its opening quote.
static qk_obj_t json_string(json_parser_t *j, bool is_key) {
    // A string without escapes (the common case) is made straight from the input.
    const byte *start = j->p;
    const byte *q = start;
    while (q < j->end && *q != '"' && *q != '\\' && *q >= 0x20) {
        q++;
    }
    size_t n = q - start;
    if (q < j->end && *q == '"') {
        j->p = q + 1;
        qk_obj_t *slot = nullptr;
        if (is_key && n > 0 && n <= JSON_KEY_CACHE_MAX_LEN) {
            if (j->key_cache == QK_OBJ_NULL) {
                j->key_cache = qk_obj_new_list(JSON_KEY_CACHE, nullptr);
            }
            size_t len;
            qk_obj_t *items;
            qk_obj_list_get(j->key_cache, &len, &items);
            slot = &items[(n * 31 + start[0] * 7 + start[n - 1]) % JSON_KEY_CACHE];
            if (*slot != qk_const_none) {
                size_t clen;
                const byte *cdata = qk_str_data_len(*slot, &clen);
                if (clen == n && memcmp(cdata, start, n) == 0) {
                    return *slot;
                }
            }
        }
        if (!utf8_check(start, n)) {
            json_syntax_error();
        }
        qk_obj_t str = qk_obj_new_str_valid((const char *)start, n);
        if (slot != nullptr) {
            *slot = str;
        }
        return str;
    }
    j->p = q;
    vstr_t v;
    vstr_init(&v, n + 16);
    vstr_add_strn(&v, (const char *)start, n);
    for (;;) {
        if (j->p >= j->end) {
            json_syntax_error();
        }
        byte c = *j->p++;
        if (c == '"') {
            break;
        }
        if (c < 0x20) {
            json_syntax_error(); // control characters must be escaped
        }
        if (c != '\\') {
            vstr_add_byte(&v, c);
            continue;
        }
        if (j->p >= j->end) {
            json_syntax_error();
        }
        c = *j->p++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                vstr_add_byte(&v, c);
                break;
            case 'b':
                vstr_add_byte(&v, '\b');
                break;
            case 'f':
                vstr_add_byte(&v, '\f');
                break;
            case 'n':
                vstr_add_byte(&v, '\n');
                break;
            case 'r':
                vstr_add_byte(&v, '\r');
                break;
            case 't':
                vstr_add_byte(&v, '\t');
                break;
            case 'u': {
                unsigned cp = json_hex4(j);
                if (cp >= 0xD800 && cp < 0xDC00 && j->end - j->p >= 6 && j->p[0] == '\\' && j->p[1] == 'u') {
                    const byte *save = j->p;
                    j->p += 2;
                    unsigned low = json_hex4(j);
                    if (low >= 0xDC00 && low < 0xE000) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        j->p = save;
                    }
                }
                if (cp >= 0xD800 && cp < 0xE000) {
                    json_syntax_error(); // a lone surrogate has no UTF-8 form
                }
                vstr_add_char(&v, cp);
                break;
            }
            default:
                json_syntax_error();
        }
    }
    if (!utf8_check((const byte *)v.buf, v.len)) {
        json_syntax_error();
    }
    return qk_obj_new_str_from_vstr(&v);
}

// number := '-'? ('0' | [1-9][0-9]*) ('.' [0-9]+)? ([eE] [+-]? [0-9]+)?
static qk_obj_t json_number(json_parser_t *j) {
    const byte *start = j->p;
    bool is_float = false;
    if (j->p < j->end && *j->p == '-') {
        j->p++;
    }
    if (json_take(j, "Infinity")) {
        return qk_obj_new_float(*start == '-' ? -__builtin_inff() : __builtin_inff());
    }
    const byte *digits = j->p;
    while (j->p < j->end && *j->p >= '0' && *j->p <= '9') {
        j->p++;
    }
    if (j->p == digits || (*digits == '0' && j->p - digits > 1)) {
        json_syntax_error();
    }
    if (j->p < j->end && *j->p == '.') {
        is_float = true;
        const byte *frac = ++j->p;
        while (j->p < j->end && *j->p >= '0' && *j->p <= '9') {
            j->p++;
        }
        if (j->p == frac) {
            json_syntax_error();
        }
    }
    if (j->p < j->end && (*j->p == 'e' || *j->p == 'E')) {
        is_float = true;
        j->p++;
        if (j->p < j->end && (*j->p == '+' || *j->p == '-')) {
            j->p++;
        }
        const byte *exp = j->p;
        while (j->p < j->end && *j->p >= '0' && *j->p <= '9') {
            j->p++;
        }
        if (j->p == exp) {
            json_syntax_error();
        }
    }
    if (is_float) {
        return qk_parse_num_decimal((const char *)start, (size_t)(j->p - start), false, false, nullptr);
    }
    return qk_parse_num_integer((const char *)start, (size_t)(j->p - start), 10, nullptr);
}

// A scalar value at the parser's position, or QK_OBJ_NULL when the next value is a container.
static qk_obj_t json_scalar(json_parser_t *j) {
    byte c = *j->p;
    if (c == '"') {
        j->p++;
        return json_string(j, false);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        return json_number(j);
    }
    if (json_take(j, "true")) {
        return qk_const_true;
    }
    if (json_take(j, "false")) {
        return qk_const_false;
    }
    if (json_take(j, "null")) {
        return qk_const_none;
    }
    if (json_take(j, "NaN")) {
        return qk_obj_new_float(__builtin_nanf(""));
    }
    if (json_take(j, "Infinity")) {
        return qk_obj_new_float(__builtin_inff());
    }
    json_syntax_error();
}

// The text of one JSON value, surrounded by optional white space.
//
// The stack holds, for each open container, the container and (for an object) the key waiting
// for its value. A value, once complete, is added to the innermost container; a container is
// pushed when opened and becomes a value when closed.
static qk_obj_t json_parse(const byte *text, size_t len) {
    json_parser_t j = {text, text + len, QK_OBJ_NULL};
    qk_obj_t stack = qk_obj_new_list(0, nullptr);
    qk_obj_t result = QK_OBJ_NULL;
    for (;;) {
        json_skip_space(&j);
        if (j.p >= j.end) {
            json_syntax_error();
        }
        // Read a value (or open a container).
        qk_obj_t value = QK_OBJ_NULL;
        byte c = *j.p;
        size_t depth;
        qk_obj_t *frames;
        if (c == '[' || c == '{') {
            j.p++;
            qk_obj_t container = c == '[' ? qk_obj_new_list(0, nullptr) : qk_obj_new_dict(0);
            json_skip_space(&j);
            byte close = c == '[' ? ']' : '}';
            if (j.p < j.end && *j.p == close) {
                j.p++;
                value = container;
            } else {
                qk_obj_list_append(stack, container);
                qk_obj_list_append(stack, qk_const_none); // the pending key
                if (c == '{') {
                    if (j.p >= j.end || *j.p != '"') {
                        json_syntax_error();
                    }
                    j.p++;
                    qk_obj_list_get(stack, &depth, &frames);
                    frames[depth - 1] = json_string(&j, true);
                    json_skip_space(&j);
                    if (j.p >= j.end || *j.p != ':') {
                        json_syntax_error();
                    }
                    j.p++;
                }
                continue;
            }
        } else {
            value = json_scalar(&j);
        }
        // Add the value to the open containers, closing those that end here.
        for (;;) {
            qk_obj_list_get(stack, &depth, &frames);
            if (depth == 0) {
                result = value;
                break;
            }
            qk_obj_t container = frames[depth - 2];
            bool is_list = qk_obj_is_list_exact(container);
            if (is_list) {
                qk_obj_list_append(container, value);
            } else {
                qk_obj_dict_store(container, frames[depth - 1], value);
            }
            json_skip_space(&j);
            if (j.p >= j.end) {
                json_syntax_error();
            }
            c = *j.p++;
            if (c == ',') {
                if (!is_list) {
                    json_skip_space(&j);
                    if (j.p >= j.end || *j.p != '"') {
                        json_syntax_error();
                    }
                    j.p++;
                    qk_obj_t key = json_string(&j, true);
                    qk_obj_list_get(stack, &depth, &frames);
                    frames[depth - 1] = key;
                    json_skip_space(&j);
                    if (j.p >= j.end || *j.p != ':') {
                        json_syntax_error();
                    }
                    j.p++;
                }
                break; // read the next value
            }
            if (c != (is_list ? ']' : '}')) {
                json_syntax_error();
            }
            qk_obj_list_set_len(stack, depth - 2);
            value = container;
        }
        if (result != QK_OBJ_NULL) {
            break;
        }
    }
    json_skip_space(&j);
    if (j.p != j.end) {
        json_syntax_error(); // extra data after the value
    }
    return result;
}

static qk_obj_t json_loads(qk_obj_t text) {
    qk_buffer_info_t info;
    if (qk_obj_is_str(text)) {
        size_t len;
        info.buf = (void *)qk_obj_str_get_data(text, &len);
        info.len = len;
    } else {
        extmod_get_read_buffer(text, &info);
    }
    return json_parse((const byte *)info.buf, info.len);
}
static QK_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

// load(stream): the whole of stream.read().
static qk_obj_t json_load(qk_obj_t stream) {
    return json_loads(json_call_method(stream, QK_QSTR_read, QK_OBJ_NULL));
}
static QK_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

static const qk_rom_map_elem_t json_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_json)},
    {QK_ROM_QSTR(QK_QSTR_dumps), QK_ROM_PTR(&json_dumps_obj_fn)},
    {QK_ROM_QSTR(QK_QSTR_dump), QK_ROM_PTR(&json_dump_obj)},
    {QK_ROM_QSTR(QK_QSTR_loads), QK_ROM_PTR(&json_loads_obj)},
    {QK_ROM_QSTR(QK_QSTR_load), QK_ROM_PTR(&json_load_obj)},
};
static QK_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);

QK_DEFINE_CONST_MODULE(qk_module_json, json_module_globals);
