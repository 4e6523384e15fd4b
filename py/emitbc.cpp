// The bytecode emitter: instruction encoding, stack accounting, line table, labels and jump sizing.
#include "py/emitbc.h"

#include <cassert>
#include <cstring>

#include "py/malloc.h"
#include "py/qkstate.h"
#include "py/runtime.h"

// Room for the longest piece written at once (a signature, or an opcode with a uint and a byte).
#define QK_EMIT_DUMMY_DATA_SIZE (16)
// Repeated emit passes after which every jump is written long, so that sizes stop depending on offsets.
#define QK_EMIT_MAX_FREE_ROUNDS (8)
// Marks a label whose offset is not yet known. The stack-size pass resets every label to it. A
// jump to such a label keeps offset 0 and is sized long, since is_short stays false.
#define QK_EMIT_LABEL_UNKNOWN ((size_t)-1)

// State for one scope, carried across its passes. start_pass resets the per-pass counters.
// label_offsets, code_info_size, bytecode_size, n_info, n_cell, code_base, force_long and
// emit_rounds persist from one pass into the next, and later passes size themselves from them.
struct _emit_t {
    uint8_t dummy_data[QK_EMIT_DUMMY_DATA_SIZE]; // discarded writes: counting passes and unreachable code
    // The current pass, also copied into emit_common->pass so shared code can see it.
    pass_kind_t pass;
    // Set after an unconditional jump, return or raise, and cleared by the next label_assign.
    // While it is set, instruction bytes go to dummy_data without advancing bytecode_offset, so
    // unreachable code takes no space. Stack accounting still runs.
    bool suppress;
    // Running stack depth within this pass; its maximum is folded into scope->stack_size by
    // emit_bc_pre.
    int stack_size;
    qk_emit_common_t *emit_common;
    scope_t *scope;
    // Bytecode offset and source line of the last line-table entry. They start at 0 and 1 in every
    // pass, so deltas are measured from there.
    size_t last_source_line_offset;
    size_t last_source_line;
    // Capacity of label_offsets; label numbers must be below it outside the scope pass.
    size_t max_num_labels;
    size_t *label_offsets;
    // Running write position in the code info. Outside the emit pass it only counts bytes, and
    // end_pass uses the count as the next size.
    size_t code_info_offset;
    size_t code_info_size; // sizes of the previous pass, which the allocation holds
    // Offset within the bytecode section, which starts code_info_size bytes into code_base.
    size_t bytecode_offset;
    size_t bytecode_size;
    // Allocated at the end of the code-size pass and grown by repeated emit passes. It is handed
    // to the raw code at the end of a converged emit pass.
    uint8_t *code_base;
    // Set when a long jump's offset does not fit in the emit pass. It is raised only once the pass
    // has converged.
    bool overflow;
    // n_info is the number of bytes from the simple name through the line table; n_cell is the
    // number of cell-slot bytes. Both are measured by end_pass and encoded in the size header by
    // the following pass.
    size_t n_info;
    size_t n_cell;
    // How the repeated emit pass converges.
    size_t code_alloc; // bytes at code_base
    size_t info_start; // offset of the info section in the code info
    bool labels_moved; // a label got a different offset in this pass
    bool force_long;   // every jump in the long form
    // Counts emit passes that had to be repeated since the code-size pass, up to the point where
    // force_long is switched on.
    unsigned emit_rounds;
};

// --- Shared tables -------------------------------------------------------------------------------

void qk_emit_common_init(qk_emit_common_t *emit_common, qstr source_file) {
    // Zeroing clears the counters and pointers before the map and the constant list are set up.
    memset(emit_common, 0, sizeof(*emit_common));
    qk_map_init(&emit_common->qstr_map, 0);
    emit_common->const_obj_list = qk_obj_new_list(0, nullptr);
    // The source file is always entry 0 of the qstr table.
    qk_emit_common_use_qstr(emit_common, source_file);
}

size_t qk_emit_common_use_qstr(qk_emit_common_t *emit_common, qstr qst) {
    // Adding a missing qstr grows qstr_map.used, so the new entry takes used-1 as its index. For
    // example, the first qstr in an empty map gets 0. A repeated qstr finds its stored index
    // again, so each qstr appears once in the table.
    qk_map_elem_t *elem = qk_map_lookup(&emit_common->qstr_map, QK_OBJ_NEW_QSTR(qst), QK_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value == QK_OBJ_NULL) {
        elem->value = QK_OBJ_NEW_SMALL_INT(emit_common->qstr_map.used - 1);
    }
    return (size_t)QK_OBJ_SMALL_INT_VALUE(elem->value);
}

// Nested constant tuples are compared this deep; deeper ones just get their own table entry.
#define QK_EMIT_CONST_EQUAL_MAX_DEPTH (16)

// Decides whether two constants may share one table entry. Identical words match, different types
// never match, and floats match only by identity. Tuples are compared item by item, and every
// other type falls back to qk_obj_equal.
static bool const_obj_equal(qk_obj_t a, qk_obj_t b, unsigned depth) {
    if (a == b) {
        return true;
    }
    const qk_obj_type_t *type = qk_obj_get_type(a);
    if (type != qk_obj_get_type(b)) {
        return false;
    }
    if (type == &qk_type_float) {
        // Distinct words are distinct values here: this keeps 0.0 and -0.0 apart.
        return false;
    }
    if (type == &qk_type_tuple) {
        // Past the depth limit the tuples count as different, which only costs a duplicate table
        // entry.
        if (depth >= QK_EMIT_CONST_EQUAL_MAX_DEPTH) {
            return false;
        }
        size_t len_a, len_b;
        qk_obj_t *items_a, *items_b;
        qk_obj_get_array(a, &len_a, &items_a);
        qk_obj_get_array(b, &len_b, &items_b);
        if (len_a != len_b) {
            return false;
        }
        for (size_t i = 0; i < len_a; ++i) {
            if (!const_obj_equal(items_a[i], items_b[i], depth + 1)) {
                return false;
            }
        }
        return true;
    }
    return qk_obj_equal(a, b);
}

