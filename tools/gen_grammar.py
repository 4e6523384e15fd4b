#!/usr/bin/env python3
"""Generates the parser's rule tables from the grammar description.

usage: gen_grammar.py GRAMMAR.txt OUTDIR

Writes two headers into OUTDIR:
  grammar_rules.h   the rule ids (RULE_<name>), their count, and X-macro lists of the rules
  grammar_tables.h  rule_act_table, rule_arg_combined_table, rule_arg_offset_table and rule names

The grammar file has one rule per line, `name: kind [flags] = arguments` (see its header). Token
arguments are written as the token kind without its QK_TOKEN_ prefix and emitted as the enumerator, so
the C++ compiler resolves them against the lexer's token list; a misspelt token does not compile.
"""
import os
import re
import sys

KINDS = {'or': 0x10, 'and': 0x20, 'list': 0x30, 'one_or_more': 0x30, 'list_with_end': 0x30, 'special': 0}
LIST_VARIANT = {'list': 1, 'one_or_more': 2, 'list_with_end': 3}
FLAGS = {'ident': 0x40, 'blank': 0x80}
NAME_RE = re.compile(r'[a-z_][a-z0-9_]*$')
TOKEN_RE = re.compile(r'[A-Z_][A-Z0-9_]*$')

# Argument offsets are stored in one byte; rules from this id on add 256 to theirs.
MAX_ARGS_PER_RULE = 15


class GrammarError(Exception):
    pass


class Rule:
    def __init__(self, name, kind, flags, args, line):
        self.name, self.kind, self.flags, self.args, self.line = name, kind, flags, args, line


def read_lines(path):
    """Yields (line number, text) for each rule, joining continuation lines and dropping comments."""
    pending = None
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            text = raw.split('#', 1)[0].rstrip()
            if not text:
                continue
            if text[0].isspace():
                if pending is None:
                    raise GrammarError(f'{path}:{number}: continuation line without a rule')
                pending = (pending[0], pending[1] + ' ' + text.strip())
                continue
            if pending is not None:
                yield pending
            pending = (number, text)
    if pending is not None:
        yield pending


def parse_rule(path, number, text):
    where = f'{path}:{number}'
    head, sep, rest = text.partition(':')
    name = head.strip()
    if not sep or not NAME_RE.match(name):
        raise GrammarError(f'{where}: expected "name: kind = arguments"')
    kind_part, eq, arg_part = rest.partition('=')
    words = kind_part.split()
    if not words or words[0] not in KINDS:
        raise GrammarError(f'{where}: rule {name}: unknown kind {words[:1]}')
    kind, flags = words[0], words[1:]
    for flag in flags:
        if flag not in FLAGS:
            raise GrammarError(f'{where}: rule {name}: unknown flag {flag}')
        if kind != 'and':
            raise GrammarError(f'{where}: rule {name}: flag {flag} is for and rules only')
    args = []
    for word in arg_part.split():
        if word.startswith('[') and word.endswith(']') and NAME_RE.match(word[1:-1]):
            args.append(('opt', word[1:-1]))
        elif NAME_RE.match(word):
            args.append(('rule', word))
        elif TOKEN_RE.match(word):
            args.append(('tok', word))
        else:
            raise GrammarError(f'{where}: rule {name}: bad argument {word}')
    if kind == 'special':
        if eq or args:
            raise GrammarError(f'{where}: rule {name}: a special rule has no arguments')
    elif not args:
        raise GrammarError(f'{where}: rule {name}: no arguments')
    if kind == 'one_or_more' and len(args) != 1:
        raise GrammarError(f'{where}: rule {name}: one_or_more takes one argument')
    if kind in ('list', 'list_with_end') and len(args) != 2:
        raise GrammarError(f'{where}: rule {name}: {kind} takes an item and a separator')
    if kind in LIST_VARIANT or kind == 'or':
        if any(a[0] == 'opt' for a in args):
            raise GrammarError(f'{where}: rule {name}: optional arguments are for and rules only')
    if len(args) > MAX_ARGS_PER_RULE:
        raise GrammarError(f'{where}: rule {name}: more than {MAX_ARGS_PER_RULE} arguments')
    return Rule(name, kind, set(flags), args, number)


def load(path):
    rules = [parse_rule(path, n, t) for n, t in read_lines(path)]
    ids = {}
    for i, r in enumerate(rules):
        if r.name in ids:
            raise GrammarError(f'{path}:{r.line}: rule {r.name} defined twice')
        ids[r.name] = i
    for r in rules:
        for kind, value in r.args:
            if kind != 'tok' and value not in ids:
                raise GrammarError(f'{path}:{r.line}: rule {r.name}: undefined rule {value}')
    specials = [r for r in rules if r.kind == 'special']
    if [r.name for r in specials] != ['const_object']:
        raise GrammarError(f'{path}: expected exactly one special rule, const_object')
    if len(rules) > 256:
        raise GrammarError(f'{path}: {len(rules)} rules; rule ids must fit in 8 bits')
    return rules, ids


