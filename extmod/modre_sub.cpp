// The `re` operations that walk a subject match by match: sub and subn, split and findall.
//
// Successive matches follow one rule: after a match ending at e, the next search starts at e, and
// when the match was empty an empty match at e itself is skipped, so `x*` over "ab" matches at 0,
// 1 and 2 and never twice at one place, while an empty match right after a non-empty one counts.
#include "extmod/modre.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/vstr.h"

// The next match at or after `start`, or None. *skip_empty carries the rule above.
static qk_obj_t re_next_match(qk_obj_re_pattern_t *re, qk_obj_t string, size_t start, size_t end, bool *skip_empty) {
    // The match always reports pos 0 and the subject's full length as endpos, whatever `start` is.
    // The character index of `start` is left for the callee to count, because these callers keep
    // only byte offsets.
    qk_obj_t m = re_exec_obj(re, string, start, end, RE_MODE_SEARCH, *skip_empty, QK_OBJ_NEW_SMALL_INT(0), QK_OBJ_NULL,
                             RE_START_INDEX_UNKNOWN);
    // skip_empty changes only when a match is found, and becomes true exactly when the match is
    // empty. For `x*` over "ab": the empty match at 0 sets it; the next search from 0 then finds
    // the empty match at 1, then at 2. The search from 2 finds nothing.
    if (m != qk_const_none) {
        const qk_obj_re_match_t *match = (const qk_obj_re_match_t *)QK_OBJ_TO_PTR(m);
        *skip_empty = match->caps[0] == match->caps[1];
    }
    return m;
}

// Builds a piece of the subject with the pattern's type: str for a str pattern, bytes otherwise.
static qk_obj_t re_new_like(const qk_obj_re_pattern_t *re, const byte *data, size_t len) {
    if (re_pattern_is_str(re)) {
        return qk_obj_new_str((const char *)data, len);
    }
    return qk_obj_new_bytes(data, len);
}

// ---- Replacement templates ----