bool qk_emit_common_const_obj_equal(qk_obj_t a, qk_obj_t b) {
    return const_obj_equal(a, b, 0);
}

// A linear search over the list: an equal constant reuses its index, and a new one is appended at
// index len. The cost is O(n) per use.
size_t qk_emit_common_use_const_obj(qk_emit_common_t *emit_common, qk_obj_t obj) {
    size_t len;
    qk_obj_t *items;
    qk_obj_list_get(emit_common->const_obj_list, &len, &items);
    for (size_t i = 0; i < len; ++i) {
        if (qk_emit_common_const_obj_equal(items[i], obj)) {
            return i;
        }
    }
    qk_obj_list_append(emit_common->const_obj_list, obj);
    return len;
}

void qk_emit_common_id_op(emit_t *emit, scope_t *scope, qstr qst, int op) {
    // A name the scope does not know is treated as an implicit global, so it gets the NAME
    // opcodes.
    id_info_t *id = scope_find(scope, qst);
    int kind = id == nullptr ? (int)ID_INFO_KIND_GLOBAL_IMPLICIT : (int)id->kind;
    switch (kind) {
        case ID_INFO_KIND_LOCAL:
        case ID_INFO_KIND_CELL:
        case ID_INFO_KIND_FREE: {
            // Plain locals use the FAST opcodes; cells and free variables go through DEREF.
            int local_kind = kind == ID_INFO_KIND_LOCAL ? QK_EMIT_IDOP_LOCAL_FAST : QK_EMIT_IDOP_LOCAL_DEREF;
            if (op == QK_EMIT_ID_LOAD) {
                qk_emit_bc_load_local(emit, qst, id->local_num, local_kind);
            } else if (op == QK_EMIT_ID_STORE) {
                qk_emit_bc_store_local(emit, qst, id->local_num, local_kind);
            } else {
                qk_emit_bc_delete_local(emit, qst, id->local_num, local_kind);
            }
            break;
        }
        default: {
            // Only explicit globals get the GLOBAL opcodes; every other kind that reaches here
            // uses NAME.
            int global_kind =
                kind == ID_INFO_KIND_GLOBAL_EXPLICIT ? QK_EMIT_IDOP_GLOBAL_GLOBAL : QK_EMIT_IDOP_GLOBAL_NAME;
            if (op == QK_EMIT_ID_LOAD) {
                qk_emit_bc_load_global(emit, qst, global_kind);
            } else if (op == QK_EMIT_ID_STORE) {
                qk_emit_bc_store_global(emit, qst, global_kind);
            } else {
                qk_emit_bc_delete_global(emit, qst, global_kind);
            }
            break;
        }
    }
}

// --- Emitter life cycle --------------------------------------------------------------------------

emit_t *qk_emit_bc_new(qk_emit_common_t *emit_common) {
    // Zeroed memory leaves label_offsets null and max_num_labels at 0 until set_max_num_labels is
    // called.
    emit_t *emit = m_new0(emit_t, 1);
    emit->emit_common = emit_common;
    return emit;
}

void qk_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    // The entries stay uninitialised until the stack-size pass fills every one with
    // QK_EMIT_LABEL_UNKNOWN. That pass reads max_num_labels, so this call has to come first.
    emit->label_offsets = max_num_labels == 0 ? nullptr : m_new(size_t, max_num_labels);
}

// Frees the label table and the struct itself.
void qk_emit_bc_free(emit_t *emit) {
    if (emit->label_offsets != nullptr) {
        m_del(size_t, emit->label_offsets, emit->max_num_labels);
    }
    m_del_obj(emit_t, emit);
}

// Raised for any count that cannot be encoded: a cell slot or closure count above 255, an except
// depth above 0x7f, or a jump out of range.
[[noreturn]] static void emit_raise_overflow(void) {
    qk_raise_RuntimeError(QK_ERROR_TEXT("bytecode overflow"));
}

// --- Writing ---------------------------------------------------------------------------------------

// Where the next n bytes of the code info go: the body in the emit pass, else the scratch area.
static uint8_t *emit_get_cur_to_write_code_info(emit_t *emit, size_t n) {
    // Bytes land in code_base only in the emit pass and only inside the size the allocation was
    // made for. Otherwise they go to dummy_data, but the offset still advances, so end_pass sees
    // that the code grew and runs the pass again.
    assert(n <= sizeof(emit->dummy_data));
    uint8_t *c = emit->dummy_data;
    if (emit->pass == QK_PASS_EMIT && emit->code_info_offset + n <= emit->code_info_size) {
        c = emit->code_base + emit->code_info_offset;
    }
    emit->code_info_offset += n;
    return c;
}

static void emit_write_code_info_byte(emit_t *emit, uint8_t b) {
    *emit_get_cur_to_write_code_info(emit, 1) = b;
}

static void emit_write_code_info_uint(emit_t *emit, size_t v) {
    // qk_encode_uint is called first with nullptr to get the encoded length, then again to write
    // into the reserved bytes.
    uint8_t *c = emit_get_cur_to_write_code_info(emit, qk_encode_uint(nullptr, (uint32_t)v));
    qk_encode_uint(c, (uint32_t)v);
}

