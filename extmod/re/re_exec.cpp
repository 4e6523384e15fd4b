// The backtracking matcher: runs a compiled program over a subject.
//
// Theory of operation. The machine state is a program counter, a subject position and a register
// file: the capture slots (two per group) followed by two registers per counted loop (iteration
// count and the position where the last iteration started). Every choice point and every register
// write is recorded on one explicit stack, so failure pops back to the newest choice point and
// undoes the writes made since: after a failed attempt the registers are exactly as before it,
// which lets a search try the next start position without resetting them. Single-character
// repetition pushes one entry for the whole run and gives characters back one at a time.
//
// The stack starts in a small buffer on the machine stack and moves to the allocator's memory
// when it outgrows it; it never grows past env->max_backtrack entries. Nothing here recurses.
#include <string.h>

#include "extmod/re/re_prog.h"

// Steps between two calls of the poll hook.
#define RE_POLL_INTERVAL (4096u)
// Stack entries and registers held on the machine stack before the allocator is asked.
#define RE_LOCAL_STACK (48u)
#define RE_LOCAL_REGS (48u)

// Backtrack entry kinds (the top byte of `op`; the low 16 bits are a program counter or a register).
enum : uint32_t {
    BT_BRANCH,     // resume at pc with position a
    BT_RESTORE,    // register x := a
    BT_REP_GREEDY, // single-character greedy run: give one back from position a, not below b
    BT_REP_LAZY,   // single-character lazy run: take one more at a; b more allowed (or RE_REPEAT_INF)
};

typedef struct _re_bt_t {
    uint32_t op;
    uint32_t a;
    uint32_t b;
} re_bt_t;

typedef struct _re_machine_t {
    const uint8_t *code;
    const uint8_t *s;
    uint32_t end;
    bool utf8;
    uint32_t *regs;
    unsigned loop_base; // index of the first loop register
    re_bt_t *stack;
    size_t sp, cap;
    bool stack_on_heap;
    const re_env_t *env;
    unsigned budget; // steps until the next poll
    uint32_t match_end;
    uint32_t no_empty_at; // a match ending here fails (RE_MODE_SKIP_EMPTY_AT_START), else RE_NOPOS
} re_machine_t;

// ---- Characters ----

// Bytes in the character at pos (pos < end). Malformed UTF-8 counts one byte per stray byte.
static uint32_t char_len(const re_machine_t *m, uint32_t pos) {
    uint8_t b = m->s[pos];
    if (!m->utf8 || b < 0xC0) {
        return 1;
    }
    uint32_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    uint32_t k = 1;
    while (k < n && pos + k < m->end && (m->s[pos + k] & 0xC0) == 0x80) {
        ++k;
    }
    return k;
}

static uint32_t decode(const re_machine_t *m, uint32_t pos, uint32_t *len) {
    uint8_t b = m->s[pos];
    *len = char_len(m, pos);
    if (*len == 1) {
        return b;
    }
    uint32_t cp = b & (0x3Fu >> (*len - 1));
    for (uint32_t k = 1; k < *len; ++k) {
        cp = (cp << 6) | (m->s[pos + k] & 0x3F);
    }
    return cp;
}

// The start of the character before pos, not below floor.
static uint32_t prev_char(const re_machine_t *m, uint32_t pos, uint32_t floor) {
    --pos;
    if (m->utf8) {
        while (pos > floor && (m->s[pos] & 0xC0) == 0x80) {
            --pos;
        }
    }
    return pos;
}

static bool class_has(const uint8_t *insn, uint32_t cp) {
    bool in;
    if (cp < 128) {
        in = (insn[4 + (cp >> 3)] >> (cp & 7)) & 1;
    } else {
        in = (insn[1] & RE_CLASS_NONASCII) != 0;
        unsigned n = re_get_u16(insn + 2);
        const uint8_t *r = insn + RE_CLASS_HEADER;
        for (unsigned k = 0; !in && k < n; ++k, r += 8) {
            in = cp >= re_get_u32(r) && cp <= re_get_u32(r + 4);
        }
    }
    return in != ((insn[1] & RE_CLASS_NEGATE) != 0);
}