// Expands template `t` for match m into v; with m null only checks the template (so that a bad
// template raises even when nothing matches). Escapes: \n \t \r \f \v \a \b \\, \0 and octal
// \ooo, group references \1..\99, \g<n> and \g<name>. A group that did not take part adds nothing.
static void re_expand_template(const qk_obj_re_pattern_t *re, const byte *t, size_t len, const qk_obj_re_match_t *m,
                               vstr_t *v) {
    const re_prog_t *prog = re->prog;
    for (size_t i = 0; i < len; ++i) {
        byte b = t[i];
        if (b != '\\') {
            if (m != nullptr) {
                vstr_add_byte(v, b);
            }
            continue;
        }
        // A template ending in a lone backslash is an error, even when only checking.
        if (++i >= len) {
            qk_raise_ValueError(QK_ERROR_TEXT("Error in regex"));
        }
        b = t[i];
        qk_int_t group = -1;
        int ch = -1;
        switch (b) {
            case 'n':
                ch = '\n';
                break;
            case 't':
                ch = '\t';
                break;
            case 'r':
                ch = '\r';
                break;
            case 'f':
                ch = '\f';
                break;
            case 'v':
                ch = '\v';
                break;
            case 'a':
                ch = '\a';
                break;
            case 'b':
                ch = '\b';
                break;
            case '\\':
                ch = '\\';
                break;
            case 'g': {
                // close starts at i + 1 and stops at the first '>', or at len when there is none.
                size_t close = i + 1;
                while (close < len && t[close] != '>') {
                    ++close;
                }
                // Rejects "\g" with no '<' after it, a missing '>', and an empty name "\g<>"
                // (close == i + 2).
                if (i + 1 >= len || t[i + 1] != '<' || close >= len || close == i + 2) {
                    qk_raise_ValueError(QK_ERROR_TEXT("Error in regex"));
                }
                const byte *name = t + i + 2;
                size_t name_len = close - (i + 2);
                // A name starting with a digit is read as a group number, so "\g<12>" gives group
                // 12. Any non-digit after that first digit raises.
                if (name[0] >= '0' && name[0] <= '9') {
                    group = 0;
                    for (size_t k = 0; k < name_len; ++k) {
                        // The group > 1000 test runs before each multiply, so a long run of digits
                        // raises instead of overflowing qk_int_t.
                        if (name[k] < '0' || name[k] > '9' || group > 1000) {
                            qk_raise_ValueError(QK_ERROR_TEXT("Error in regex"));
                        }
                        group = group * 10 + (name[k] - '0');
                    }
                } else {
                    group = re_group_index(prog, (const char *)name, name_len);
                }
                // i lands on '>', and the loop's ++i resumes right after it.
                i = close;
                break;
            }
            default:
                if (b >= '0' && b <= '9') {
                    // Octal needs three octal digits: "\123" is the byte 0123, while "\12" is a
                    // reference to group 12. A leading '0' is always octal and takes up to three
                    // digits, so "\0" gives 0 and "\01" gives 1.
                    bool octal = b <= '7' && i + 2 < len && t[i + 1] >= '0' && t[i + 1] <= '7' && t[i + 2] >= '0' &&
                        t[i + 2] <= '7';
                    if (b == '0' || octal) {
                        unsigned value = 0;
                        for (size_t k = 0; k < 3 && i < len && t[i] >= '0' && t[i] <= '7'; ++k, ++i) {
                            value = value * 8 + (unsigned)(t[i] - '0');
                        }
                        // The digit loop leaves i one past the last digit read; stepping back
                        // keeps the outer loop's ++i from skipping a byte.
                        --i;
                        // Three octal digits can reach 0777 (511), which does not fit a byte, so
                        // anything above 0377 raises.
                        if (value > 0377) {
                            qk_raise_ValueError(QK_ERROR_TEXT("Error in regex"));
                        }
                        ch = (int)value;
                    } else {
                        // One or two decimal digits make the group number, so "\1a" is group 1
                        // followed by a literal 'a'.
                        group = b - '0';
                        if (i + 1 < len && t[i + 1] >= '0' && t[i + 1] <= '9') {
                            group = group * 10 + (t[++i] - '0');
                        }
                    }
                } else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
                    // Escaped ASCII letters with no meaning listed above are errors rather than
                    // literals.
                    qk_raise_ValueError(QK_ERROR_TEXT("Error in regex"));
                } else if (m != nullptr) {
                    // Any other escaped character keeps its backslash.
                    vstr_add_byte(v, '\\');
                    vstr_add_byte(v, b);
                }
                break;
        }
        // For a str template the value is added as a character; for bytes it is added as one byte.
        if (ch >= 0) {
            if (m != nullptr) {
                if (re_pattern_is_str(re)) {
                    vstr_add_char(v, (uint32_t)ch);
                } else {
                    vstr_add_byte(v, (byte)ch);
                }
            }
        } else if (b == 'g' || (b >= '1' && b <= '9' && group >= 0)) {
            // A numeric escape that became a character never reaches here, since ch is set for it.
            // A negative group can only come from an unknown \g<name>.
            if (group < 0) {
                // An unknown group name.
                qk_raise_IndexError_varg(QK_ERROR_TEXT("%q index out of range"), (qstr)QK_QSTR_group);
            }
            // The group number is checked against the pattern in checking mode too, so "\5" with
            // two groups raises even when nothing matches.
            if (group >= prog->n_groups) {
                qk_raise_ValueError(QK_ERROR_TEXT("Error in regex"));
            }
            if (m != nullptr && m->caps[2 * group] != RE_NOPOS) {
                size_t slen;
                const byte *data = re_subject_data(re, m->string, &slen);
                uint32_t s = m->caps[2 * group], e = m->caps[2 * group + 1];
                // Offsets past the current subject length are skipped, in case a mutable subject
                // shrank since the match.
                if (e <= slen && s <= e) {
                    vstr_add_strn(v, (const char *)data + s, e - s);
                }
            }
        }
    }
}

