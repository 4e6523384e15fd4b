// The `re` module's objects: compiled patterns and match objects over the engine in extmod/re/.
//
// Positions. The engine works in byte offsets; Python code sees character indices for str
// subjects (bytes subjects are byte offsets already). Match objects keep byte offsets and convert
// when asked (start, end, span), and pos/endpos arguments are converted on the way in.
#pragma once

#include "extmod/re/re.h"
#include "py/map.h"
#include "py/obj.h"

typedef struct _qk_obj_re_pattern_t {
    qk_obj_base_t base;
    qk_obj_t pattern; // the source text, a str or bytes
    re_prog_t *prog;  // on the GC heap, reachable through this object only
} qk_obj_re_pattern_t;

typedef struct _qk_obj_re_match_t {
    qk_obj_base_t base;
    qk_obj_re_pattern_t *re;
    qk_obj_t string;
    qk_obj_t pos;    // the pos and endpos the search was given, as Python ints; a null endpos
    qk_obj_t endpos; // stands for the subject's length, counted when asked for
    // A byte offset whose character index is known (where the search started), so that the
    // indices of the groups are counted from there rather than from the start of the subject.
    uint32_t base_off;
    uint32_t base_index;
    uint32_t caps[]; // start and end byte offset of each group, RE_NOPOS when unset
} qk_obj_re_match_t;

extern const qk_obj_type_t qk_type_re_pattern;
extern const qk_obj_type_t qk_type_re_match;
#include "extmod/modules.h"

// The subject's bytes. A str subject needs a str pattern and anything else a bytes pattern: TypeError
// otherwise. For a str sets *is_str.
const byte *re_subject_data(const qk_obj_re_pattern_t *re, qk_obj_t subject, size_t *len);
static inline bool re_pattern_is_str(const qk_obj_re_pattern_t *re) {
    return (re->prog->flags & RE_FLAG_UTF8) != 0;
}

// Byte offset <-> character index in UTF-8 text (identity for bytes). An index beyond the text
// gives its length; *chars (when not null) receives the index of the offset returned.
size_t re_index_to_offset(const byte *data, size_t len, bool is_str, qk_int_t index, size_t *chars);
size_t re_offset_to_index(const byte *data, size_t offset, bool is_str);

// Compiles a pattern (str or bytes) with flags, or returns a compiled one (flags must then be 0).
// May raise ValueError (re.error) and MemoryError.
qk_obj_re_pattern_t *re_compile_obj(qk_obj_t pattern, qk_int_t flags);

// Runs the pattern over subject[0..end) from byte offset `start`. Returns a match object or None.
// With no_empty_at_start, a match that is empty and starts at `start` is skipped (the rule for
// successive matches in sub, split and findall). pos_arg and endpos_arg are what the match reports
// (endpos_arg null: the subject's length); start_index is the character index of `start` when the
// caller knows it, else RE_START_INDEX_UNKNOWN. May raise RuntimeError ("regex too complex"),
// MemoryError, or a pending KeyboardInterrupt.
#define RE_START_INDEX_UNKNOWN ((size_t)-1)
qk_obj_t re_exec_obj(qk_obj_re_pattern_t *re, qk_obj_t subject, size_t start, size_t end, re_mode_t mode,
                     bool no_empty_at_start, qk_obj_t pos_arg, qk_obj_t endpos_arg, size_t start_index);

// Group g of a match as a new str/bytes, or dflt when the group did not take part.
qk_obj_t re_match_group_obj(const qk_obj_re_match_t *m, size_t g, qk_obj_t dflt);

// sub, subn, split and findall on a compiled pattern.
qk_obj_t re_pattern_sub_impl(qk_obj_re_pattern_t *re, qk_obj_t repl, qk_obj_t string, qk_int_t count, bool with_count);
qk_obj_t re_pattern_split_impl(qk_obj_re_pattern_t *re, qk_obj_t string, qk_int_t maxsplit);
qk_obj_t re_pattern_findall_impl(qk_obj_re_pattern_t *re, qk_obj_t string, size_t start, size_t end);
// An iterator over the successive matches (finditer).
qk_obj_t re_pattern_finditer_impl(qk_obj_re_pattern_t *re, qk_obj_t string, size_t start, size_t end);
// Match.expand: the template with group references filled in.
qk_obj_t re_match_expand_impl(const qk_obj_re_match_t *m, qk_obj_t templ);
