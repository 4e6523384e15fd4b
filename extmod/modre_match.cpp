// Match objects of the `re` module: group, groups, groupdict, start, end, span and subscripts.
#include "extmod/modre.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

static qk_obj_re_match_t *re_match_get(qk_obj_t self_in) {
    return (qk_obj_re_match_t *)QK_OBJ_TO_PTR(self_in);
}

qk_obj_t re_match_group_obj(const qk_obj_re_match_t *m, size_t g, qk_obj_t dflt) {
    uint32_t start = m->caps[2 * g], end = m->caps[2 * g + 1];
    if (start == RE_NOPOS) {
        return dflt;
    }
    size_t len;
    const byte *data = re_subject_data(m->re, m->string, &len);
    if (end > len) {
        end = (uint32_t)len; // a mutable subject shrank since the match
    }
    if (start > end) {
        start = end;
    }
    if (re_pattern_is_str(m->re)) {
        // The engine steps over whole characters of a str subject, which is valid UTF-8, so the
        // group is too.
        return qk_obj_new_str_valid((const char *)data + start, end - start);
    }
    return qk_obj_new_bytes(data + start, end - start);
}

// A group given by number or by name. IndexError when there is no such group.
static size_t re_match_group_index(const qk_obj_re_match_t *m, qk_obj_t g) {
    qk_int_t index;
    if (qk_obj_is_str(g)) {
        size_t len;
        const char *name = qk_obj_str_get_data(g, &len);
        index = re_group_index(m->re->prog, name, len);
    } else if (!qk_obj_get_int_maybe(g, &index)) {
        index = -1;
    }
    if (index < 0 || index >= m->re->prog->n_groups) {
        qk_raise_IndexError_varg(QK_ERROR_TEXT("%q index out of range"), (qstr)QK_QSTR_group);
    }
    return (size_t)index;
}

// group(), group(g) and group(g1, g2, ...) (a tuple).
static qk_obj_t re_match_group(size_t n_args, const qk_obj_t *args) {
    qk_obj_re_match_t *m = re_match_get(args[0]);
    if (n_args == 1) {
        return re_match_group_obj(m, 0, qk_const_none);
    }
    if (n_args == 2) {
        return re_match_group_obj(m, re_match_group_index(m, args[1]), qk_const_none);
    }
    qk_obj_t t = qk_obj_new_tuple(n_args - 1, nullptr);
    qk_obj_tuple_t *tuple = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(t);
    for (size_t i = 1; i < n_args; ++i) {
        tuple->items[i - 1] = re_match_group_obj(m, re_match_group_index(m, args[i]), qk_const_none);
    }
    return t;
}
static QK_DEFINE_CONST_FUN_OBJ_VAR(re_match_group_fn_obj, 1, re_match_group);

// groups(default=None)
static qk_obj_t re_match_groups(size_t n_args, const qk_obj_t *args) {
    qk_obj_re_match_t *m = re_match_get(args[0]);
    qk_obj_t dflt = n_args > 1 ? args[1] : qk_const_none;
    size_t n = m->re->prog->n_groups - 1u;
    qk_obj_t t = qk_obj_new_tuple(n, nullptr);
    qk_obj_tuple_t *tuple = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(t);
    for (size_t g = 1; g <= n; ++g) {
        tuple->items[g - 1] = re_match_group_obj(m, g, dflt);
    }
    return t;
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_match_groups_fn_obj, 1, 2, re_match_groups);

// groupdict(default=None): named groups only.
static qk_obj_t re_match_groupdict(size_t n_args, const qk_obj_t *args) {
    qk_obj_re_match_t *m = re_match_get(args[0]);
    qk_obj_t dflt = n_args > 1 ? args[1] : qk_const_none;
    const re_prog_t *prog = m->re->prog;
    qk_obj_t d = qk_obj_new_dict(prog->n_names);
    // Few entries, listed in the order of the groups in the pattern: a dense ordered table.
    qk_obj_dict_get_map(d)->is_ordered = 1;
    for (unsigned i = 0; i < prog->n_names; ++i) {
        size_t len;
        unsigned group;
        const char *name = re_name_at(prog, i, &len, &group);
        qk_obj_dict_store(d, qk_obj_new_str(name, len), re_match_group_obj(m, group, dflt));
    }
    return d;
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_match_groupdict_fn_obj, 1, 2, re_match_groupdict);