static void emit_write_code_info_qstr(emit_t *emit, qstr qst) {
    emit_write_code_info_uint(emit, qk_emit_common_use_qstr(emit->emit_common, qst));
}

// Where the next n bytes of instructions go. Suppressed bytes do not count.
static uint8_t *emit_get_cur_to_write_bytecode(emit_t *emit, size_t n) {
    assert(n <= sizeof(emit->dummy_data));
    // Suppressed code returns scratch space without advancing the offset, so it takes no room in
    // the bytecode.
    if (emit->suppress) {
        return emit->dummy_data;
    }
    uint8_t *c = emit->dummy_data;
    if (emit->pass == QK_PASS_EMIT && emit->bytecode_offset + n <= emit->bytecode_size) {
        c = emit->code_base + emit->code_info_size + emit->bytecode_offset;
    }
    emit->bytecode_offset += n;
    return c;
}

// Accounts the stack effect of an instruction about to be written.
static void emit_bc_pre(emit_t *emit, int stack_size_delta) {
    // The scope pass keeps no stack count. Every other pass raises scope->stack_size to the
    // deepest point seen, and that value is never lowered.
    if (emit->pass == QK_PASS_SCOPE) {
        return;
    }
    emit->stack_size += stack_size_delta;
    // The depth may go negative only after an error has already been recorded.
    assert(emit->stack_size >= 0 || emit->emit_common->has_error);
    if (emit->stack_size > (int)emit->scope->stack_size) {
        emit->scope->stack_size = (uint16_t)emit->stack_size;
    }
}

static void emit_write_bytecode_byte(emit_t *emit, uint8_t op) {
    // The stack effect here depends only on the opcode; opcodes whose effect depends on an operand
    // use the other writers.
    emit_bc_pre(emit, qk_bc_stack_effect(op, 0, 0));
    *emit_get_cur_to_write_bytecode(emit, 1) = op;
}

// An opcode with a uint operand (qstr, const, child or count).
static void emit_write_bytecode_byte_uint(emit_t *emit, uint8_t op, size_t arg) {
    emit_bc_pre(emit, qk_bc_stack_effect(op, (unsigned)arg, 0));
    size_t n = qk_encode_uint(nullptr, (uint32_t)arg);
    uint8_t *c = emit_get_cur_to_write_bytecode(emit, 1 + n);
    c[0] = op;
    qk_encode_uint(c + 1, (uint32_t)arg);
}

static void emit_write_bytecode_byte_qstr(emit_t *emit, uint8_t op, qstr qst) {
    emit_write_bytecode_byte_uint(emit, op, qk_emit_common_use_qstr(emit->emit_common, qst));
}

// A jump to `label`, with an extra byte after the offset when extra_byte >= 0. Skipped while suppressed.
static void emit_write_bytecode_byte_label(emit_t *emit, uint8_t op, size_t label, int extra_byte) {
    // The stack effect is counted even when the jump is suppressed. A suppressed jump writes
    // nothing else.
    emit_bc_pre(emit, qk_bc_stack_effect(op, 0, 0));
    if (emit->suppress) {
        return;
    }
    assert(emit->pass == QK_PASS_SCOPE || label < emit->max_num_labels);
    // Opcodes below the limit take a signed offset so they can jump backwards; the rest only jump
    // forward.
    bool is_signed = op < QK_BC_JUMP_SIGNED_LIMIT;
    bool is_short = false;
    int offset = 0;
    // From the code-size pass on, offsets come from the previous pass's labels. For example, with
    // a label at 40 and a jump at 10, the offset is 40-12=28. If that fits short, the jump is 2
    // bytes and ends at 12. Otherwise the offset is 27 and the jump ends at 13, and 13+27 is again
    // 40.
    if (emit->pass >= QK_PASS_CODE_SIZE && emit->label_offsets[label] != QK_EMIT_LABEL_UNKNOWN) {
        // Relative to the end of a short jump; a long one has one more offset byte.
        offset = (int)emit->label_offsets[label] - (int)(emit->bytecode_offset + 2);
        if (!emit->force_long && qk_bc_jump_fits_short(offset, is_signed)) {
            is_short = true;
        } else {
            offset -= 1;
        }
    }
    // One opcode byte, one or two offset bytes, and the optional extra byte.
    size_t n = 1 + (is_short ? 1 : 2) + (extra_byte >= 0 ? 1 : 0);
    uint8_t *c = emit_get_cur_to_write_bytecode(emit, n);
    c[0] = op;
    qk_bc_encode_jump(c + 1, offset, is_signed, is_short);
    if (extra_byte >= 0) {
        c[n - 1] = (uint8_t)extra_byte;
    }
    // Only the emit pass flags overflow, since earlier passes size jumps from offsets that may
    // still move.
    if (emit->pass == QK_PASS_EMIT && !is_short && !qk_bc_jump_fits_long(offset, is_signed)) {
        emit->overflow = true;
    }
}

// --- Passes ------------------------------------------------------------------------------------------

