// The regular-expression engine: a compiler from pattern text to a compact program, and a
// backtracking matcher that runs the program over a subject.
//
// Theory of operation. re_compile parses the pattern once, left to right, without recursion: open
// groups live on a growable stack, and a quantifier wraps the code of the atom just emitted by
// inserting loop instructions in front of it (every jump is relative, so moving code keeps it
// valid). re_exec runs the program as a backtracking machine whose choice points and undo records
// live on an explicit stack in memory from the caller's allocator. The stack has a hard limit, so a
// pathological pattern ends with RE_ERR_TOO_COMPLEX instead of exhausting the machine stack, and a
// poll hook is called every few thousand steps so a long match can be interrupted. Positions are
// byte offsets into the subject; a program compiled with RE_FLAG_UTF8 treats the subject as UTF-8
// and makes `.`, classes and single-character repetition step over whole code points.
//
// This layer never raises and never touches Python objects: failures are result codes, and the
// binding (extmod/modre.cpp) turns them into exceptions.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Compile flags. The first four have the values of the Python-level constants.
enum : unsigned {
    RE_FLAG_IGNORECASE = 2, // ASCII letters match either case
    RE_FLAG_MULTILINE = 8,  // ^ and $ also match at line boundaries
    RE_FLAG_DOTALL = 16,    // . also matches "\n"
    RE_FLAG_ASCII = 256,    // accepted; \d \w \s and case folding are ASCII-only anyway
    RE_FLAG_UTF8 = 0x10000, // the pattern and subjects are UTF-8 text (a str pattern)
};

// Results. re_exec returns 1 for a match, 0 for none, or one of the negative codes.
typedef enum _re_result_t {
    RE_OK = 0,
    RE_ERR_NOMEM = -1,       // the allocator refused
    RE_ERR_TOO_COMPLEX = -2, // backtrack limit reached, or the program would be too large
    RE_ERR_INTERRUPTED = -3, // the poll hook asked to stop
    // Pattern errors (re_compile only).
    RE_ERR_MISSING_PAREN = -10,    // "(" without ")"
    RE_ERR_UNBALANCED_PAREN = -11, // ")" without "("
    RE_ERR_NOTHING_TO_REPEAT = -12,
    RE_ERR_MULTIPLE_REPEAT = -13,
    RE_ERR_BAD_REPEAT = -14, // {m,n} with m > n, or a count above RE_REPEAT_MAX
    RE_ERR_UNTERMINATED_SET = -15,
    RE_ERR_BAD_RANGE = -16,  // [z-a], or a class escape as a range end
    RE_ERR_BAD_ESCAPE = -17, // unknown letter escape, short \x, trailing backslash
    RE_ERR_BAD_GROUP_NAME = -18,
    RE_ERR_DUPLICATE_NAME = -19,
    RE_ERR_BAD_GROUP_REF = -20, // reference to a missing or still open group
    RE_ERR_BAD_FLAGS = -21,     // unknown inline flag, or global flags after the start
    RE_ERR_UNSUPPORTED = -22,   // valid syntax this engine doesn't offer (lookaround etc.)
} re_result_t;

// Largest {m,n} count; a larger one is RE_ERR_BAD_REPEAT. Also the "unbounded" marker in programs.
inline constexpr unsigned RE_REPEAT_MAX = 65534;
inline constexpr unsigned RE_REPEAT_INF = 65535;
// Capture groups, group 0 (the whole match) included.
inline constexpr unsigned RE_GROUPS_MAX = 100;
// Capture slots hold this when the group did not take part in the match.
inline constexpr uint32_t RE_NOPOS = 0xFFFFFFFFu;

// Where the engine gets its memory. resize(p, n): p null allocates n bytes; n 0 frees p and returns
// null; otherwise resizes, moving when needed. Returns null on failure and leaves p valid.
typedef struct _re_alloc_t {
    void *(*resize)(void *ctx, void *p, size_t n);
    void *ctx;
} re_alloc_t;

// A compiled program: this header, then the code, then the group-name table. One allocation,
// holding no pointers, so it can move or be copied.
typedef struct _re_prog_t {
    uint32_t size; // bytes of the whole block
    uint16_t code_len;
    uint16_t n_loops; // counted loops; each uses two registers after the capture slots
    uint32_t flags;   // compile flags, with the inline (?imsa) flags of the pattern added
    uint8_t n_groups; // capture groups including group 0
    uint8_t n_names;
    uint8_t anchored;   // every match must start at position 0
    uint8_t first_byte; // when non-zero, every match starts with this byte
    uint8_t code[];
} re_prog_t;
static_assert(sizeof(re_prog_t) == 16, "program header");

// Where a compile error was found: the code and the byte offset in the pattern.
typedef struct _re_error_t {
    re_result_t code;
    size_t pos;
} re_error_t;

// Compiles pattern (len bytes) with the compile flags. On success stores a program allocated with
// `alloc` in *prog_out (free it with alloc->resize(ctx, prog, 0)) and returns RE_OK; on failure
// returns the error code, also stored with its position in *err when err is not null.
re_result_t re_compile(const char *pattern, size_t len, unsigned flags, const re_alloc_t *alloc, re_prog_t **prog_out,
                       re_error_t *err);

// Group names: the group number of name, or -1; and the name of table entry i (for groupdict).
int re_group_index(const re_prog_t *prog, const char *name, size_t len);
const char *re_name_at(const re_prog_t *prog, unsigned i, size_t *len, unsigned *group);

typedef enum _re_mode_t {
    RE_MODE_MATCH,     // the match must start at `start`
    RE_MODE_SEARCH,    // the first match starting at `start` or later
    RE_MODE_FULLMATCH, // the match must start at `start` and end at `end`
    // Or-ed into a mode: an empty match at `start` itself doesn't count (a match there must consume
    // something, or the match starts later). The rule for successive matches in sub, split, findall.
    RE_MODE_SKIP_EMPTY_AT_START = 8,
} re_mode_t;

// What a match may use: memory, a limit on the backtrack stack (entries of 12 bytes) and a hook
// polled every few thousand steps (null for none) that returns true to stop the match.
typedef struct _re_env_t {
    const re_alloc_t *alloc;
    size_t max_backtrack;
    bool (*poll)(void *ctx);
    void *poll_ctx;
} re_env_t;

// Runs prog over subject[0..end) from position `start` (a byte offset; with RE_FLAG_UTF8 it must
// be at a character boundary). caps receives 2 * n_groups offsets (start, end of each group, or
// RE_NOPOS). Returns 1 on a match, 0 when there is none, or a negative re_result_t.
int re_exec(const re_prog_t *prog, const uint8_t *subject, size_t end, size_t start, re_mode_t mode,
            const re_env_t *env, uint32_t *caps);

// A short English description of a result code, for diagnostics and tests.
const char *re_result_text(int code);