// The start (which 0) or end (which 1) of a group as an index, -1 when it did not take part.
static qk_obj_t re_match_bound(const qk_obj_re_match_t *m, size_t g, int which) {
    uint32_t off = m->caps[2 * g + which];
    if (off == RE_NOPOS) {
        return QK_OBJ_NEW_SMALL_INT(-1);
    }
    size_t len;
    const byte *data = re_subject_data(m->re, m->string, &len);
    if (off > len) {
        off = (uint32_t)len;
    }
    if (!re_pattern_is_str(m->re)) {
        return qk_obj_new_int((qk_int_t)off);
    }
    if (off >= m->base_off) {
        return qk_obj_new_int((qk_int_t)(m->base_index + utf8_charlen(data + m->base_off, off - m->base_off)));
    }
    return qk_obj_new_int((qk_int_t)utf8_charlen(data, off));
}

static size_t re_match_opt_group(size_t n_args, const qk_obj_t *args) {
    return n_args > 1 ? re_match_group_index(re_match_get(args[0]), args[1]) : 0;
}

static qk_obj_t re_match_start(size_t n_args, const qk_obj_t *args) {
    return re_match_bound(re_match_get(args[0]), re_match_opt_group(n_args, args), 0);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_match_start_fn_obj, 1, 2, re_match_start);

static qk_obj_t re_match_end(size_t n_args, const qk_obj_t *args) {
    return re_match_bound(re_match_get(args[0]), re_match_opt_group(n_args, args), 1);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_match_end_fn_obj, 1, 2, re_match_end);

static qk_obj_t re_match_span(size_t n_args, const qk_obj_t *args) {
    qk_obj_re_match_t *m = re_match_get(args[0]);
    size_t g = re_match_opt_group(n_args, args);
    qk_obj_t items[2] = {re_match_bound(m, g, 0), re_match_bound(m, g, 1)};
    return qk_obj_new_tuple(2, items);
}
static QK_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_match_span_fn_obj, 1, 2, re_match_span);

static qk_obj_t re_match_expand(qk_obj_t self_in, qk_obj_t templ) {
    return re_match_expand_impl(re_match_get(self_in), templ);
}
static QK_DEFINE_CONST_FUN_OBJ_2(re_match_expand_fn_obj, re_match_expand);

// m[g] is m.group(g).
static qk_obj_t re_match_subscr(qk_obj_t self_in, qk_obj_t index, qk_obj_t value) {
    if (value != QK_OBJ_SENTINEL) {
        return QK_OBJ_NULL; // read-only
    }
    qk_obj_re_match_t *m = re_match_get(self_in);
    return re_match_group_obj(m, re_match_group_index(m, index), qk_const_none);
}

static void re_match_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_re_match_t *m = re_match_get(self_in);
    qk_printf(print, "<re.Match object; span=(%d, %d), match=", (int)QK_OBJ_SMALL_INT_VALUE(re_match_bound(m, 0, 0)),
              (int)QK_OBJ_SMALL_INT_VALUE(re_match_bound(m, 0, 1)));
    qk_obj_print_helper(print, re_match_group_obj(m, 0, qk_const_none), PRINT_REPR);
    qk_print_str(print, ">");
}

