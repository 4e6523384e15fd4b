// The disassembler: a readable listing of a compiled body, derived from the opcode table.
#include "py/showbc.h"

#include "py/bc.h"
#include "py/obj.h"

// Indexed by an opcode's distance from QK_BC_BINARY_OP_MULTI, so the order must follow the opcode
// numbering.
static const char *const binary_op_names[QK_BC_BINARY_OP_MULTI_NUM] = {
    "less",
    "more",
    "equal",
    "less_equal",
    "more_equal",
    "not_equal",
    "in",
    "is",
    "exception_match",
    "inplace_or",
    "inplace_xor",
    "inplace_and",
    "inplace_lshift",
    "inplace_rshift",
    "inplace_add",
    "inplace_subtract",
    "inplace_multiply",
    "inplace_mat_multiply",
    "inplace_floor_divide",
    "inplace_true_divide",
    "inplace_modulo",
    "inplace_power",
    "or",
    "xor",
    "and",
    "lshift",
    "rshift",
    "add",
    "subtract",
    "multiply",
    "mat_multiply",
    "floor_divide",
    "true_divide",
    "modulo",
    "power",
};

// Indexed in the same way from QK_BC_UNARY_OP_MULTI.
static const char *const unary_op_names[QK_BC_UNARY_OP_MULTI_NUM] = {"positive", "negative", "invert", "not"};

// Indexed by the low two bits of a STORE_COMP operand; the fourth entry covers the value 3.
static const char *const store_comp_kinds[4] = {"list", "dict", "set", "?"};

static qstr table_qstr(const qk_module_constants_t *constants, uint32_t idx) {
    return constants->qstr_table[idx];
}

// The name of a bytecode raw code, from its prelude.
static qstr raw_code_name(const qk_raw_code_t *rc, const qk_module_constants_t *constants) {
    // A null child, or one of another code kind, yields QK_QSTRnull, which the callers still print
    // with %q.
    if (rc == nullptr || rc->kind != QK_CODE_BYTECODE) {
        return QK_QSTRnull;
    }
    qk_bc_prelude_t prelude;
    qk_bc_decode_prelude(rc->fun_data, &prelude);
    return table_qstr(constants, prelude.name_idx);
}

// Each byte takes two hex digits, with spaces between bytes, and the output is then padded to
// `width` columns using the counts qk_printf returns. Four bytes take 11 columns, so width 12 adds
// one space. Longer runs overflow the width without padding, and width 0 never pads.
static void print_hex_bytes(const qk_print_t *print, const uint8_t *p, size_t n, int width) {
    int printed = 0;
    for (size_t i = 0; i < n; ++i) {
        printed += qk_printf(print, i == 0 ? "%02x" : " %02x", p[i]);
    }
    for (; printed < width; ++printed) {
        qk_print_str(print, " ");
    }
}

const uint8_t *qk_bytecode_print_insn(const qk_print_t *print, const uint8_t *ip, const uint8_t *opcodes,
                                      const qk_raw_code_t *rc, const qk_module_constants_t *constants) {
    // qk_bc_insn_size gives the whole instruction's size, and the function always returns past it.
    // This keeps the walk in step even for INVALID opcodes or operands that are not decoded below.
    size_t size = qk_bc_insn_size(ip);
    uint8_t op = ip[0];
    // The offset counts from the first instruction, not from the start of fun_data.
    qk_printf(print, "  %3u: ", (unsigned)(ip - opcodes));
    print_hex_bytes(print, ip, size, 12);
    qk_print_str(print, "  ");
    const qk_bc_opcode_info_t *info = qk_bc_opcode_info(op);
    if (info == nullptr) {
        qk_print_str(print, "INVALID\n");
        return ip + size;
    }
    qk_print_str(print, info->name);
    const uint8_t *p = ip + 1;
    switch (info->format) {
        case QK_BC_FMT_NONE:
            // A range of opcodes shares one table entry, and arg is the position within the range.
            // Outside the small-int range it prints as a name for unary and binary ops and as a
            // number otherwise.
            if (info->first != info->last) {
                unsigned arg = op - info->first;
                if (op >= QK_BC_LOAD_CONST_SMALL_INT_MULTI && op <= 0xaf) {
                    qk_printf(print, " %d", (int)op - 0x80);
                } else if (info->first == QK_BC_UNARY_OP_MULTI) {
                    qk_printf(print, " %s", unary_op_names[arg]);
                } else if (info->first == QK_BC_BINARY_OP_MULTI) {
                    qk_printf(print, " %s", binary_op_names[arg]);
                } else {
                    qk_printf(print, " %u", arg);
                }
            }
            break;
        case QK_BC_FMT_QSTR: {
            qstr q = table_qstr(constants, qk_decode_uint(&p));
            // String constants are quoted so they read apart from names.
            qk_printf(print, op == QK_BC_LOAD_CONST_STRING ? " '%q'" : " %q", q);
            break;
        }
        case QK_BC_FMT_SINT:
            qk_printf(print, " %d", (int)qk_decode_sint(&p));
            break;
        case QK_BC_FMT_CONST:
            qk_print_str(print, " ");
            qk_obj_print_helper(print, constants->obj_table[qk_decode_uint(&p)], PRINT_REPR);
            break;
        case QK_BC_FMT_UINT: {
            uint32_t arg = qk_decode_uint(&p);
            if (op >= QK_BC_CALL_FUNCTION && op <= QK_BC_CALL_METHOD_VAR_KW) {
                // The operand packs the positional count in its low byte and the keyword count in
                // the next byte, so 0x0102 prints "2 1".
                qk_printf(print, " %u %u", (unsigned)(arg & 0xff), (unsigned)((arg >> 8) & 0xff));
            } else if (op == QK_BC_UNPACK_EX) {
                qk_printf(print, " %u %u", (unsigned)(arg & 0xff), (unsigned)((arg >> 8) & 0xff));
            } else if (op == QK_BC_STORE_COMP) {
                // The low two bits choose the kind and the rest is the number printed first, so 9
                // prints "2 dict".
                qk_printf(print, " %u %s", (unsigned)(arg >> 2), store_comp_kinds[arg & 3]);
            } else {
                qk_printf(print, " %u", (unsigned)arg);
            }
            break;
        }
        case QK_BC_FMT_CHILD:
        case QK_BC_FMT_CHILD_BYTE: {
            uint32_t idx = qk_decode_uint(&p);
            // An index past the children, or no raw code at all, prints with a null name.
            const qk_raw_code_t *child = rc != nullptr && idx < rc->n_children ? rc->children[idx] : nullptr;
            qk_printf(print, " #%u %q", (unsigned)idx, raw_code_name(child, constants));
            if (info->format == QK_BC_FMT_CHILD_BYTE) {
                // After decoding the index, p points at the extra byte.
                qk_printf(print, " %u", (unsigned)*p);
            }
            break;
        }
        case QK_BC_FMT_JUMP_SIGNED:
        case QK_BC_FMT_JUMP:
        case QK_BC_FMT_JUMP_SIGNED_BYTE: {
            // Every jump format except QK_BC_FMT_JUMP is decoded as signed.
            int offset = qk_bc_decode_jump(&p, info->format != QK_BC_FMT_JUMP);
            // The target is relative to the byte after the jump operand. An operand ending at
            // offset 10 with offset -4 prints "-> 6".
            qk_printf(print, " -> %d", (int)(p - opcodes) + offset);
            if (info->format == QK_BC_FMT_JUMP_SIGNED_BYTE) {
                // The low seven bits print as a count, and a set top bit adds "iter".
                qk_printf(print, " %u%s", (unsigned)(*p & 0x7f), (*p & 0x80) ? " iter" : "");
            }
            break;
        }
        case QK_BC_FMT_INVALID:
            break;
    }
    qk_print_str(print, "\n");
    return ip + size;
}