// Matches the one-character instruction p at pos: the position after the character, or RE_NOPOS.
// (Inlined: it is the innermost step of every run and of single-character repetition.)
[[gnu::always_inline]] static inline uint32_t match_one(const re_machine_t *m, const uint8_t *p, uint32_t pos) {
    if (pos >= m->end) {
        return RE_NOPOS;
    }
    uint8_t b = m->s[pos];
    uint32_t len;
    switch (p[0]) {
        case RE_OP_CHAR: {
            uint32_t n = p[1];
            if (n == 1) {
                return b == p[2] ? pos + 1 : RE_NOPOS;
            }
            if (m->end - pos < n || memcmp(m->s + pos, p + 2, n) != 0) {
                return RE_NOPOS;
            }
            return pos + n;
        }
        case RE_OP_CHAR_I:
            return re_ascii_lower(b) == p[1] ? pos + 1 : RE_NOPOS;
        case RE_OP_ANY:
            return b == '\n' ? RE_NOPOS : pos + char_len(m, pos);
        case RE_OP_ANY_NL:
            return pos + char_len(m, pos);
        default: { // RE_OP_CLASS
            if (b < 0x80) {
                // an ASCII character is one byte and its answer is in the bitmap
                bool in = (p[4 + (b >> 3)] >> (b & 7)) & 1;
                return in != ((p[1] & RE_CLASS_NEGATE) != 0) ? pos + 1 : RE_NOPOS;
            }
            uint32_t cp = decode(m, pos, &len);
            return class_has(p, cp) ? pos + len : RE_NOPOS;
        }
    }
}

static bool is_word_at(const re_machine_t *m, uint32_t pos) {
    return pos < m->end && re_is_word_byte(m->s[pos]);
}

static bool check_assert(const re_machine_t *m, uint8_t kind, uint32_t pos) {
    switch (kind) {
        case RE_AT_BEGIN:
        case RE_AT_BEGIN_STR:
            return pos == 0;
        case RE_AT_BEGIN_LINE:
            return pos == 0 || m->s[pos - 1] == '\n';
        case RE_AT_END:
            return pos == m->end || (pos + 1 == m->end && m->s[pos] == '\n');
        case RE_AT_END_LINE:
            return pos == m->end || m->s[pos] == '\n';
        case RE_AT_END_STR:
            return pos == m->end;
        case RE_AT_WORD_B:
            return (pos > 0 && is_word_at(m, pos - 1)) != is_word_at(m, pos);
        default: // RE_AT_NOT_WORD_B
            return (pos > 0 && is_word_at(m, pos - 1)) == is_word_at(m, pos);
    }
}

// ---- The stack ----

// Doubles the stack (up to the limit); RE_OK, or RE_ERR_TOO_COMPLEX / RE_ERR_NOMEM.
[[gnu::noinline]] static int grow_stack(re_machine_t *m) {
    size_t limit = m->env->max_backtrack;
    if (m->cap >= limit) {
        return RE_ERR_TOO_COMPLEX;
    }
    size_t n = m->cap * 2 < limit ? m->cap * 2 : limit;
    const re_alloc_t *alloc = m->env->alloc;
    re_bt_t *p = (re_bt_t *)alloc->resize(alloc->ctx, m->stack_on_heap ? m->stack : nullptr, n * sizeof(re_bt_t));
    if (p == nullptr) {
        return RE_ERR_NOMEM;
    }
    if (!m->stack_on_heap) {
        memcpy(p, m->stack, m->sp * sizeof(re_bt_t));
        m->stack_on_heap = true;
    }
    m->stack = p;
    m->cap = n;
    return RE_OK;
}

// Pushes an entry; RE_OK, or RE_ERR_TOO_COMPLEX / RE_ERR_NOMEM when it cannot grow.
static inline int push(re_machine_t *m, uint32_t kind, uint32_t x, uint32_t a, uint32_t b) {
    if (m->sp == m->cap) {
        int err = grow_stack(m);
        if (err != RE_OK) {
            return err;
        }
    }
    re_bt_t *e = &m->stack[m->sp++];
    e->op = (kind << 24) | x;
    e->a = a;
    e->b = b;
    return RE_OK;
}

// Writes a register, recording its old value.
static int set_reg(re_machine_t *m, unsigned r, uint32_t value) {
    int err = push(m, BT_RESTORE, r, m->regs[r], 0);
    m->regs[r] = value;
    return err;
}

// Counts a step against the budget kept in a local of run(), which the compiler holds in a
// register; true when the poll hook asks to stop.
static inline bool poll_due(re_machine_t *m, unsigned &budget) {
    if (--budget != 0) {
        return false;
    }
    budget = RE_POLL_INTERVAL;
    return m->env->poll != nullptr && m->env->poll(m->env->poll_ctx);
}

// ---- The machine ----

