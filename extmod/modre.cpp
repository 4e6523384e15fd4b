// The `re` module: compile, the module-level functions and the compiled-pattern type.
//
// Errors in patterns raise `re.error`, which is ValueError here. A match that would need more
// backtracking than QUOKKA_RE_BACKTRACK_MAX entries raises RuntimeError "regex too complex"; a
// Ctrl-C that arrives during a long match stops it and is raised at once.
#include <string.h>

#include "extmod/modre.h"
#include "extmod/re/re_prog.h"
#include "py/malloc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qkstate.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

// Backtrack entries (12 bytes each) a match may use before it counts as too complex.
#ifndef QUOKKA_RE_BACKTRACK_MAX
#define QUOKKA_RE_BACKTRACK_MAX (8192)
#endif

// ---- Memory and interruption for the engine ----

// The engine's blocks hold offsets only, so the collector need not scan them.
static void *re_heap_resize(void *ctx, void *p, size_t n) {
    (void)ctx;
    // Size zero releases the block and reports null, so the engine frees through the same hook it
    // allocates with.
    if (n == 0) {
        m_free(p);
        return nullptr;
    }
    // A null block gets a fresh allocation from m_malloc_maybe_without_collect; any other size
    // resizes the existing block in place of a free and new allocation.
    if (p == nullptr) {
        return m_malloc_maybe_without_collect(n);
    }
    return m_realloc_maybe(p, n, true);
}

// One allocator serves both re_compile and each re_exec (through re_env_t), so compiled programs
// and match scratch space come from the same heap; the context slot is unused and left null.
static const re_alloc_t re_heap = {re_heap_resize, nullptr};

// Reports true while the thread has an exception pending; the engine calls it during long matches
// and stops with RE_ERR_INTERRUPTED, which re_raise_exec_error turns back into that exception.
static bool re_poll(void *ctx) {
    (void)ctx;
    return QK_STATE_THREAD(qk_pending_exception) != QK_OBJ_NULL;
}

// Raises what a failed exec reported.
[[noreturn]] static void re_raise_exec_error(int err) {
    // The pending exception is taken out of the thread slot before raising, so the slot is empty
    // once it propagates and re_poll no longer reports it.
    if (err == RE_ERR_INTERRUPTED) {
        qk_obj_t exc = QK_STATE_THREAD(qk_pending_exception);
        QK_STATE_THREAD(qk_pending_exception) = QK_OBJ_NULL;
        nlr_raise(exc);
    }
    if (err == RE_ERR_NOMEM) {
        qk_raise_MemoryError();
    }
    // Every other failure code, the backtrack limit among them, becomes RuntimeError here, whereas
    // the same complexity found while compiling is a ValueError.
    qk_raise_RuntimeError(QK_ERROR_TEXT("regex too complex"));
}

// ---- Subjects and positions ----

const byte *re_subject_data(const qk_obj_re_pattern_t *re, qk_obj_t subject, size_t *len) {
    // The subject must be of the pattern's kind: str for a str pattern, non-str for a bytes
    // pattern. A bytes pattern given "abc" raises "can't convert 'str' object to bytes
    // implicitly"; a str pattern given b"abc" names str as the target.
    bool subject_is_str = qk_obj_is_str(subject);
    if (subject_is_str != re_pattern_is_str(re)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                (qstr)qk_obj_get_type(subject)->name,
                                subject_is_str ? (qstr)QK_QSTR_bytes : (qstr)QK_QSTR_str);
    }
    // str and bytes are read directly; any other non-str object is read as a buffer, so its length
    // is the buffer's byte length.
    if (subject_is_str || qk_obj_is_str_or_bytes(subject)) {
        return (const byte *)qk_obj_str_get_data(subject, len);
    }
    qk_buffer_info_t info;
    extmod_get_read_buffer(subject, &info);
    *len = info.len;
    return (const byte *)info.buf;
}

