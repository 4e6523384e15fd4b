// The disassembler: prints a raw code's prelude and instructions, then those of its children (a developer tool).
//
// Listing of one raw code:
//   <name>: <size> bytes, <n> children, generator <0|1>, async <0|1>
//    prelude <hex of every byte before the first instruction>
//    n_state N, n_exc_stack E, flags 0xFF, pos A, kwonly K, defpos D, n_info I, n_cell C
//    args: <parameter names in slot order>
//    lines: <offset:line at the start of each line-table entry's range>
//    cells: <slot numbers>
//    <offset> <instruction bytes>  <NAME> <decoded operands>
// Operands: names for qstr indices, the object's repr for constants, the child's name, the target offset
// of a jump ("-> 0012"), counts as numbers (calls as "n_pos n_kw").
#pragma once

#include "py/emitglue.h"
#include "py/print.h"

// Prints rc and, depth first, every child. The constants give the names and objects of the module.
void qk_bytecode_print(const qk_print_t *print, const qk_raw_code_t *rc, const qk_module_constants_t *constants);

// Prints the instruction at ip of a body whose instructions start at `opcodes`; returns the next one.
const uint8_t *qk_bytecode_print_insn(const qk_print_t *print, const uint8_t *ip, const uint8_t *opcodes,
                                      const qk_raw_code_t *rc, const qk_module_constants_t *constants);