// Parameter names in slot order; a slot without a named parameter (a free variable passed in front)
// is named `*`. In the scope pass slots are not numbered yet: the names go in declaration order.
static void emit_write_param_names(emit_t *emit, scope_t *scope) {
    // In the scope pass, names are written in id_info order for every entry whose flags are
    // exactly ID_FLAG_IS_PARAM.
    if (emit->pass == QK_PASS_SCOPE) {
        for (size_t i = 0; i < scope->id_info_len; ++i) {
            if (scope->id_info[i].flags == ID_FLAG_IS_PARAM) {
                emit_write_code_info_qstr(emit, scope->id_info[i].qst);
            }
        }
        return;
    }
    // For each slot, the id_info list is scanned for the parameter in that slot, O(slots × ids).
    // For example, with two slots and only parameter a in slot 1, the names are written as `*`,
    // then a.
    size_t n_args = (size_t)scope->num_pos_args + scope->num_kwonly_args;
    for (size_t slot = 0; slot < n_args; ++slot) {
        qstr qst = QK_QSTR__star_;
        for (size_t i = 0; i < scope->id_info_len; ++i) {
            id_info_t *id = &scope->id_info[i];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == slot) {
                qst = id->qst;
                break;
            }
        }
        emit_write_code_info_qstr(emit, qst);
    }
}

// Each pass re-emits the whole scope from the start.
void qk_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    emit->pass = pass;
    emit->scope = scope;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->code_info_offset = 0;
    emit->bytecode_offset = 0;
    emit->overflow = false;
    emit->labels_moved = false;
    emit->emit_common->pass = pass;
    emit->emit_common->ct_cur_child = 0;
    // Labels are reset only here, so the code-size and emit passes see the offsets the pass before
    // them found.
    if (pass == QK_PASS_STACK_SIZE) {
        for (size_t i = 0; i < emit->max_num_labels; ++i) {
            emit->label_offsets[i] = QK_EMIT_LABEL_UNKNOWN;
        }
    }
    // force_long and emit_rounds are reset only here, so they carry over across repeated emit
    // passes.
    if (pass == QK_PASS_CODE_SIZE) {
        emit->force_long = false;
        emit->emit_rounds = 0;
    }

    qk_bc_signature_t sig;
    // The frame size is locals plus the deepest stack, at least 1. For example, 0 locals and stack
    // 0 give 1.
    sig.n_state = (uint32_t)scope->num_locals + scope->stack_size;
    if (sig.n_state == 0) {
        sig.n_state = 1;
    }
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags & QK_SCOPE_FLAG_PRELUDE_MASK;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    uint8_t *c = emit_get_cur_to_write_code_info(emit, qk_bc_encode_signature(nullptr, &sig));
    qk_bc_encode_signature(c, &sig);

    // The size header appears from the code-size pass on and uses n_info and n_cell from the
    // previous pass. A change in them changes the code info size, which end_pass then detects.
    if (pass >= QK_PASS_CODE_SIZE) {
        c = emit_get_cur_to_write_code_info(emit,
                                            qk_bc_encode_size(nullptr, (uint32_t)emit->n_info, (uint32_t)emit->n_cell));
        qk_bc_encode_size(c, (uint32_t)emit->n_info, (uint32_t)emit->n_cell);
    }

    // n_info counts from here, so it covers the simple name, the parameter names and the line
    // table, but not the signature, the size header or the cell bytes.
    emit->info_start = emit->code_info_offset;
    emit_write_code_info_qstr(emit, scope->simple_name);
    emit_write_param_names(emit, scope);
}

bool qk_emit_bc_end_pass(emit_t *emit) {
    // Every pass must end at stack depth 0 unless an error has already been recorded.
    assert(emit->stack_size == 0 || emit->emit_common->has_error);
    emit->n_info = emit->code_info_offset - emit->info_start;

    // The cell list: every local slot that holds a cell, so that the call set-up wraps its value.
    emit->n_cell = 0;
    for (size_t i = 0; i < emit->scope->id_info_len; ++i) {
        id_info_t *id = &emit->scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            // Each cell slot is written as a single byte, so a slot above 255 cannot be encoded.
            if (id->local_num > 255) {
                emit_raise_overflow();
            }
            emit_write_code_info_byte(emit, (uint8_t)id->local_num);
            emit->n_cell += 1;
        }
    }

    // The code-size pass allocates exactly code info plus bytecode. The first emit pass writes
    // into this allocation.
    if (emit->pass == QK_PASS_CODE_SIZE) {
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        emit->code_alloc = emit->code_info_size + emit->bytecode_size;
        emit->code_base = (uint8_t *)m_malloc_without_collect(emit->code_alloc);
    } else if (emit->pass == QK_PASS_EMIT) {
        // Returning false tells the caller to run the emit pass again with the new sizes and label
        // offsets. Bytes that did not fit went to dummy_data, so nothing was written out of
        // bounds.
        if (emit->code_info_offset != emit->code_info_size || emit->bytecode_offset != emit->bytecode_size ||
            emit->labels_moved) {
            // Jumps sized from stale offsets: write again with what this pass found.
            emit->code_info_size = emit->code_info_offset;
            emit->bytecode_size = emit->bytecode_offset;
            size_t needed = emit->code_info_size + emit->bytecode_size;
            // The allocation only grows, so code_alloc may end up larger than the final code.
            if (needed > emit->code_alloc) {
                emit->code_base = (uint8_t *)m_realloc(emit->code_base, needed);
                emit->code_alloc = needed;
            }
            // After QK_EMIT_MAX_FREE_ROUNDS repeats, every jump is written long. Jump sizes then
            // no longer depend on offsets, and the passes settle.
            if (++emit->emit_rounds >= QK_EMIT_MAX_FREE_ROUNDS) {
                emit->force_long = true;
            }
            return false;
        }
        // Overflow is checked only after convergence, because a round sized from stale offsets may
        // produce offsets that later change.
        if (emit->overflow) {
            emit_raise_overflow();
        }
        // The raw code receives the exact used length, not code_alloc, together with the children
        // recorded in this pass.
        qk_emit_glue_assign_bytecode(emit->scope->raw_code, emit->code_base, emit->code_info_size + emit->bytecode_size,
                                     emit->emit_common->children, emit->emit_common->ct_cur_child,
                                     emit->scope->scope_flags);
        // Ownership has passed to the raw code, so the emitter drops its pointer.
        emit->code_base = nullptr;
    }
    return true;
}

