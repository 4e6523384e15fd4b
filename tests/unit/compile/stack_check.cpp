// The stack-discipline checker: an abstract run of a compiled body over value-stack depths.
//
// The model follows the interpreter: an exception entering a handler resets the stack to the depth at
// its SETUP (for a with block, the slot of __exit__'s self) and pushes the exception; a return or an
// unwinding jump enters a finally-type handler with two words (value or destination, and a marker)
// above that depth. WITH_CLEANUP calls __exit__ with 3 arguments above self (reusing the state's slots)
// and removes __exit__ and self; END_FINALLY falls through only for None
// (the stack back at the block's depth), and not at all after an except handler's clauses.
#include "tests/unit/compile/stack_check.h"

#include <map>
#include <set>
#include <vector>

#include "py/bc.h"
#include "py/obj.h"

namespace compile_test {
namespace {

struct decoded {
    size_t offset;
    uint8_t op;
    uint32_t arg;  // uint operand, or 0
    uint8_t extra; // the byte after a closure maker's child or an unwind jump's offset
    size_t target; // absolute offset of a jump's destination
};

// The block kind of an async with's finally part.
const uint8_t ASYNC_WITH_FINALLY = 0xff;

struct block {
    uint8_t op;     // SETUP_EXCEPT, SETUP_FINALLY or SETUP_WITH
    int base;       // stack depth a handler entry resets to
    size_t handler; // offset of the handler
    int running;    // words of handler state once the handler runs: 1 (None, exception), 2 (marker)
};

struct state {
    size_t index; // into the decoded instructions
    int depth;
    std::vector<block> blocks;
};

bool check_one(const qk_raw_code_t *rc, std::string *problem) {
    qk_bc_prelude_t prelude;
    qk_bc_decode_prelude(rc->fun_data, &prelude);
    const uint8_t *end = rc->fun_data + rc->fun_data_len;

    std::vector<decoded> code;
    std::map<size_t, size_t> index_of;
    int locals = (int)(prelude.sig.n_pos_args + prelude.sig.n_kwonly_args);
    locals += (prelude.sig.scope_flags & QK_SCOPE_FLAG_VARARGS) ? 1 : 0;
    locals += (prelude.sig.scope_flags & QK_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0;
    for (uint32_t i = 0; i < prelude.n_cell; ++i) {
        locals = std::max(locals, prelude.cells[i] + 1);
    }
    for (const uint8_t *ip = prelude.opcodes; ip < end; ip += qk_bc_insn_size(ip)) {
        decoded d = {(size_t)(ip - prelude.opcodes), ip[0], 0, 0, 0};
        const uint8_t *p = ip + 1;
        switch (qk_bc_opcode_format(ip[0])) {
            case QK_BC_FMT_UINT:
            case QK_BC_FMT_CONST:
            case QK_BC_FMT_CHILD:
            case QK_BC_FMT_QSTR:
                d.arg = qk_decode_uint(&p);
                break;
            case QK_BC_FMT_CHILD_BYTE:
                d.arg = qk_decode_uint(&p);
                d.extra = *p;
                break;
            case QK_BC_FMT_JUMP:
            case QK_BC_FMT_JUMP_SIGNED:
            case QK_BC_FMT_JUMP_SIGNED_BYTE: {
                int offset = qk_bc_decode_jump(&p, qk_bc_opcode_format(ip[0]) != QK_BC_FMT_JUMP);
                d.target = (size_t)((p - prelude.opcodes) + offset);
                d.extra = *p;
                break;
            }
            default:
                break;
        }
        // Local slots in use.
        if (d.op >= QK_BC_LOAD_FAST_MULTI && d.op < QK_BC_LOAD_FAST_MULTI + 16) {
            locals = std::max(locals, d.op - QK_BC_LOAD_FAST_MULTI + 1);
        } else if (d.op >= QK_BC_STORE_FAST_MULTI && d.op < QK_BC_STORE_FAST_MULTI + 16) {
            locals = std::max(locals, d.op - QK_BC_STORE_FAST_MULTI + 1);
        } else if (d.op >= QK_BC_LOAD_FAST_N && d.op <= QK_BC_DELETE_DEREF) {
            locals = std::max(locals, (int)d.arg + 1);
        }
        index_of[d.offset] = code.size();
        code.push_back(d);
    }
    index_of[(size_t)(end - prelude.opcodes)] = code.size();

    int max_depth = 0;
    std::set<std::vector<int>> seen;
    std::vector<state> todo;
    todo.push_back({0, 0, {}});
    auto go = [&](size_t offset, int depth, const std::vector<block> &blocks) -> bool {
        auto it = index_of.find(offset);
        if (it == index_of.end() || it->second >= code.size()) {
            *problem = "jump to " + std::to_string(offset) + ", not an instruction";
            return false;
        }
        todo.push_back({it->second, depth, blocks});
        return true;
    };
    while (!todo.empty()) {
        state s = todo.back();
        todo.pop_back();
        std::vector<int> key = {(int)s.index, s.depth};
        // Reaching a finally-type handler by falling through means the None state.
        for (block &b : s.blocks) {
            if (b.running == 0 && b.handler == code[s.index].offset) {
                b.running = 1;
            }
        }
        for (const block &b : s.blocks) {
            key.push_back(b.op);
            key.push_back(b.base);
            key.push_back(b.running);
        }
        if (!seen.insert(key).second) {
            continue;
        }
        if (seen.size() > 20000) {
            *problem = "the stack depth grows without bound";
            return false;
        }
        const decoded &d = code[s.index];
        std::string where = " at offset " + std::to_string(d.offset);
        int depth = s.depth;
        int effect = qk_bc_stack_effect(d.op, d.arg, d.extra);
        std::vector<block> blocks = s.blocks;
        size_t next = s.index + 1 < code.size() ? code[s.index + 1].offset : SIZE_MAX;
        bool falls_through = true;
        switch (d.op) {
            case QK_BC_JUMP:
                falls_through = false;
                if (!go(d.target, depth, blocks)) {
                    return false;
                }
                break;
            case QK_BC_POP_JUMP_IF_TRUE:
            case QK_BC_POP_JUMP_IF_FALSE:
                depth -= 1;
                if (!go(d.target, depth, blocks)) {
                    return false;
                }
                break;
            case QK_BC_JUMP_IF_TRUE_OR_POP:
            case QK_BC_JUMP_IF_FALSE_OR_POP:
                if (!go(d.target, depth, blocks)) {
                    return false;
                }
                depth -= 1;
                break;
            case QK_BC_FOR_ITER:
                if (depth < 4) {
                    *problem = "FOR_ITER without its 4 iterator slots" + where;
                    return false;
                }
                if (!go(d.target, depth - 4, blocks)) {
                    return false;
                }
                depth += 1;
                break;
            case QK_BC_SETUP_EXCEPT:
            case QK_BC_SETUP_FINALLY:
            case QK_BC_SETUP_WITH: {
                int base = d.op == QK_BC_SETUP_WITH ? depth + 1 : depth;
                depth += effect;
                // A finally handler that starts by testing for an exception is an async with's: it
                // consumes the manager below its block's depth.
                size_t h = index_of.count(d.target) ? index_of[d.target] : code.size();
                bool async_with = d.op == QK_BC_SETUP_FINALLY && h + 3 < code.size() && code[h].op == QK_BC_DUP_TOP &&
                    code[h + 1].op == QK_BC_LOAD_GLOBAL &&
                    code[h + 2].op == (int)QK_BC_BINARY_OP_MULTI + (int)QK_BINARY_OP_EXCEPTION_MATCH &&
                    code[h + 3].op == QK_BC_POP_JUMP_IF_FALSE;
                blocks.push_back({async_with ? ASYNC_WITH_FINALLY : d.op, base, d.target, 0});
                // An exception (or, for finally, None) and, for finally-type blocks, a return or jump marker.
                std::vector<block> entered = blocks;
                entered.back().running = 1;
                if (!go(d.target, base + 1, entered)) {
                    return false;
                }
                entered.back().running = 2;
                if (d.op != QK_BC_SETUP_EXCEPT) {
                    // The async with's exception test sends a marker straight to its false branch.
                    if (!go(async_with ? code[h + 3].target : d.target, base + 2, entered)) {
                        return false;
                    }
                }
                max_depth = std::max(max_depth, base + 2);
                break;
            }
            case QK_BC_WITH_CLEANUP:
                if (blocks.empty() || blocks.back().op != QK_BC_SETUP_WITH) {
                    *problem = "WITH_CLEANUP outside its with block" + where;
                    return false;
                }
                // The call of __exit__ needs it, self and 3 arguments in a row.
                max_depth = std::max(max_depth, blocks.back().base + 3);
                depth -= 2;
                break;
            case QK_BC_END_FINALLY: {
                if (blocks.empty()) {
                    *problem = "END_FINALLY without a handler block" + where;
                    return false;
                }
                block b = blocks.back();
                blocks.pop_back();
                int floor = b.op == QK_BC_SETUP_WITH ? b.base - 2 : b.op == ASYNC_WITH_FINALLY ? b.base - 1 : b.base;
                depth -= 1;
                falls_through = b.op != QK_BC_SETUP_EXCEPT && depth == floor;
                break;
            }
            case QK_BC_POP_EXCEPT_JUMP:
                if (blocks.empty()) {
                    *problem = "POP_EXCEPT_JUMP without a handler block" + where;
                    return false;
                }
                blocks.pop_back();
                falls_through = false;
                if (!go(d.target, depth, blocks)) {
                    return false;
                }
                break;
            case QK_BC_UNWIND_JUMP: {
                size_t n = d.extra & 0x7f;
                if (n > blocks.size()) {
                    *problem = "UNWIND_JUMP through more blocks than are set up" + where;
                    return false;
                }
                for (size_t i = 0; i < n; ++i) {
                    const block &b = blocks.back();
                    if (b.op == QK_BC_SETUP_WITH && b.running == 0) {
                        depth -= 2; // its cleanup moves the jump's words down over __exit__ and self
                    } else if (b.op == ASYNC_WITH_FINALLY && b.running == 0) {
                        depth -= 1; // its finally part consumes the manager under the jump's words
                    } else if (b.op != QK_BC_SETUP_EXCEPT) {
                        depth -= b.running; // a running finally handler's state is cancelled
                    }
                    blocks.pop_back();
                }
                if (d.extra & 0x80) {
                    depth -= 4;
                }
                falls_through = false;
                if (!go(d.target, depth, blocks)) {
                    return false;
                }
                break;
            }
            case QK_BC_RETURN_VALUE:
            case QK_BC_RAISE_LAST:
            case QK_BC_RAISE_OBJ:
            case QK_BC_RAISE_FROM:
                depth += effect;
                falls_through = false;
                break;
            default:
                depth += effect;
                break;
        }
        if (depth < 0) {
            *problem = "stack underflow" + where;
            return false;
        }
        max_depth = std::max(max_depth, depth);
        if (falls_through) {
            if (next == SIZE_MAX) {
                *problem = "execution runs off the end" + where;
                return false;
            }
            if (!go(next, depth, blocks)) {
                return false;
            }
        }
    }
    if (max_depth + locals > (int)prelude.sig.n_state) {
        *problem = "stack of " + std::to_string(max_depth) + " and " + std::to_string(locals) +
            " locals exceed n_state " + std::to_string(prelude.sig.n_state);
        return false;
    }
    return true;
}

} // namespace

bool stack_discipline_holds(const qk_raw_code_t *rc, std::string *problem) {
    std::vector<const qk_raw_code_t *> todo{rc};
    while (!todo.empty()) {
        const qk_raw_code_t *r = todo.back();
        todo.pop_back();
        if (!check_one(r, problem)) {
            return false;
        }
        for (size_t i = 0; i < r->n_children; ++i) {
            todo.push_back(r->children[i]);
        }
    }
    return true;
}

} // namespace compile_test