// Turns a Python index into a byte offset, clamped to [0, len]; zero and negative indices map to
// offset 0, not counted from the end. For str it walks UTF-8, so "héllo" (6 bytes) with index 3
// gives offset 4 and *chars 3; index 10 reaches the end, giving offset 6 and *chars 5, the real
// character count. When chars is null the costly count is skipped and n is left 0, unused.
size_t re_index_to_offset(const byte *data, size_t len, bool is_str, qk_int_t index, size_t *chars) {
    size_t off, n;
    if (index <= 0) {
        off = n = 0;
    } else if (!is_str) {
        off = n = (size_t)index < len ? (size_t)index : len;
    } else {
        off = utf8_offset_of(data, len, (size_t)index);
        // (reaching the end, the index may have been beyond it: count what there is)
        n = off < len ? (size_t)index : chars != nullptr ? utf8_charlen(data, len) : 0;
    }
    if (chars != nullptr) {
        *chars = n;
    }
    return off;
}

// For str, counts the characters in the first offset bytes ("héllo", offset 4 gives 3); for bytes
// the offset already is the index.
size_t re_offset_to_index(const byte *data, size_t offset, bool is_str) {
    return is_str ? utf8_charlen(data, offset) : offset;
}

// ---- Compiling and running ----

qk_obj_re_pattern_t *re_compile_obj(qk_obj_t pattern, qk_int_t flags) {
    // An already compiled pattern is returned as it is; any nonzero flags are rejected because
    // they cannot be applied to a program that is already built.
    if (qk_obj_is_type(pattern, &qk_type_re_pattern)) {
        if (flags != 0) {
            qk_raise_ValueError(QK_ERROR_TEXT("Error in regex"));
        }
        return (qk_obj_re_pattern_t *)QK_OBJ_TO_PTR(pattern);
    }
    bool is_str = qk_obj_is_str(pattern);
    // Only str and objects of exactly the bytes type compile; the error message always names str
    // as the wanted type.
    if (!is_str && !qk_obj_is_type(pattern, &qk_type_bytes)) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                                (qstr)qk_obj_get_type(pattern)->name, (qstr)QK_QSTR_str);
    }
    size_t len;
    const char *text = qk_obj_str_get_data(pattern, &len);
    // Only the four user-visible flag bits reach the engine; other bits in flags are dropped
    // without error. str patterns also get RE_FLAG_UTF8, bytes patterns never do.
    unsigned engine_flags = (unsigned)flags & (RE_FLAG_IGNORECASE | RE_FLAG_MULTILINE | RE_FLAG_DOTALL | RE_FLAG_ASCII);
    if (is_str) {
        engine_flags |= RE_FLAG_UTF8;
    }
    re_prog_t *prog;
    re_result_t r = re_compile(text, len, engine_flags, &re_heap, &prog, nullptr);
    // Compile failures map to Python errors: out of memory to MemoryError, too complex to
    // ValueError, and anything else to ValueError "Error in regex", which is re.error.
    if (r == RE_ERR_NOMEM) {
        qk_raise_MemoryError();
    }
    if (r == RE_ERR_TOO_COMPLEX) {
        qk_raise_ValueError(QK_ERROR_TEXT("regex too complex"));
    }
    if (r != RE_OK) {
        qk_raise_ValueError(QK_ERROR_TEXT("Error in regex"));
    }
    // The source object is kept for the pattern attribute and repr; the program holds everything
    // matching needs.
    qk_obj_re_pattern_t *o = qk_obj_malloc(qk_obj_re_pattern_t, &qk_type_re_pattern);
    o->pattern = pattern;
    o->prog = prog;
    return o;
}