// Accounts for stack changes that no single opcode's effect describes, such as stack slots that
// exception handling or loops hold.
void qk_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    emit_bc_pre(emit, delta);
}

int qk_emit_bc_get_stack_size(emit_t *emit) {
    return emit->stack_size;
}

void qk_emit_bc_set_source_line(emit_t *emit, size_t source_line) {
    // At optimisation level 3 or higher, no line table is written.
    if (QK_STATE_VM(qk_optimise_value) >= 3) {
        return;
    }
    // Only forward moves in the source line are recorded; an equal or earlier line is ignored.
    if (source_line <= emit->last_source_line) {
        return;
    }
    // Bytecode bytes and source lines since the last entry. qk_bc_encode_line_entry takes a share
    // of each per entry, so large deltas become several entries until both reach zero.
    uint32_t bytes = (uint32_t)(emit->bytecode_offset - emit->last_source_line_offset);
    uint32_t lines = (uint32_t)(source_line - emit->last_source_line);
    while (bytes != 0 || lines != 0) {
        uint8_t entry[QK_BC_LINE_ENTRY_MAX_BYTES];
        size_t n = qk_bc_encode_line_entry(entry, &bytes, &lines);
        memcpy(emit_get_cur_to_write_code_info(emit, n), entry, n);
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = source_line;
}

void qk_emit_bc_label_assign(emit_t *emit, size_t label) {
    // A label can be reached by a jump, so code after it is live again.
    emit->suppress = false;
    if (emit->pass == QK_PASS_SCOPE) {
        return;
    }
    assert(label < emit->max_num_labels);
    // The stack-size pass records every offset outright. Later passes flag any label that moved,
    // which forces another emit pass; end_pass checks this flag only in the emit pass.
    if (emit->pass == QK_PASS_STACK_SIZE) {
        emit->label_offsets[label] = emit->bytecode_offset;
    } else if (emit->label_offsets[label] != emit->bytecode_offset) {
        emit->label_offsets[label] = emit->bytecode_offset;
        emit->labels_moved = true;
    }
}

// --- Instructions ------------------------------------------------------------------------------------

void qk_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    if (kind == QK_EMIT_IMPORT_NAME) {
        emit_write_bytecode_byte_qstr(emit, QK_BC_IMPORT_NAME, qst);
    } else if (kind == QK_EMIT_IMPORT_FROM) {
        emit_write_bytecode_byte_qstr(emit, QK_BC_IMPORT_FROM, qst);
    } else {
        emit_write_bytecode_byte(emit, QK_BC_IMPORT_STAR);
    }
}

void qk_emit_bc_load_const_tok(emit_t *emit, qk_token_kind_t tok) {
    switch (tok) {
        case QK_TOKEN_KW_FALSE:
            emit_write_bytecode_byte(emit, QK_BC_LOAD_CONST_FALSE);
            break;
        case QK_TOKEN_KW_NONE:
            emit_write_bytecode_byte(emit, QK_BC_LOAD_CONST_NONE);
            break;
        case QK_TOKEN_KW_TRUE:
            emit_write_bytecode_byte(emit, QK_BC_LOAD_CONST_TRUE);
            break;
        default:
            assert(tok == QK_TOKEN_ELLIPSIS);
            // Ellipsis has no opcode of its own, so it goes through the constant table.
            qk_emit_bc_load_const_obj(emit, qk_const_ellipsis);
            break;
    }
}

void qk_emit_bc_load_const_small_int(emit_t *emit, qk_int_t arg) {
    assert(qk_small_int_fits(arg));
    // Small values are folded into the opcode byte itself, shifted by the excess, so they take one
    // byte.
    if (arg >= QK_BC_LOAD_CONST_SMALL_INT_MULTI_MIN && arg <= QK_BC_LOAD_CONST_SMALL_INT_MULTI_MAX) {
        emit_write_bytecode_byte(
            emit, (uint8_t)(QK_BC_LOAD_CONST_SMALL_INT_MULTI + QK_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + arg));
        return;
    }
    // This path writes its own bytes, so it accounts for the stack effect directly.
    emit_bc_pre(emit, qk_bc_stack_effect(QK_BC_LOAD_CONST_SMALL_INT, 0, 0));
    // Larger values use the opcode followed by a signed variable-length encoding.
    size_t n = qk_encode_sint(nullptr, arg);
    uint8_t *c = emit_get_cur_to_write_bytecode(emit, 1 + n);
    c[0] = QK_BC_LOAD_CONST_SMALL_INT;
    qk_encode_sint(c + 1, arg);
}

void qk_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    emit_write_bytecode_byte_qstr(emit, QK_BC_LOAD_CONST_STRING, qst);
}

void qk_emit_bc_load_const_obj(emit_t *emit, qk_obj_t obj) {
    emit_write_bytecode_byte_uint(emit, QK_BC_LOAD_CONST_OBJ, qk_emit_common_use_const_obj(emit->emit_common, obj));
}

void qk_emit_bc_load_null(emit_t *emit) {
    emit_write_bytecode_byte(emit, QK_BC_LOAD_NULL);
}