qk_obj_t re_pattern_sub_impl(qk_obj_re_pattern_t *re, qk_obj_t repl, qk_obj_t string, qk_int_t count, bool with_count) {
    size_t len;
    // Raises TypeError when the subject's type does not fit the pattern. Also gives len, the bound
    // for the whole loop.
    re_subject_data(re, string, &len);
    // A str or bytes value is always a template, never called.
    bool callable = !qk_obj_is_str_or_bytes(repl) && qk_obj_is_callable(repl);
    const byte *templ = nullptr;
    size_t templ_len = 0;
    if (!callable) {
        if (qk_obj_is_str(repl) != re_pattern_is_str(re)) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                    (qstr)qk_obj_get_type(repl)->name,
                                    re_pattern_is_str(re) ? (qstr)QK_QSTR_str : (qstr)QK_QSTR_bytes);
        }
        templ = (const byte *)qk_obj_str_get_data(repl, &templ_len);
        // Checking the template before any search makes a bad template raise even when the pattern
        // never matches.
        re_expand_template(re, templ, templ_len, nullptr, nullptr);
    }
    vstr_t v;
    vstr_init(&v, len);
    // last is the end of the text already copied to v; start is where the next search begins. The
    // loop runs while start <= len, so an empty match at the very end is still found.
    size_t last = 0, start = 0;
    qk_int_t n = 0;
    bool skip_empty = false;
    // count 0 replaces every match; a negative count none.
    while ((count == 0 || n < count) && start <= len) {
        qk_obj_t mo = re_next_match(re, string, start, len, &skip_empty);
        if (mo == qk_const_none) {
            break;
        }
        const qk_obj_re_match_t *m = (const qk_obj_re_match_t *)QK_OBJ_TO_PTR(mo);
        size_t slen;
        // The data pointer is fetched again on each pass rather than kept, since the search and
        // any earlier replacement call can run code or allocate.
        const byte *data = re_subject_data(re, string, &slen);
        vstr_add_strn(&v, (const char *)data + last, m->caps[0] - last);
        if (callable) {
            qk_obj_t piece = qk_call_function_n_kw(repl, 1, 0, &mo);
            // Both tests are needed. For a bytes pattern, a callable returning an int passes the
            // first test, because is_str is false on both sides; the second test rejects it.
            if (qk_obj_is_str(piece) != re_pattern_is_str(re) || !qk_obj_is_str_or_bytes(piece)) {
                qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                        (qstr)qk_obj_get_type(piece)->name,
                                        re_pattern_is_str(re) ? (qstr)QK_QSTR_str : (qstr)QK_QSTR_bytes);
            }
            size_t plen;
            const char *p = qk_obj_str_get_data(piece, &plen);
            vstr_add_strn(&v, p, plen);
        } else {
            // The template may live in a moving buffer no longer: fetch it again after the call.
            templ = (const byte *)qk_obj_str_get_data(repl, &templ_len);
            re_expand_template(re, templ, templ_len, m, &v);
        }
        // The replaced span ends at caps[1], and the next search starts there under the skip_empty
        // rule.
        last = start = m->caps[1];
        n++;
    }
    size_t slen;
    const byte *data = re_subject_data(re, string, &slen);
    // Copies the tail after the last match. When nothing matched, last is 0 and the whole subject
    // is copied.
    if (last < slen) {
        vstr_add_strn(&v, (const char *)data + last, slen - last);
    }
    qk_obj_t result = qk_obj_new_str_type_from_vstr(re_pattern_is_str(re) ? &qk_type_str : &qk_type_bytes, &v);
    if (!with_count) {
        return result;
    }
    // subn's result: the new string and the number of replacements made.
    qk_obj_t items[2] = {result, QK_OBJ_NEW_SMALL_INT(n)};
    return qk_obj_new_tuple(2, items);
}

qk_obj_t re_pattern_split_impl(qk_obj_re_pattern_t *re, qk_obj_t string, qk_int_t maxsplit) {
    size_t len;
    re_subject_data(re, string, &len);
    qk_obj_t list = qk_obj_new_list(0, nullptr);
    size_t last = 0, start = 0;
    qk_int_t n = 0;
    bool skip_empty = false;
    // maxsplit 0 splits at every match; a negative maxsplit at none.
    while ((maxsplit == 0 || n < maxsplit) && start <= len) {
        qk_obj_t mo = re_next_match(re, string, start, len, &skip_empty);
        if (mo == qk_const_none) {
            break;
        }
        const qk_obj_re_match_t *m = (const qk_obj_re_match_t *)QK_OBJ_TO_PTR(mo);
        size_t slen;
        const byte *data = re_subject_data(re, string, &slen);
        // Each match adds the text before it, then every group, with None for groups that did not
        // take part. So "(,)" over "a,b" gives ["a", ",", "b"].
        qk_obj_list_append(list, re_new_like(re, data + last, m->caps[0] - last));
        for (size_t g = 1; g < re->prog->n_groups; ++g) {
            qk_obj_list_append(list, re_match_group_obj(m, g, qk_const_none));
        }
        last = start = m->caps[1];
        n++;
    }
    size_t slen;
    const byte *data = re_subject_data(re, string, &slen);
    // The piece after the last match is always added, so a subject with no match gives a one-item
    // list holding all of it.
    qk_obj_list_append(list, re_new_like(re, data + last, slen - last));
    return list;
}