// Runs the program over subject bytes [start, end) and returns None or a new Match. end is clamped
// to the subject length here, start is not, so callers must keep start within the subject.
// start_index is the character index of start, or RE_START_INDEX_UNKNOWN.
qk_obj_t re_exec_obj(qk_obj_re_pattern_t *re, qk_obj_t subject, size_t start, size_t end, re_mode_t mode,
                     bool no_empty_at_start, qk_obj_t pos_arg, qk_obj_t endpos_arg, size_t start_index) {
    size_t len;
    const byte *data = re_subject_data(re, subject, &len);
    if (end > len) {
        end = len;
    }
    // The offsets go to a local buffer first, so that a failed search allocates nothing.
    size_t n_caps = 2u * re->prog->n_groups;
    uint32_t local_caps[32];
    // Two slots per group (start and end offset), group 0 included: up to 16 groups fit the
    // 32-slot stack buffer; 20 groups need 40 slots and take a heap block.
    uint32_t *caps = n_caps <= QK_ARRAY_SIZE(local_caps) ? local_caps : m_new(uint32_t, n_caps);
    // Limits backtracking to QUOKKA_RE_BACKTRACK_MAX entries and lets the engine poll for a
    // pending interrupt.
    re_env_t env = {&re_heap, QUOKKA_RE_BACKTRACK_MAX, re_poll, nullptr};
    // Every call in this file passes false; when true, the mode also carries
    // RE_MODE_SKIP_EMPTY_AT_START.
    if (no_empty_at_start) {
        mode = re_mode_t(mode | RE_MODE_SKIP_EMPTY_AT_START);
    }
    // A negative result is an error and raises, 0 means no match, anything else a match with caps
    // filled.
    int r = re_exec(re->prog, data, end, start, mode, &env, caps);
    if (r < 0) {
        re_raise_exec_error(r);
    }
    if (r == 0) {
        return qk_const_none;
    }
    // The Match stores its own copy of the offsets, so the stack buffer can go out of scope once
    // this returns.
    qk_obj_re_match_t *m = qk_obj_malloc_var(qk_obj_re_match_t, caps, uint32_t, n_caps, &qk_type_re_match);
    memcpy(m->caps, caps, n_caps * sizeof(uint32_t));
    m->re = re;
    m->string = subject;
    m->pos = pos_arg;
    m->endpos = endpos_arg;
    // base_off and base_index pair a byte offset with the character index it stands for; with an
    // unknown start index the pair falls back to the subject's start, 0 and 0.
    if (start_index == RE_START_INDEX_UNKNOWN) {
        m->base_off = 0;
        m->base_index = 0;
    } else {
        m->base_off = (uint32_t)start;
        m->base_index = (uint32_t)start_index;
    }
    return QK_OBJ_FROM_PTR(m);
}

// ---- Arguments ----

// Fills out[0..n) from the positional arguments and the keywords named in `names`; an argument not
// given leaves its default. The first `required` must be given.
static void re_parse_args(size_t n_args, const qk_obj_t *args, qk_map_t *kw, const uint16_t *names, size_t n,
                          size_t required, qk_obj_t *out) {
    // More positional arguments than names is an error before anything is read.
    if (n_args > n) {
        qk_raise_TypeError_varg(QK_ERROR_TEXT("function expected at most %d arguments, got %d"), (int)n, (int)n_args);
    }
    // An empty keyword map is treated as none, so the keyword passes below are skipped.
    if (kw != nullptr && kw->used == 0) {
        kw = nullptr;
    }
    for (size_t i = 0; i < n_args; ++i) {
        out[i] = args[i];
    }
    size_t used = 0;
    // Each known name is looked up once; a keyword that also arrived positionally raises, and each
    // hit is counted in used.
    for (size_t i = 0; kw != nullptr && i < n; ++i) {
        qk_map_elem_t *e = qk_map_lookup(kw, QK_OBJ_NEW_QSTR(names[i]), QK_MAP_LOOKUP);
        if (e == nullptr) {
            continue;
        }
        if (i < n_args) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("function got multiple values for argument '%q'"), (qstr)names[i]);
        }
        out[i] = e->value;
        used++;
    }
    // When fewer keywords matched than were given, some keyword is unknown; the table is scanned
    // only then, to name the first one found.
    if (kw != nullptr && used != kw->used) {
        for (size_t k = 0; k < kw->alloc; ++k) {
            if (qk_map_slot_is_filled(kw, k)) {
                qstr name = qk_obj_str_get_qstr(kw->table[k].key);
                bool known = false;
                for (size_t i = 0; i < n; ++i) {
                    known |= names[i] == name;
                }
                if (!known) {
                    qk_raise_TypeError_varg(QK_ERROR_TEXT("unexpected keyword argument '%q'"), name);
                }
            }
        }
    }
    // A required slot still null was given neither way; re.sub(pattern, repl) leaves slot 2 null
    // and reports argument #3.
    for (size_t i = 0; i < required; ++i) {
        if (out[i] == QK_OBJ_NULL) {
            qk_raise_TypeError_varg(QK_ERROR_TEXT("function missing required positional argument #%d"), (int)i + 1);
        }
    }
}