void qk_emit_bc_load_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    if (kind == QK_EMIT_IDOP_LOCAL_FAST) {
        // The first QK_BC_LOAD_FAST_MULTI_NUM locals have one-byte opcodes; higher slots take an
        // opcode followed by a uint.
        if (local_num < QK_BC_LOAD_FAST_MULTI_NUM) {
            emit_write_bytecode_byte(emit, (uint8_t)(QK_BC_LOAD_FAST_MULTI + local_num));
        } else {
            emit_write_bytecode_byte_uint(emit, QK_BC_LOAD_FAST_N, local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, QK_BC_LOAD_DEREF, local_num);
    }
}

void qk_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, kind == QK_EMIT_IDOP_GLOBAL_NAME ? QK_BC_LOAD_NAME : QK_BC_LOAD_GLOBAL, qst);
}

void qk_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    emit_write_bytecode_byte_qstr(emit, is_super ? QK_BC_LOAD_SUPER_METHOD : QK_BC_LOAD_METHOD, qst);
}

void qk_emit_bc_load_build_class(emit_t *emit) {
    emit_write_bytecode_byte(emit, QK_BC_LOAD_BUILD_CLASS);
}

void qk_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == QK_EMIT_SUBSCR_LOAD) {
        emit_write_bytecode_byte(emit, QK_BC_LOAD_SUBSCR);
    } else {
        // A delete is written as a store of null. LOAD_NULL pushes it, and ROT_THREE moves it
        // beneath the two operands already on the stack.
        if (kind == QK_EMIT_SUBSCR_DELETE) {
            emit_write_bytecode_byte(emit, QK_BC_LOAD_NULL);
            emit_write_bytecode_byte(emit, QK_BC_ROT_THREE);
        }
        emit_write_bytecode_byte(emit, QK_BC_STORE_SUBSCR);
    }
}

void qk_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == QK_EMIT_ATTR_LOAD) {
        emit_write_bytecode_byte_qstr(emit, QK_BC_LOAD_ATTR, qst);
    } else {
        // The same trick for attributes: ROT_TWO places the null beneath the object.
        if (kind == QK_EMIT_ATTR_DELETE) {
            emit_write_bytecode_byte(emit, QK_BC_LOAD_NULL);
            emit_write_bytecode_byte(emit, QK_BC_ROT_TWO);
        }
        emit_write_bytecode_byte_qstr(emit, QK_BC_STORE_ATTR, qst);
    }
}

void qk_emit_bc_store_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    if (kind == QK_EMIT_IDOP_LOCAL_FAST) {
        // As with loads, low slots get a one-byte opcode.
        if (local_num < QK_BC_STORE_FAST_MULTI_NUM) {
            emit_write_bytecode_byte(emit, (uint8_t)(QK_BC_STORE_FAST_MULTI + local_num));
        } else {
            emit_write_bytecode_byte_uint(emit, QK_BC_STORE_FAST_N, local_num);
        }
    } else {
        emit_write_bytecode_byte_uint(emit, QK_BC_STORE_DEREF, local_num);
    }
}

void qk_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, kind == QK_EMIT_IDOP_GLOBAL_NAME ? QK_BC_STORE_NAME : QK_BC_STORE_GLOBAL, qst);
}

void qk_emit_bc_delete_local(emit_t *emit, qstr qst, size_t local_num, int kind) {
    emit_write_bytecode_byte_uint(emit, kind == QK_EMIT_IDOP_LOCAL_FAST ? QK_BC_DELETE_FAST : QK_BC_DELETE_DEREF,
                                  local_num);
}

void qk_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    emit_write_bytecode_byte_qstr(emit, kind == QK_EMIT_IDOP_GLOBAL_NAME ? QK_BC_DELETE_NAME : QK_BC_DELETE_GLOBAL,
                                  qst);
}

void qk_emit_bc_dup_top(emit_t *emit) {
    emit_write_bytecode_byte(emit, QK_BC_DUP_TOP);
}

void qk_emit_bc_dup_top_two(emit_t *emit) {
    emit_write_bytecode_byte(emit, QK_BC_DUP_TOP_TWO);
}

void qk_emit_bc_pop_top(emit_t *emit) {
    emit_write_bytecode_byte(emit, QK_BC_POP_TOP);
}

void qk_emit_bc_rot_two(emit_t *emit) {
    emit_write_bytecode_byte(emit, QK_BC_ROT_TWO);
}

void qk_emit_bc_rot_three(emit_t *emit) {
    emit_write_bytecode_byte(emit, QK_BC_ROT_THREE);
}

void qk_emit_bc_jump(emit_t *emit, size_t label) {
    emit_write_bytecode_byte_label(emit, QK_BC_JUMP, label, -1);
    // Code right after an unconditional jump is unreachable until the next label.
    emit->suppress = true;
}

void qk_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    emit_write_bytecode_byte_label(emit, cond ? QK_BC_POP_JUMP_IF_TRUE : QK_BC_POP_JUMP_IF_FALSE, label, -1);
}

void qk_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    emit_write_bytecode_byte_label(emit, cond ? QK_BC_JUMP_IF_TRUE_OR_POP : QK_BC_JUMP_IF_FALSE_OR_POP, label, -1);
}