// Runs the program from position pos with an empty stack. 1 when it reaches MATCH (match_end set),
// 0 when every path failed (registers restored), or a negative error.
static int run(re_machine_t *m, uint32_t pos, re_mode_t mode) {
    const uint8_t *code = m->code;
    uint32_t pc = 0;
    int err = RE_OK;
    unsigned budget = m->budget;
// Every way out of run() leaves the budget for the next start position.
#define RUN_RETURN(v) \
    do { \
        m->budget = budget; \
        return (v); \
    } while (0)
    m->sp = 0;
    for (;;) {
        if (poll_due(m, budget)) {
            RUN_RETURN(RE_ERR_INTERRUPTED);
        }
        const uint8_t *p = code + pc;
        switch (p[0]) {
            case RE_OP_MATCH:
                if ((mode == RE_MODE_FULLMATCH && pos != m->end) || pos == m->no_empty_at) {
                    goto fail;
                }
                m->match_end = pos;
                RUN_RETURN(1);
            case RE_OP_CHAR:
            case RE_OP_CHAR_I:
            case RE_OP_ANY:
            case RE_OP_ANY_NL:
            case RE_OP_CLASS:
                pos = match_one(m, p, pos);
                if (pos == RE_NOPOS) {
                    goto fail;
                }
                pc += re_insn_size(p);
                continue;
            case RE_OP_SPLIT_NEXT:
                err = push(m, BT_BRANCH, pc + 3 + re_get_s16(p + 1), pos, 0);
                pc += 3;
                break;
            case RE_OP_SPLIT_JUMP:
                err = push(m, BT_BRANCH, pc + 3, pos, 0);
                pc += 3 + re_get_s16(p + 1);
                break;
            case RE_OP_JMP:
                pc += 3 + re_get_s16(p + 1);
                continue;
            case RE_OP_SAVE:
                err = set_reg(m, p[1], pos);
                pc += 2;
                break;
            case RE_OP_ASSERT:
                if (!check_assert(m, p[1], pos)) {
                    goto fail;
                }
                pc += 2;
                continue;
            case RE_OP_BACKREF: {
                uint32_t gs = m->regs[2 * p[1]], ge = m->regs[2 * p[1] + 1];
                if (gs == RE_NOPOS || ge == RE_NOPOS || ge - gs > m->end - pos) {
                    goto fail;
                }
                uint32_t n = ge - gs;
                if (p[2]) {
                    for (uint32_t k = 0; k < n; ++k) {
                        if (re_ascii_lower(m->s[gs + k]) != re_ascii_lower(m->s[pos + k])) {
                            goto fail;
                        }
                    }
                } else if (memcmp(m->s + gs, m->s + pos, n) != 0) {
                    goto fail;
                }
                pos += n;
                pc += 3;
                continue;
            }
            case RE_OP_REP_CHAR: {
                unsigned min = re_get_u16(p + 2), max = re_get_u16(p + 4);
                const uint8_t *atom = p + 6;
                uint32_t next_pc = pc + 6 + re_insn_size(atom);
                for (unsigned k = 0; k < min; ++k) {
                    pos = match_one(m, atom, pos);
                    if (pos == RE_NOPOS) {
                        goto fail;
                    }
                }
                if (p[1]) {
                    uint32_t floor = pos;
                    for (unsigned k = min; max == RE_REPEAT_INF || k < max; ++k) {
                        uint32_t next = match_one(m, atom, pos);
                        if (next == RE_NOPOS) {
                            break;
                        }
                        pos = next;
                        if (poll_due(m, budget)) {
                            RUN_RETURN(RE_ERR_INTERRUPTED);
                        }
                    }
                    if (pos > floor) {
                        err = push(m, BT_REP_GREEDY, next_pc, pos, floor);
                    }
                } else if (max > min) {
                    err = push(m, BT_REP_LAZY, pc, pos, max == RE_REPEAT_INF ? RE_REPEAT_INF : max - min);
                }
                pc = next_pc;
                break;
            }
            case RE_OP_REP_INIT: {
                unsigned r = m->loop_base + 2 * p[1];
                err = set_reg(m, r, 0);
                if (err == RE_OK) {
                    err = set_reg(m, r + 1, RE_NOPOS);
                }
                pc += 2;
                break;
            }
            case RE_OP_REP_LOOP: {
                unsigned r = m->loop_base + 2 * p[1];
                uint32_t count = m->regs[r];
                unsigned min = re_get_u16(p + 3), max = re_get_u16(p + 5);
                uint32_t exit_pc = pc + 9 + re_get_s16(p + 7);
                if (count < min) {
                    pc += 9;
                    continue;
                }
                if ((max != RE_REPEAT_INF && count >= max) || pos == m->regs[r + 1]) {
                    pc = exit_pc;
                    continue;
                }
                if (p[2]) {
                    err = push(m, BT_BRANCH, exit_pc, pos, 0);
                    pc += 9;
                } else {
                    err = push(m, BT_BRANCH, pc + 9, pos, 0);
                    pc = exit_pc;
                }
                break;
            }
            case RE_OP_REP_ENTER: {
                // Only iterations beyond the minimum record where they start: the empty-iteration
                // check compares against the start of the last optional iteration.
                unsigned r = m->loop_base + 2 * p[1];
                uint32_t count = m->regs[r];
                err = set_reg(m, r, count + 1);
                if (err == RE_OK && count >= re_get_u16(p - 9 + 3)) {
                    err = set_reg(m, r + 1, pos);
                }
                pc += 2;
                break;
            }
            default:
                RUN_RETURN(RE_ERR_TOO_COMPLEX); // not a program from re_compile
        }
        if (err != RE_OK) {
            RUN_RETURN(err);
        }
        continue;

    fail:
        for (;;) {
            if (m->sp == 0) {
                RUN_RETURN(0);
            }
            if (poll_due(m, budget)) {
                RUN_RETURN(RE_ERR_INTERRUPTED);
            }
            re_bt_t e = m->stack[--m->sp];
            uint32_t x = e.op & 0xFFFF;
            switch (e.op >> 24) {
                case BT_RESTORE:
                    m->regs[x] = e.a;
                    continue;
                case BT_BRANCH:
                    pc = x;
                    pos = e.a;
                    break;
                case BT_REP_GREEDY:
                    pos = prev_char(m, e.a, e.b);
                    if (pos > e.b) {
                        m->stack[m->sp++].a = pos; // the entry popped above, still in place
                    }
                    pc = x;
                    break;
                default: { // BT_REP_LAZY
                    const uint8_t *atom = code + x + 6;
                    uint32_t next = match_one(m, atom, e.a);
                    if (next == RE_NOPOS) {
                        continue;
                    }
                    uint32_t more = e.b == RE_REPEAT_INF ? e.b : e.b - 1;
                    if (more > 0) {
                        re_bt_t *again = &m->stack[m->sp++];
                        again->a = next;
                        again->b = more;
                    }
                    pc = x + 6 + re_insn_size(atom);
                    pos = next;
                    break;
                }
            }
            break;
        }
    }
}