// Only an argument that was not given takes the default; anything passed, None included, goes
// through qk_obj_get_int.
static qk_int_t re_int_arg(qk_obj_t arg, qk_int_t dflt) {
    return arg == QK_OBJ_NULL ? dflt : qk_obj_get_int(arg);
}

// pos/endpos (character indices, or None) as byte offsets into the subject.
static void re_span_args(qk_obj_re_pattern_t *re, qk_obj_t string, qk_obj_t pos_arg, qk_obj_t endpos_arg, size_t *start,
                         size_t *end, size_t *start_index, size_t *end_index) {
    // pos defaults to 0 and endpos (absent or None) to the subject length, and end_index is then
    // left untouched. On "héllo", pos=1 and endpos=3 give start 1 and end 4, since é takes two
    // bytes.
    size_t len;
    const byte *data = re_subject_data(re, string, &len);
    bool is_str = re_pattern_is_str(re);
    *start = re_index_to_offset(data, len, is_str, re_int_arg(pos_arg, 0), start_index);
    *end = len;
    if (endpos_arg != QK_OBJ_NULL && endpos_arg != qk_const_none) {
        *end = re_index_to_offset(data, len, is_str, qk_obj_get_int(endpos_arg), end_index);
    }
}

// ---- Pattern methods ----

static qk_obj_t re_pattern_exec_common(size_t n_args, const qk_obj_t *args, qk_map_t *kw, re_mode_t mode) {
    // args[0] is the pattern itself, so only the arguments after it are parsed.
    static const uint16_t names[] = {QK_QSTR_string, QK_QSTR_pos, QK_QSTR_endpos};
    qk_obj_t a[3] = {QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL};
    re_parse_args(n_args - 1, args + 1, kw, names, 3, 1, a);
    qk_obj_re_pattern_t *re = (qk_obj_re_pattern_t *)QK_OBJ_TO_PTR(args[0]);
    // end_index starts at 0 because re_span_args writes it only when endpos is given.
    size_t start, end, start_index, end_index = 0;
    re_span_args(re, a[0], a[1], a[2], &start, &end, &start_index, &end_index);
    // A span that starts after it ends (pos=5, endpos=2) cannot match, so the engine is not run.
    if (start > end) {
        return qk_const_none;
    }
    // The match reports pos and endpos clamped to the subject.
    qk_obj_t endpos = a[2] == QK_OBJ_NULL || a[2] == qk_const_none ? QK_OBJ_NULL : qk_obj_new_int((qk_int_t)end_index);
    return re_exec_obj(re, a[0], start, end, mode, false, qk_obj_new_int((qk_int_t)start_index), endpos, start_index);
}

static qk_obj_t re_pattern_match(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return re_pattern_exec_common(n_args, args, kw, RE_MODE_MATCH);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_pattern_match_obj, 1, re_pattern_match);

static qk_obj_t re_pattern_search(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return re_pattern_exec_common(n_args, args, kw, RE_MODE_SEARCH);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_pattern_search_obj, 1, re_pattern_search);

static qk_obj_t re_pattern_fullmatch(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return re_pattern_exec_common(n_args, args, kw, RE_MODE_FULLMATCH);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_pattern_fullmatch_obj, 1, re_pattern_fullmatch);

// findall takes the same arguments as match but needs only byte offsets, so no character indices
// are asked for.
static qk_obj_t re_pattern_findall(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const uint16_t names[] = {QK_QSTR_string, QK_QSTR_pos, QK_QSTR_endpos};
    qk_obj_t a[3] = {QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL};
    re_parse_args(n_args - 1, args + 1, kw, names, 3, 1, a);
    qk_obj_re_pattern_t *re = (qk_obj_re_pattern_t *)QK_OBJ_TO_PTR(args[0]);
    size_t start, end;
    re_span_args(re, a[0], a[1], a[2], &start, &end, nullptr, nullptr);
    return re_pattern_findall_impl(re, a[0], start, end);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_pattern_findall_obj, 1, re_pattern_findall);