def layout(rules):
    """Computes each rule's first argument offset and the id from which offsets are stored minus 256."""
    offsets, total = [], 0
    for r in rules:
        offsets.append(total)
        total += len(r.args)
    first_above = len(rules)
    for i, off in enumerate(offsets):
        if off >= 256:
            first_above = i
            break
    for i, off in enumerate(offsets):
        low = off - (256 if i >= first_above else 0)
        if not 0 <= low < 256:
            raise GrammarError(f'argument offset {off} of rule {rules[i].name} does not fit the offset table')
    return offsets, first_above, total


def act_byte(r):
    act = KINDS[r.kind]
    if r.kind in LIST_VARIANT:
        act |= LIST_VARIANT[r.kind]
    elif r.kind != 'special':
        act |= len(r.args)
    for flag in r.flags:
        act |= FLAGS[flag]
    return act


def act_text(r):
    if r.kind == 'special':
        return '0'
    parts = [{'or': 'RULE_ACT_OR', 'and': 'RULE_ACT_AND'}.get(r.kind, 'RULE_ACT_LIST')]
    if r.kind in LIST_VARIANT:
        parts.append({'list': 'RULE_LIST_PLAIN', 'one_or_more': 'RULE_LIST_ONE_OR_MORE',
                      'list_with_end': 'RULE_LIST_WITH_END'}[r.kind])
    else:
        parts.append(str(len(r.args)))
    if 'ident' in r.flags:
        parts.append('RULE_ACT_ALLOW_IDENT')
    if 'blank' in r.flags:
        parts.append('RULE_ACT_ADD_BLANK')
    return ' | '.join(parts)


def arg_text(arg):
    kind, value = arg
    if kind == 'tok':
        return f'RULE_ARG_TOK | QK_TOKEN_{value}'
    return f'{"RULE_ARG_OPT_RULE" if kind == "opt" else "RULE_ARG_RULE"} | RULE_{value}'


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path + '.tmp', 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(path + '.tmp', path)


def gen_rules_header(rules, first_above):
    const_id = next(i for i, r in enumerate(rules) if r.kind == 'special')
    out = ['// Rule ids of the grammar. Generated by tools/gen_grammar.py from py/grammar.txt: do not edit.',
           '#pragma once', '',
           'enum qk_parse_rule_id_t {']
    out += [f'    RULE_{r.name} = {i},' for i, r in enumerate(rules)]
    out += ['};', '',
            f'#define QK_PARSE_NUM_RULES {len(rules)}',
            '// Rules with this id and above store their argument offset minus 256.',
            f'#define QK_PARSE_FIRST_RULE_WITH_OFFSET_ABOVE_255 {first_above}', '',
            '// The rules that the compiler compiles with a function of their own, in id order (all rules',
            '// before const_object): X(name) for each.',
            '#define QK_GRAMMAR_RULES_COMPILED(X) \\']
    out += [f'    X({r.name}) \\' for r in rules[:const_id]]
    out += ['', '// Every rule, in id order: X(name) for each.', '#define QK_GRAMMAR_RULES_ALL(X) \\']
    out += [f'    X({r.name}) \\' for r in rules]
    out.append('')
    return '\n'.join(out) + '\n'


def gen_tables_header(rules, offsets, first_above):
    out = ['// Rule tables of the grammar. Generated by tools/gen_grammar.py from py/grammar.txt: do not edit.',
           '// Include only from the parser and its tools: the tables are defined here.',
           '#pragma once', '',
           '#include "py/parse.h"', '',
           'static constexpr uint8_t rule_act_table[QK_PARSE_NUM_RULES] = {']
    out += [f'    {act_text(r)},  // {i} {r.name}' for i, r in enumerate(rules)]
    out += ['};', '',
            'static constexpr uint16_t rule_arg_combined_table[] = {']
    for i, r in enumerate(rules):
        if r.args:
            out.append(f'    // {r.name}')
            out += [f'    {arg_text(a)},' for a in r.args]
    out += ['};', '',
            'static constexpr uint8_t rule_arg_offset_table[QK_PARSE_NUM_RULES] = {']
    for i, r in enumerate(rules):
        stored = offsets[i] - (256 if i >= first_above else 0)
        out.append(f'    {stored},  // {i} {r.name}')
    out += ['};', '',
            'static constexpr const char *rule_name_table[QK_PARSE_NUM_RULES] = {']
    out += [f'    "{r.name}",' for r in rules]
    out += ['};', '']
    # Cross-check the symbolic act bytes against the values computed here.
    for i, r in enumerate(rules):
        out.append(f'static_assert(rule_act_table[{i}] == {act_byte(r)}, "act byte of {r.name}");')
    out.append('')
    return '\n'.join(out) + '\n'


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        rules, _ = load(argv[1])
        offsets, first_above, _ = layout(rules)
    except GrammarError as e:
        sys.stderr.write(f'gen_grammar: {e}\n')
        return 1
    os.makedirs(argv[2], exist_ok=True)
    write_if_changed(os.path.join(argv[2], 'grammar_rules.h'), gen_rules_header(rules, first_above))
    write_if_changed(os.path.join(argv[2], 'grammar_tables.h'), gen_tables_header(rules, offsets, first_above))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