void qk_bytecode_print(const qk_print_t *print, const qk_raw_code_t *rc, const qk_module_constants_t *constants) {
    // Other code kinds print only their kind, and their children are not visited.
    if (rc->kind != QK_CODE_BYTECODE) {
        qk_printf(print, "<raw code of kind %u>\n", (unsigned)rc->kind);
        return;
    }
    qk_bc_prelude_t prelude;
    qk_bc_decode_prelude(rc->fun_data, &prelude);
    const qk_bc_signature_t *sig = &prelude.sig;
    qk_printf(print, "%q: %u bytes, %u children, generator %u, async %u\n", table_qstr(constants, prelude.name_idx),
              (unsigned)rc->fun_data_len, (unsigned)rc->n_children, (unsigned)rc->is_generator, (unsigned)rc->is_async);
    qk_print_str(print, " prelude ");
    // Every byte before the first instruction is dumped raw, without padding.
    print_hex_bytes(print, rc->fun_data, (size_t)(prelude.opcodes - rc->fun_data), 0);
    qk_printf(print,
              "\n n_state %u, n_exc_stack %u, flags 0x%02x, pos %u, kwonly %u, defpos %u, n_info %u, n_cell %u\n",
              (unsigned)sig->n_state, (unsigned)sig->n_exc_stack, (unsigned)sig->scope_flags, (unsigned)sig->n_pos_args,
              (unsigned)sig->n_kwonly_args, (unsigned)sig->n_def_pos_args, (unsigned)prelude.n_info,
              (unsigned)prelude.n_cell);

    qk_print_str(print, " args:");
    const uint8_t *p = prelude.arg_names;
    // Only positional and keyword-only names are decoded, one encoded uint each.
    for (uint32_t i = 0; i < sig->n_pos_args + sig->n_kwonly_args; ++i) {
        qk_printf(print, " %q", table_qstr(constants, qk_decode_uint(&p)));
    }
    qk_print_str(print, "\n lines:");
    uint32_t offset = 0, line = 1;
    for (p = prelude.line_info; p < prelude.line_info_top;) {
        uint32_t b, l;
        qk_bc_decode_line_entry(&p, &b, &l);
        offset += b;
        line += l;
        qk_printf(print, " %u:%u", (unsigned)offset, (unsigned)line);
    }
    qk_print_str(print, "\n cells:");
    for (uint32_t i = 0; i < prelude.n_cell; ++i) {
        qk_printf(print, " %u", (unsigned)prelude.cells[i]);
    }
    qk_print_str(print, "\n");

    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    // Each step advances by the instruction's own size until the end of fun_data.
    for (const uint8_t *ip = prelude.opcodes; ip < end;) {
        ip = qk_bytecode_print_insn(print, ip, prelude.opcodes, rc, constants);
    }
    // Children print after the parent's whole listing, recursively, all using the same module
    // constants.
    for (uint32_t i = 0; i < rc->n_children; ++i) {
        qk_print_str(print, "\n");
        qk_bytecode_print(print, rc->children[i], constants);
    }
}