void qk_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    // The break-from-for flag travels in the label number and is stripped before the label is
    // used.
    bool pop_iter = (label & QK_EMIT_BREAK_FROM_FOR) != 0;
    label &= ~(size_t)QK_EMIT_BREAK_FROM_FOR;
    // With no handler to unwind, a plain jump is enough.
    if (except_depth == 0) {
        if (pop_iter) {
            // Drop the for loop's 4 iterator slots; the code that follows (unreachable until the next
            // label) is still inside the loop, so its depth is given back.
            for (int i = 0; i < 4; ++i) {
                qk_emit_bc_pop_top(emit);
            }
            qk_emit_bc_jump(emit, label);
            qk_emit_bc_adjust_stack_size(emit, 4);
        } else {
            qk_emit_bc_jump(emit, label);
        }
        return;
    }
    // The depth must fit in 7 bits, because the top bit of the extra byte carries pop_iter. For
    // example, depth 2 from a for loop gives 0x82.
    if (except_depth > 0x7f) {
        emit_raise_overflow();
    }
    emit_write_bytecode_byte_label(emit, QK_BC_UNWIND_JUMP, label, (int)(except_depth | (pop_iter ? 0x80 : 0)));
    emit->suppress = true;
}

void qk_emit_bc_setup_block(emit_t *emit, size_t label, int kind) {
    // Any kind other than with or except sets up a finally block.
    uint8_t op = kind == QK_EMIT_SETUP_BLOCK_WITH ? QK_BC_SETUP_WITH
        : kind == QK_EMIT_SETUP_BLOCK_EXCEPT      ? QK_BC_SETUP_EXCEPT
                                                  : QK_BC_SETUP_FINALLY;
    emit_write_bytecode_byte_label(emit, op, label, -1);
}

void qk_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    // The normal exit pushes None, then the label marks where the exception path joins.
    qk_emit_bc_load_const_tok(emit, QK_TOKEN_KW_NONE);
    qk_emit_bc_label_assign(emit, label);
    emit_write_bytecode_byte(emit, QK_BC_WITH_CLEANUP);
    // __exit__ and self are consumed, the call's temporaries released: one value (None or the
    // exception) stays for END_FINALLY.
    qk_emit_bc_adjust_stack_size(emit, -4);
}

void qk_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_aexit_no_exc, size_t label_finally_block,
                                         size_t label_ret_unwind_jump) {
    // The no-exception path arrives with None under the result.
    qk_emit_bc_load_const_tok(emit, QK_TOKEN_KW_NONE);
    qk_emit_bc_rot_two(emit);
    qk_emit_bc_jump(emit, label_aexit_no_exc);
    // The finally path: an exception, or a return/unwind marker.
    qk_emit_bc_label_assign(emit, label_finally_block);
    qk_emit_bc_dup_top(emit);
    // An exception matches BaseException; a return or unwind marker does not, and it jumps to
    // label_ret_unwind_jump with the match result popped.
    qk_emit_bc_load_global(emit, QK_QSTR_BaseException, QK_EMIT_IDOP_GLOBAL_GLOBAL);
    qk_emit_bc_binary_op(emit, QK_BINARY_OP_EXCEPTION_MATCH);
    qk_emit_bc_pop_jump_if(emit, false, label_ret_unwind_jump);
}

void qk_emit_bc_end_finally(emit_t *emit) {
    emit_write_bytecode_byte(emit, QK_BC_END_FINALLY);
}

void qk_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    emit_write_bytecode_byte(emit, use_stack ? QK_BC_GET_ITER_STACK : QK_BC_GET_ITER);
}

void qk_emit_bc_for_iter(emit_t *emit, size_t label) {
    // The loop's end is accounted by for_iter_end, which gives back the 4 iterator slots.
    emit_write_bytecode_byte_label(emit, QK_BC_FOR_ITER, label, -1);
}

void qk_emit_bc_for_iter_end(emit_t *emit) {
    qk_emit_bc_adjust_stack_size(emit, -4);
}

void qk_emit_bc_pop_except_jump(emit_t *emit, size_t label, bool within_exc_handler) {
    (void)within_exc_handler;
    emit_write_bytecode_byte_label(emit, QK_BC_POP_EXCEPT_JUMP, label, -1);
    // Like a plain jump, this leaves code unreachable until the next label.
    emit->suppress = true;
}

void qk_emit_bc_unary_op(emit_t *emit, qk_unary_op_t op) {
    assert(op < QK_BC_UNARY_OP_MULTI_NUM);
    // The operator is folded into the opcode byte.
    emit_write_bytecode_byte(emit, (uint8_t)((int)QK_BC_UNARY_OP_MULTI + (int)op));
}

void qk_emit_bc_binary_op(emit_t *emit, qk_binary_op_t op) {
    bool invert = false;
    // `not in` and `is not` have no opcodes of their own. For example, `a not in b` becomes the in
    // operator followed by unary not, two bytes.
    if (op == QK_BINARY_OP_NOT_IN) {
        invert = true;
        op = QK_BINARY_OP_IN;
    } else if (op == QK_BINARY_OP_IS_NOT) {
        invert = true;
        op = QK_BINARY_OP_IS;
    }
    assert(op < QK_BC_BINARY_OP_MULTI_NUM);
    emit_write_bytecode_byte(emit, (uint8_t)((int)QK_BC_BINARY_OP_MULTI + (int)op));
    if (invert) {
        qk_emit_bc_unary_op(emit, QK_UNARY_OP_NOT);
    }
}

void qk_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    // kind indexes this table: tuple, list, map, set, slice.
    static const uint8_t ops[] = {QK_BC_BUILD_TUPLE, QK_BC_BUILD_LIST, QK_BC_BUILD_MAP, QK_BC_BUILD_SET,
                                  QK_BC_BUILD_SLICE};
    emit_write_bytecode_byte_uint(emit, ops[kind], n_args);
}