// finditer parses exactly as findall and hands the same byte span on.
static qk_obj_t re_pattern_finditer(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const uint16_t names[] = {QK_QSTR_string, QK_QSTR_pos, QK_QSTR_endpos};
    qk_obj_t a[3] = {QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL};
    re_parse_args(n_args - 1, args + 1, kw, names, 3, 1, a);
    qk_obj_re_pattern_t *re = (qk_obj_re_pattern_t *)QK_OBJ_TO_PTR(args[0]);
    size_t start, end;
    re_span_args(re, a[0], a[1], a[2], &start, &end, nullptr, nullptr);
    return re_pattern_finditer_impl(re, a[0], start, end);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_pattern_finditer_obj, 1, re_pattern_finditer);

// repl and string are required, count defaults to 0; sub and subn reach this with only with_count
// differing.
static qk_obj_t re_pattern_sub_common(size_t n_args, const qk_obj_t *args, qk_map_t *kw, bool with_count) {
    static const uint16_t names[] = {QK_QSTR_repl, QK_QSTR_string, QK_QSTR_count};
    qk_obj_t a[3] = {QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL};
    re_parse_args(n_args - 1, args + 1, kw, names, 3, 2, a);
    return re_pattern_sub_impl((qk_obj_re_pattern_t *)QK_OBJ_TO_PTR(args[0]), a[0], a[1], re_int_arg(a[2], 0),
                               with_count);
}

static qk_obj_t re_pattern_sub(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return re_pattern_sub_common(n_args, args, kw, false);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_pattern_sub_obj, 1, re_pattern_sub);

static qk_obj_t re_pattern_subn(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return re_pattern_sub_common(n_args, args, kw, true);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_pattern_subn_obj, 1, re_pattern_subn);

