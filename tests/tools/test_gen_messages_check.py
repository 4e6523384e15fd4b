#!/usr/bin/env python3
"""The message list's source check: texts used but not listed fail the check, and with
--reject-unused so do listed texts that no source file spells out, however it spells them. Files
under a --not-a-use directory don't make a text used, yet must name only listed texts.

usage: test_gen_messages_check.py REPOSITORY_ROOT
"""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = sys.argv[1] if len(sys.argv) > 1 else '.'
TOOL = os.path.join(ROOT, 'tools', 'gen_messages.py')

MESSAGES = '''# fixture
used directly
used by "concatenation"
in a table
looked up by a test\\r\\n
never used
only in a comment
'''

SOURCE = r'''
x = QK_ERROR_TEXT("used directly");
y = QK_ERROR_TEXT("used by \"concat" "enation\"");
static const char *const table[] = {"in a table"};
// "only in a comment"
'''
TEST_SOURCE = r'''
EXPECT_EQ(decode(lookup("looked up by a test\r\n")), "x");
'''


def run_check(extra, test_source=TEST_SOURCE):
    """Runs the check over a.cpp and tests/b_test.cpp; '{tests}' in `extra` names that tests folder."""
    with tempfile.TemporaryDirectory() as d:
        os.mkdir(os.path.join(d, 'tests'))
        paths = []
        for name, text in (('messages.txt', MESSAGES), ('a.cpp', SOURCE), ('tests/b_test.cpp', test_source)):
            with open(os.path.join(d, name), 'w') as f:
                f.write(text)
            paths.append(os.path.join(d, name))
        with open(os.path.join(d, 'sources.txt'), 'w') as f:
            f.write('\n'.join(paths[1:]) + '\n')
        extra = [a.replace('{tests}', os.path.join(d, 'tests')) for a in extra]
        proc = subprocess.run([sys.executable, TOOL, 'check', '--messages', paths[0], '--root', d,
                               '--sources', os.path.join(d, 'sources.txt'), *extra],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return proc.returncode, proc.stdout


class Check(unittest.TestCase):
    def test_unused_texts_are_rejected_only_when_asked(self):
        code, out = run_check([])
        self.assertEqual(code, 0, out)
        code, out = run_check(['--reject-unused'])
        self.assertEqual(code, 1)
        unused = out.split('no source file uses:', 1)[1]
        for text, listed in [('never used', True), ('only in a comment', True), ('used directly', False),
                             ('concatenation', False), ('in a table', False), ('looked up by a test', False)]:
            with self.subTest(text):
                self.assertEqual(text in unused, listed, out)

    def test_texts_only_tests_name_are_unused_when_tests_do_not_count(self):
        code, out = run_check(['--reject-unused', '--not-a-use', '{tests}'])
        self.assertEqual(code, 1)
        unused = out.split('no source file uses:', 1)[1]
        for text, listed in [('looked up by a test', True), ('never used', True), ('used directly', False),
                             ('in a table', False)]:
            with self.subTest(text):
                self.assertEqual(text in unused, listed, out)

    def test_texts_tests_use_must_still_be_listed(self):
        source = TEST_SOURCE + 'x = QK_ERROR_TEXT("not in the list");\n'
        for extra in ([], ['--not-a-use', '{tests}']):
            with self.subTest(extra):
                code, out = run_check(extra, source)
                self.assertEqual(code, 1, out)
                self.assertIn('b_test.cpp:3: QK_ERROR_TEXT("not in the list")', out)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
