#!/usr/bin/env python3
"""Tests of tools/gen_grammar.py: the grammar description's checks and the generated tables.

usage: test_gen_grammar.py REPOSITORY_ROOT
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(sys.argv[1] if len(sys.argv) > 1 else '.', 'tools'))
import gen_grammar  # noqa: E402

ROOT = sys.argv[1] if len(sys.argv) > 1 else '.'


def load_text(text):
    with tempfile.NamedTemporaryFile('w', suffix='.txt', delete=False) as f:
        f.write(text)
        path = f.name
    try:
        return gen_grammar.load(path)
    finally:
        os.unlink(path)


VALID_TAIL = 'const_object: special\n'


class GrammarChecks(unittest.TestCase):
    def test_rejected_descriptions(self):
        cases = [
            ('unknown kind', 'a: maybe = NAME\n'),
            ('unknown flag', 'a: and shiny = NAME\n'),
            ('flag on or rule', 'a: or ident = NAME\n'),
            ('undefined rule', 'a: and = b\n'),
            ('optional in or rule', 'a: or = [a] NAME\n'),
            ('list arity', 'a: list = NAME\n'),
            ('one_or_more arity', 'a: one_or_more = NAME COMMA\n'),
            ('no arguments', 'a: and =\n'),
            ('special with arguments', 'a: and = NAME\nconst_object: special = NAME\n'),
            ('duplicate rule', 'a: and = NAME\na: and = NAME\n'),
            ('bad argument', 'a: and = Name\n'),
            ('continuation first', '  a: and = NAME\n'),
            ('too many arguments', 'a: and = ' + 'NAME ' * 16 + '\n'),
            ('missing const_object', 'a: and = NAME\n'),
        ]
        for what, text in cases:
            with self.subTest(what):
                tail = '' if 'const_object' in text or what == 'missing const_object' else VALID_TAIL
                with self.assertRaises(gen_grammar.GrammarError):
                    load_text(text + tail)

    def test_continuation_lines_and_comments(self):
        rules, ids = load_text('# c\na: or = NAME  # trailing\n   STRING\n     b\nb: and ident = [a] NAME\n' + VALID_TAIL)
        self.assertEqual(rules[0].args, [('tok', 'NAME'), ('tok', 'STRING'), ('rule', 'b')])
        self.assertEqual(rules[1].args, [('opt', 'a'), ('tok', 'NAME')])
        self.assertEqual(ids, {'a': 0, 'b': 1, 'const_object': 2})

    def test_act_bytes(self):
        rules, _ = load_text('a: and blank = NAME b\nb: and ident = NAME\nc: list_with_end = a COMMA\n'
                             'd: one_or_more = a\ne: or = a b c\n' + VALID_TAIL)
        self.assertEqual([gen_grammar.act_byte(r) for r in rules], [0xa2, 0x61, 0x33, 0x32, 0x13, 0])

    def test_offsets_switch_to_the_high_half_once(self):
        text = ''.join(f'r{i}: and = NAME NAME NAME\n' for i in range(100)) + VALID_TAIL
        rules, _ = load_text(text)
        offsets, first_above, total = gen_grammar.layout(rules)
        self.assertEqual(total, 300)
        self.assertEqual(first_above, 86)  # 86 * 3 = 258 is the first offset above 255
        self.assertEqual(offsets[85], 255)

    def test_the_grammar(self):
        rules, ids = gen_grammar.load(os.path.join(ROOT, 'py', 'grammar.txt'))
        offsets, first_above, total = gen_grammar.layout(rules)
        self.assertEqual(len(rules), 176)
        self.assertEqual(ids['const_object'], 58)
        self.assertEqual(ids['generic_colon_test'], 59)
        self.assertEqual(ids['yield_arg_from'], 175)
        self.assertEqual(first_above, 100)
        # Every rule is reachable from the three top rules.
        seen, todo = set(), ['file_input', 'single_input', 'eval_input']
        while todo:
            name = todo.pop()
            if name in seen:
                continue
            seen.add(name)
            todo += [v for k, v in rules[ids[name]].args if k != 'tok']
        self.assertEqual(set(ids) - seen, {'const_object'})


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0]], verbosity=1)