// Where the ")" that closes capture group g stands in the pattern text (0 when not found). Skips
// escapes and character classes; every other "(" opens a group, capturing unless "?" follows it
// (except in "(?P<").
static size_t re_group_close_pos(const char *p, size_t len, size_t g) {
    uint8_t open[RE_GROUPS_MAX];              // capture number (0: none) of each open group, innermost last
    size_t depth = 0, count = 0, skipped = 0; // groups deeper than the stack are only counted
    for (size_t i = 0; i < len; ++i) {
        char c = p[i];
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            size_t j = i + 1;
            j += j < len && p[j] == '^';
            j += j < len && p[j] == ']';
            while (j < len && p[j] != ']') {
                j += p[j] == '\\' ? 2 : 1;
            }
            i = j;
        } else if (c == '(') {
            bool capturing = i + 1 >= len || p[i + 1] != '?' || (i + 3 < len && p[i + 2] == 'P' && p[i + 3] == '<');
            uint8_t number = capturing && count < 255 ? (uint8_t)++count : 0;
            if (depth < RE_GROUPS_MAX) {
                open[depth++] = number;
            } else {
                ++skipped;
            }
        } else if (c == ')') {
            if (skipped > 0) {
                --skipped;
            } else if (depth > 0 && open[--depth] == g) {
                return i;
            }
        }
    }
    return 0;
}

// The group that closed last: of the groups that took part, the one whose end is largest; on a tie,
// the one whose ")" comes later in the pattern (an enclosing group closes after the groups inside
// it, and a later group after an earlier one). -1 for none.
static qk_int_t re_match_lastindex(const qk_obj_re_match_t *m) {
    size_t len;
    const char *text = qk_obj_str_get_data(m->re->pattern, &len);
    qk_int_t best = -1;
    uint32_t best_end = 0;
    size_t best_close = 0;
    for (size_t g = 1; g < m->re->prog->n_groups; ++g) {
        uint32_t end = m->caps[2 * g + 1];
        if (end == RE_NOPOS || (best >= 0 && end < best_end)) {
            continue;
        }
        size_t close = re_group_close_pos(text, len, g);
        if (best < 0 || end > best_end || close > best_close) {
            best = (qk_int_t)g;
            best_end = end;
            best_close = close;
        }
    }
    return best;
}

static void re_match_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    if (dest[0] != QK_OBJ_NULL) {
        return; // read-only
    }
    qk_obj_re_match_t *m = re_match_get(self_in);
    if (attr == QK_QSTR_string) {
        dest[0] = m->string;
    } else if (attr == QK_QSTR_re) {
        dest[0] = QK_OBJ_FROM_PTR(m->re);
    } else if (attr == QK_QSTR_pos) {
        dest[0] = m->pos;
    } else if (attr == QK_QSTR_endpos) {
        dest[0] = m->endpos != QK_OBJ_NULL ? m->endpos : qk_obj_len(m->string);
    } else if (attr == QK_QSTR_lastindex) {
        qk_int_t g = re_match_lastindex(m);
        dest[0] = g < 0 ? qk_const_none : QK_OBJ_NEW_SMALL_INT(g);
    } else if (attr == QK_QSTR_lastgroup) {
        // The name of the lastindex group, None when it has none.
        qk_int_t g = re_match_lastindex(m);
        dest[0] = qk_const_none;
        for (unsigned i = 0; g >= 0 && i < m->re->prog->n_names; ++i) {
            size_t len;
            unsigned group;
            const char *name = re_name_at(m->re->prog, i, &len, &group);
            if (group == (unsigned)g) {
                dest[0] = qk_obj_new_str(name, len);
            }
        }
    } else {
        dest[1] = QK_OBJ_SENTINEL; // methods: look in the type's dictionary
    }
}

static const qk_rom_map_elem_t re_match_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_group), QK_ROM_PTR(&re_match_group_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_groups), QK_ROM_PTR(&re_match_groups_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_groupdict), QK_ROM_PTR(&re_match_groupdict_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_start), QK_ROM_PTR(&re_match_start_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_end), QK_ROM_PTR(&re_match_end_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_span), QK_ROM_PTR(&re_match_span_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_expand), QK_ROM_PTR(&re_match_expand_fn_obj)},
};
static QK_DEFINE_CONST_DICT(re_match_locals_dict, re_match_locals_dict_table);

QK_DEFINE_CONST_OBJ_TYPE(qk_type_re_match, QK_QSTR_Match, 0,
    print, re_match_print,
    attr, re_match_attr,
    subscr, re_match_subscr,
    locals_dict, (qk_obj_dict_t *)&re_match_locals_dict);