#undef RUN_RETURN

int re_exec(const re_prog_t *prog, const uint8_t *subject, size_t end, size_t start, re_mode_t mode,
            const re_env_t *env, uint32_t *caps) {
    if (start > end || end >= RE_NOPOS) {
        return 0;
    }
    re_bt_t local_stack[RE_LOCAL_STACK];
    uint32_t local_regs[RE_LOCAL_REGS];
    re_machine_t m;
    m.code = prog->code;
    m.s = subject;
    m.end = (uint32_t)end;
    m.utf8 = (prog->flags & RE_FLAG_UTF8) != 0;
    m.loop_base = 2u * prog->n_groups;
    m.stack = local_stack;
    m.cap = env->max_backtrack < RE_LOCAL_STACK ? env->max_backtrack : RE_LOCAL_STACK;
    m.sp = 0;
    m.stack_on_heap = false;
    m.env = env;
    m.budget = RE_POLL_INTERVAL;
    m.match_end = RE_NOPOS;
    m.no_empty_at = (mode & RE_MODE_SKIP_EMPTY_AT_START) ? (uint32_t)start : RE_NOPOS;
    mode = re_mode_t(mode & ~RE_MODE_SKIP_EMPTY_AT_START);

    size_t n_regs = m.loop_base + 2u * prog->n_loops;
    m.regs = local_regs;
    if (n_regs > RE_LOCAL_REGS) {
        m.regs = (uint32_t *)env->alloc->resize(env->alloc->ctx, nullptr, n_regs * sizeof(uint32_t));
        if (m.regs == nullptr) {
            return RE_ERR_NOMEM;
        }
    }
    for (size_t k = 0; k < n_regs; ++k) {
        m.regs[k] = RE_NOPOS;
    }

    int result = 0;
    uint32_t pos = (uint32_t)start;
    for (;;) {
        if (mode == RE_MODE_SEARCH && prog->first_byte != 0) {
            if (pos >= end) {
                break;
            }
            const void *hit = memchr(subject + pos, prog->first_byte, end - pos);
            if (hit == nullptr) {
                break;
            }
            pos = (uint32_t)((const uint8_t *)hit - subject);
        }
        result = run(&m, pos, mode);
        if (result != 0) {
            if (result == 1) {
                caps[0] = pos;
                caps[1] = m.match_end;
                for (size_t k = 2; k < m.loop_base; ++k) {
                    caps[k] = m.regs[k];
                }
            }
            break;
        }
        if (mode != RE_MODE_SEARCH || prog->anchored || pos >= end) {
            break;
        }
        m.no_empty_at = RE_NOPOS;
        pos += char_len(&m, pos);
    }
    if (m.stack_on_heap) {
        env->alloc->resize(env->alloc->ctx, m.stack, 0);
    }
    if (m.regs != local_regs) {
        env->alloc->resize(env->alloc->ctx, m.regs, 0);
    }
    return result;
}