qk_obj_t re_pattern_findall_impl(qk_obj_re_pattern_t *re, qk_obj_t string, size_t start, size_t end) {
    qk_obj_t list = qk_obj_new_list(0, nullptr);
    bool skip_empty = false;
    // Groups that did not take part give an empty str or bytes here, not None.
    qk_obj_t empty = re_pattern_is_str(re) ? QK_OBJ_NEW_QSTR(QK_QSTR_) : qk_const_empty_bytes;
    size_t n_groups = re->prog->n_groups;
    while (start <= end) {
        qk_obj_t mo = re_next_match(re, string, start, end, &skip_empty);
        if (mo == qk_const_none) {
            break;
        }
        const qk_obj_re_match_t *m = (const qk_obj_re_match_t *)QK_OBJ_TO_PTR(mo);
        qk_obj_t item;
        // n_groups counts group 0. With no groups (1) the item is the whole match; with one group
        // (2) it is that group alone; with more it is a tuple of the groups, so "(a)(b)?" over "a"
        // gives ("a", "").
        if (n_groups <= 2) {
            item = re_match_group_obj(m, n_groups - 1, empty);
        } else {
            item = qk_obj_new_tuple(n_groups - 1, nullptr);
            qk_obj_tuple_t *t = (qk_obj_tuple_t *)QK_OBJ_TO_PTR(item);
            for (size_t g = 1; g < n_groups; ++g) {
                t->items[g - 1] = re_match_group_obj(m, g, empty);
            }
        }
        qk_obj_list_append(list, item);
        // findall needs no `last`, since no text between matches is kept.
        start = m->caps[1];
    }
    return list;
}

qk_obj_t re_match_expand_impl(const qk_obj_re_match_t *m, qk_obj_t templ) {
    if (qk_obj_is_str(templ) != re_pattern_is_str(m->re)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                (qstr)qk_obj_get_type(templ)->name,
                                re_pattern_is_str(m->re) ? (qstr)QK_QSTR_str : (qstr)QK_QSTR_bytes);
    }
    size_t len;
    const byte *t = (const byte *)qk_obj_str_get_data(templ, &len);
    vstr_t v;
    // The extra 8 bytes are only a starting capacity; the vstr grows as group text is added.
    vstr_init(&v, len + 8);
    re_expand_template(m->re, t, len, m, &v);
    return qk_obj_new_str_type_from_vstr(re_pattern_is_str(m->re) ? &qk_type_str : &qk_type_bytes, &v);
}

// ---- finditer ----

typedef struct _re_finditer_t {
    qk_obj_base_t base;
    qk_obj_re_pattern_t *re;
    qk_obj_t string;
    // A value past end marks the iterator as finished. skip_empty carries the empty-match rule
    // from one next() call to the following one.
    size_t start; // where the next search begins; beyond end once exhausted
    size_t end;
    bool skip_empty;
} re_finditer_t;

static qk_obj_t re_finditer_iternext(qk_obj_t self_in) {
    re_finditer_t *self = (re_finditer_t *)QK_OBJ_TO_PTR(self_in);
    // Once exhausted, further next() calls return at once without searching.
    if (self->start > self->end) {
        return QK_OBJ_NULL;
    }
    qk_obj_t mo = re_next_match(self->re, self->string, self->start, self->end, &self->skip_empty);
    if (mo == qk_const_none) {
        // Setting start to end + 1 records exhaustion. Without it, a later next() would run the
        // same search again and fail again.
        self->start = self->end + 1;
        return QK_OBJ_NULL;
    }
    // The next search starts where this match ended; re_next_match has already updated skip_empty.
    self->start = ((const qk_obj_re_match_t *)QK_OBJ_TO_PTR(mo))->caps[1];
    return mo;
}

// The object serves as its own iterator, and each next() goes straight to re_finditer_iternext.
static QK_DEFINE_CONST_OBJ_TYPE(re_finditer_type, QK_QSTR_iterator, TYPE_FLAG_ITER_IS_ITERNEXT,
    iternext, re_finditer_iternext);

// The caller has checked the subject and turned pos/endpos into offsets.
qk_obj_t re_pattern_finditer_impl(qk_obj_re_pattern_t *re, qk_obj_t string, size_t start, size_t end) {
    re_finditer_t *it = qk_obj_malloc(re_finditer_t, &re_finditer_type);
    it->re = re;
    it->string = string;
    it->start = start;
    it->end = end;
    // Starting false lets an empty match at the initial position count.
    it->skip_empty = false;
    return QK_OBJ_FROM_PTR(it);
}