// maxsplit defaults to 0 when not given.
static qk_obj_t re_pattern_split(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const uint16_t names[] = {QK_QSTR_string, QK_QSTR_maxsplit};
    qk_obj_t a[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
    re_parse_args(n_args - 1, args + 1, kw, names, 2, 1, a);
    return re_pattern_split_impl((qk_obj_re_pattern_t *)QK_OBJ_TO_PTR(args[0]), a[0], re_int_arg(a[1], 0));
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_pattern_split_obj, 1, re_pattern_split);

// Prints the constructor form, e.g. re.compile('a', re.IGNORECASE|re.MULTILINE): the first flag
// follows ", ", later ones "|". RE_FLAG_UTF8 has no entry, so it never shows.
static void re_pattern_print(const qk_print_t *print, qk_obj_t self_in, qk_print_kind_t kind) {
    (void)kind;
    qk_obj_re_pattern_t *self = (qk_obj_re_pattern_t *)QK_OBJ_TO_PTR(self_in);
    qk_print_str(print, "re.compile(");
    qk_obj_print_helper(print, self->pattern, PRINT_REPR);
    static const struct {
        uint32_t flag;
        const char *name;
    } flag_names[] = {
        {RE_FLAG_IGNORECASE, "re.IGNORECASE"},
        {RE_FLAG_MULTILINE, "re.MULTILINE"},
        {RE_FLAG_DOTALL, "re.DOTALL"},
        {RE_FLAG_ASCII, "re.ASCII"},
    };
    const char *sep = ", ";
    for (const auto &f : flag_names) {
        if (self->prog->flags & f.flag) {
            qk_print_str(print, sep);
            qk_print_str(print, f.name);
            sep = "|";
        }
    }
    qk_print_str(print, ")");
}

// The flags as Python reports them: UNICODE (32) for every str pattern.
static qk_int_t re_pattern_flags(const qk_obj_re_pattern_t *self) {
    // Only the four user flags are reported, plus 32 for a str pattern without ASCII:
    // re.compile("x").flags is 32, re.compile(b"x").flags is 0.
    qk_int_t flags =
        (qk_int_t)(self->prog->flags & (RE_FLAG_IGNORECASE | RE_FLAG_MULTILINE | RE_FLAG_DOTALL | RE_FLAG_ASCII));
    if (re_pattern_is_str(self) && !(flags & RE_FLAG_ASCII)) {
        flags |= 32;
    }
    return flags;
}

static void re_pattern_attr(qk_obj_t self_in, qstr attr, qk_obj_t *dest) {
    // A non-null dest[0] signals a store or delete; returning with dest unchanged leaves it
    // unhandled.
    if (dest[0] != QK_OBJ_NULL) {
        return; // read-only
    }
    qk_obj_re_pattern_t *self = (qk_obj_re_pattern_t *)QK_OBJ_TO_PTR(self_in);
    if (attr == QK_QSTR_pattern) {
        dest[0] = self->pattern;
    } else if (attr == QK_QSTR_flags) {
        dest[0] = QK_OBJ_NEW_SMALL_INT(re_pattern_flags(self));
    } else if (attr == QK_QSTR_groups) {
        // n_groups counts group 0, which Python does not include in groups.
        dest[0] = QK_OBJ_NEW_SMALL_INT(self->prog->n_groups - 1);
    } else if (attr == QK_QSTR_groupindex) {
        // A fresh dict is built on each access from the program's name table, mapping each name to
        // its group number.
        qk_obj_t d = qk_obj_new_dict(self->prog->n_names);
        for (unsigned i = 0; i < self->prog->n_names; ++i) {
            size_t len;
            unsigned group;
            const char *name = re_name_at(self->prog, i, &len, &group);
            qk_obj_dict_store(d, qk_obj_new_str(name, len), QK_OBJ_NEW_SMALL_INT(group));
        }
        dest[0] = d;
    } else {
        dest[1] = QK_OBJ_SENTINEL; // methods: look in the type's dictionary
    }
}

static const qk_rom_map_elem_t re_pattern_locals_dict_table[] = {
    {QK_ROM_QSTR(QK_QSTR_match), QK_ROM_PTR(&re_pattern_match_obj)},
    {QK_ROM_QSTR(QK_QSTR_search), QK_ROM_PTR(&re_pattern_search_obj)},
    {QK_ROM_QSTR(QK_QSTR_fullmatch), QK_ROM_PTR(&re_pattern_fullmatch_obj)},
    {QK_ROM_QSTR(QK_QSTR_findall), QK_ROM_PTR(&re_pattern_findall_obj)},
    {QK_ROM_QSTR(QK_QSTR_finditer), QK_ROM_PTR(&re_pattern_finditer_obj)},
    {QK_ROM_QSTR(QK_QSTR_sub), QK_ROM_PTR(&re_pattern_sub_obj)},
    {QK_ROM_QSTR(QK_QSTR_subn), QK_ROM_PTR(&re_pattern_subn_obj)},
    {QK_ROM_QSTR(QK_QSTR_split), QK_ROM_PTR(&re_pattern_split_obj)},
};
static QK_DEFINE_CONST_DICT(re_pattern_locals_dict, re_pattern_locals_dict_table);

// Pattern type: repr, read-only attributes, and the methods table for everything else.
QK_DEFINE_CONST_OBJ_TYPE(qk_type_re_pattern, QK_QSTR_Pattern, 0,
    print, re_pattern_print,
    attr, re_pattern_attr,
    locals_dict, (qk_obj_dict_t *)&re_pattern_locals_dict);

// ---- Module functions ----

// re.compile(pattern, flags=0)
static qk_obj_t re_compile_fn(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const uint16_t names[] = {QK_QSTR_pattern, QK_QSTR_flags};
    qk_obj_t a[2] = {QK_OBJ_NULL, QK_OBJ_NULL};
    // pattern is required, flags default to 0.
    re_parse_args(n_args, args, kw, names, 2, 1, a);
    return QK_OBJ_FROM_PTR(re_compile_obj(a[0], re_int_arg(a[1], 0)));
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_compile_fn_obj, 1, re_compile_fn);

// re.match / search / fullmatch(pattern, string, flags=0)
static qk_obj_t re_exec_fn(size_t n_args, const qk_obj_t *args, qk_map_t *kw, re_mode_t mode) {
    static const uint16_t names[] = {QK_QSTR_pattern, QK_QSTR_string, QK_QSTR_flags};
    qk_obj_t a[3] = {QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL};
    re_parse_args(n_args, args, kw, names, 3, 2, a);
    qk_obj_re_pattern_t *re = re_compile_obj(a[0], re_int_arg(a[2], 0));
    size_t len;
    // Called for the length, and it also checks the subject kind before matching.
    re_subject_data(re, a[1], &len);
    // The whole subject is searched; pos is reported as 0, endpos as not given, and the base pair
    // is offset 0 at index 0.
    return re_exec_obj(re, a[1], 0, len, mode, false, QK_OBJ_NEW_SMALL_INT(0), QK_OBJ_NULL, 0);
}

static qk_obj_t re_match_fn(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return re_exec_fn(n_args, args, kw, RE_MODE_MATCH);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_match_fn_obj, 2, re_match_fn);

static qk_obj_t re_search_fn(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return re_exec_fn(n_args, args, kw, RE_MODE_SEARCH);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_search_fn_obj, 2, re_search_fn);

static qk_obj_t re_fullmatch_fn(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return re_exec_fn(n_args, args, kw, RE_MODE_FULLMATCH);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_fullmatch_fn_obj, 2, re_fullmatch_fn);

// re.sub / subn(pattern, repl, string, count=0, flags=0)
static qk_obj_t re_sub_common(size_t n_args, const qk_obj_t *args, qk_map_t *kw, bool with_count) {
    static const uint16_t names[] = {QK_QSTR_pattern, QK_QSTR_repl, QK_QSTR_string, QK_QSTR_count, QK_QSTR_flags};
    qk_obj_t a[5] = {QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL};
    // The first three of pattern, repl, string, count, flags are required.
    re_parse_args(n_args, args, kw, names, 5, 3, a);
    qk_obj_re_pattern_t *re = re_compile_obj(a[0], re_int_arg(a[4], 0));
    return re_pattern_sub_impl(re, a[1], a[2], re_int_arg(a[3], 0), with_count);
}

static qk_obj_t re_sub_fn(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return re_sub_common(n_args, args, kw, false);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_sub_fn_obj, 3, re_sub_fn);

static qk_obj_t re_subn_fn(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    return re_sub_common(n_args, args, kw, true);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_subn_fn_obj, 3, re_subn_fn);

// re.split(pattern, string, maxsplit=0, flags=0)
static qk_obj_t re_split_fn(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const uint16_t names[] = {QK_QSTR_pattern, QK_QSTR_string, QK_QSTR_maxsplit, QK_QSTR_flags};
    qk_obj_t a[4] = {QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL};
    re_parse_args(n_args, args, kw, names, 4, 2, a);
    // maxsplit and flags default to 0; the pattern is compiled before the string is looked at.
    qk_obj_re_pattern_t *re = re_compile_obj(a[0], re_int_arg(a[3], 0));
    return re_pattern_split_impl(re, a[1], re_int_arg(a[2], 0));
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_split_fn_obj, 2, re_split_fn);

// re.findall(pattern, string, flags=0)
static qk_obj_t re_findall_fn(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const uint16_t names[] = {QK_QSTR_pattern, QK_QSTR_string, QK_QSTR_flags};
    qk_obj_t a[3] = {QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL};
    re_parse_args(n_args, args, kw, names, 3, 2, a);
    // findall and finditer here cover the whole subject, bytes 0 to its length.
    qk_obj_re_pattern_t *re = re_compile_obj(a[0], re_int_arg(a[2], 0));
    size_t len;
    re_subject_data(re, a[1], &len);
    return re_pattern_findall_impl(re, a[1], 0, len);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_findall_fn_obj, 2, re_findall_fn);

// re.finditer(pattern, string, flags=0)
static qk_obj_t re_finditer_fn(size_t n_args, const qk_obj_t *args, qk_map_t *kw) {
    static const uint16_t names[] = {QK_QSTR_pattern, QK_QSTR_string, QK_QSTR_flags};
    qk_obj_t a[3] = {QK_OBJ_NULL, QK_OBJ_NULL, QK_OBJ_NULL};
    re_parse_args(n_args, args, kw, names, 3, 2, a);
    qk_obj_re_pattern_t *re = re_compile_obj(a[0], re_int_arg(a[2], 0));
    size_t len;
    re_subject_data(re, a[1], &len);
    return re_pattern_finditer_impl(re, a[1], 0, len);
}
static QK_DEFINE_CONST_FUN_OBJ_KW(re_finditer_fn_obj, 2, re_finditer_fn);

// re.escape(pattern): a backslash before every character with a meaning in patterns.
static qk_obj_t re_escape_fn(qk_obj_t pattern) {
    // Works on bytes, so non-ASCII characters of a str pass through unchanged; the result has the
    // same type as the input, and "a.b" becomes "a\.b".
    size_t len;
    const byte *data = (const byte *)qk_obj_str_get_data(pattern, &len);
    vstr_t v;
    // Capacity is the input length plus a little room for the added backslashes; the vstr grows
    // further as needed.
    vstr_init(&v, len + 8);
    for (size_t i = 0; i < len; ++i) {
        byte b = data[i];
        // The b != 0 test is needed because strchr also finds the terminating NUL, which would
        // escape every zero byte.
        if (b != 0 && strchr("()[]{}?*+-|^$\\.&~# \t\n\r\v\f", b) != nullptr) {
            vstr_add_byte(&v, '\\');
        }
        vstr_add_byte(&v, b);
    }
    return qk_obj_new_str_type_from_vstr(qk_obj_get_type(pattern), &v);
}
static QK_DEFINE_CONST_FUN_OBJ_1(re_escape_fn_obj, re_escape_fn);

// re.error is ValueError itself, so except re.error also catches other ValueErrors; UNICODE and U
// are 32, the value the flags attribute adds for str patterns.
static const qk_rom_map_elem_t re_module_globals_table[] = {
    {QK_ROM_QSTR(QK_QSTR___name__), QK_ROM_QSTR(QK_QSTR_re)},
    {QK_ROM_QSTR(QK_QSTR_compile), QK_ROM_PTR(&re_compile_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_match), QK_ROM_PTR(&re_match_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_search), QK_ROM_PTR(&re_search_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_fullmatch), QK_ROM_PTR(&re_fullmatch_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_sub), QK_ROM_PTR(&re_sub_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_subn), QK_ROM_PTR(&re_subn_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_split), QK_ROM_PTR(&re_split_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_findall), QK_ROM_PTR(&re_findall_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_finditer), QK_ROM_PTR(&re_finditer_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_escape), QK_ROM_PTR(&re_escape_fn_obj)},
    {QK_ROM_QSTR(QK_QSTR_error), QK_ROM_PTR(&qk_type_ValueError)},
    {QK_ROM_QSTR(QK_QSTR_Pattern), QK_ROM_PTR(&qk_type_re_pattern)},
    {QK_ROM_QSTR(QK_QSTR_Match), QK_ROM_PTR(&qk_type_re_match)},
    {QK_ROM_QSTR(QK_QSTR_IGNORECASE), QK_ROM_INT(RE_FLAG_IGNORECASE)},
    {QK_ROM_QSTR(QK_QSTR_I), QK_ROM_INT(RE_FLAG_IGNORECASE)},
    {QK_ROM_QSTR(QK_QSTR_MULTILINE), QK_ROM_INT(RE_FLAG_MULTILINE)},
    {QK_ROM_QSTR(QK_QSTR_M), QK_ROM_INT(RE_FLAG_MULTILINE)},
    {QK_ROM_QSTR(QK_QSTR_DOTALL), QK_ROM_INT(RE_FLAG_DOTALL)},
    {QK_ROM_QSTR(QK_QSTR_S), QK_ROM_INT(RE_FLAG_DOTALL)},
    {QK_ROM_QSTR(QK_QSTR_ASCII), QK_ROM_INT(RE_FLAG_ASCII)},
    {QK_ROM_QSTR(QK_QSTR_A), QK_ROM_INT(RE_FLAG_ASCII)},
    {QK_ROM_QSTR(QK_QSTR_UNICODE), QK_ROM_INT(32)},
    {QK_ROM_QSTR(QK_QSTR_U), QK_ROM_INT(32)},
};
static QK_DEFINE_CONST_DICT(re_module_globals, re_module_globals_table);

QK_DEFINE_CONST_MODULE(qk_module_re, re_module_globals);