void qk_emit_bc_store_map(emit_t *emit) {
    emit_write_bytecode_byte(emit, QK_BC_STORE_MAP);
}

void qk_emit_bc_store_comp(emit_t *emit, int kind, size_t collection_stack_index) {
    // kind takes the low 2 bits and the index sits above them. For example, index 3 with kind 1
    // gives 13.
    emit_write_bytecode_byte_uint(emit, QK_BC_STORE_COMP, (collection_stack_index << 2) | (size_t)kind);
}

void qk_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    emit_write_bytecode_byte_uint(emit, QK_BC_UNPACK_SEQUENCE, n_args);
}

void qk_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    // n_left sits in the low byte and n_right above it. For example, 2 and 1 give 0x102.
    emit_write_bytecode_byte_uint(emit, QK_BC_UNPACK_EX, n_left | (n_right << 8));
}

// The child index of `scope` in the current scope's children, recorded in the emit pass.
static size_t emit_use_child(emit_t *emit, scope_t *scope) {
    // The child counter is reset at each pass start and advanced in every pass, so the same
    // function gets the same index each time. The table is filled only in the emit pass, when it
    // exists.
    qk_emit_common_t *ec = emit->emit_common;
    size_t idx = ec->ct_cur_child++;
    if (emit->pass == QK_PASS_EMIT && ec->children != nullptr) {
        ec->children[idx] = scope->raw_code;
    }
    return idx;
}

void qk_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    size_t idx = emit_use_child(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        emit_write_bytecode_byte_uint(emit, QK_BC_MAKE_FUNCTION, idx);
    } else {
        // Functions with defaults get their own opcode; the child index is encoded the same way.
        emit_write_bytecode_byte_uint(emit, QK_BC_MAKE_FUNCTION_DEFARGS, idx);
    }
}

void qk_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    // The closed-over count is written as a single byte after the child index.
    if (n_closed_over > 255) {
        emit_raise_overflow();
    }
    size_t idx = emit_use_child(emit, scope);
    uint8_t op = n_pos_defaults == 0 && n_kw_defaults == 0 ? QK_BC_MAKE_CLOSURE : QK_BC_MAKE_CLOSURE_DEFARGS;
    // The stack effect depends on how many values are closed over, so it is passed explicitly.
    emit_bc_pre(emit, qk_bc_stack_effect(op, (unsigned)idx, (unsigned)n_closed_over));
    size_t n = qk_encode_uint(nullptr, (uint32_t)idx);
    uint8_t *c = emit_get_cur_to_write_bytecode(emit, 2 + n);
    c[0] = op;
    qk_encode_uint(c + 1, (uint32_t)idx);
    c[1 + n] = (uint8_t)n_closed_over;
}

static void emit_bc_call_function_method_helper(emit_t *emit, uint8_t op_plain, uint8_t op_var_kw, size_t n_positional,
                                                size_t n_keyword, qk_uint_t star_flags) {
    // n_positional sits in the low byte and n_keyword above it. For example, 2 and 1 give 0x102.
    size_t arg = n_positional | (n_keyword << 8);
    if (star_flags & QK_EMIT_STAR_FLAG_VAR_KW) {
        // With star arguments, the star bitmap is pushed as a small int before the call opcode.
        qk_emit_bc_load_const_small_int(emit, (qk_int_t)(star_flags & QK_EMIT_STAR_BITMAP_MASK));
        emit_write_bytecode_byte_uint(emit, op_var_kw, arg);
    } else {
        emit_write_bytecode_byte_uint(emit, op_plain, arg);
    }
}

void qk_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, qk_uint_t star_flags) {
    emit_bc_call_function_method_helper(emit, QK_BC_CALL_FUNCTION, QK_BC_CALL_FUNCTION_VAR_KW, n_positional, n_keyword,
                                        star_flags);
}

void qk_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, qk_uint_t star_flags) {
    emit_bc_call_function_method_helper(emit, QK_BC_CALL_METHOD, QK_BC_CALL_METHOD_VAR_KW, n_positional, n_keyword,
                                        star_flags);
}

void qk_emit_bc_return_value(emit_t *emit) {
    emit_write_bytecode_byte(emit, QK_BC_RETURN_VALUE);
    // Code after a return is unreachable until the next label.
    emit->suppress = true;
}

void qk_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    assert(n_args <= 2);
    // n_args selects the opcode: 0 re-raises the last exception, 1 raises an object, 2 raises with
    // a cause.
    static const uint8_t ops[] = {QK_BC_RAISE_LAST, QK_BC_RAISE_OBJ, QK_BC_RAISE_FROM};
    emit_write_bytecode_byte(emit, ops[n_args]);
    emit->suppress = true;
}

void qk_emit_bc_yield(emit_t *emit, int kind) {
    emit_write_bytecode_byte(emit, kind == QK_EMIT_YIELD_VALUE ? QK_BC_YIELD_VALUE : QK_BC_YIELD_FROM);
    // Any yield makes the scope a generator, whichever pass emits it.
    emit->scope->scope_flags |= QK_SCOPE_FLAG_GENERATOR;
}

void qk_emit_bc_start_except_handler(emit_t *emit) {
    // The exception arrives on the stack; the rest is room for the handler's own unwinding.
    qk_emit_bc_adjust_stack_size(emit, 4);
}

void qk_emit_bc_end_except_handler(emit_t *emit) {
    // Takes back 3 of the 4 slots added by start_except_handler.
    qk_emit_bc_adjust_stack_size(emit, -3);
}
