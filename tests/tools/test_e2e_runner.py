#!/usr/bin/env python3
"""The end-to-end runner (tests/e2e/runner.py) finds every test of a file and cannot pass silently:
a missing host tool or a file without tests fails the run. Every end-to-end file uses it.

usage: test_e2e_runner.py REPOSITORY_ROOT
"""
import contextlib
import glob
import io
import os
import sys
import unittest

ROOT = sys.argv[1] if len(sys.argv) > 1 else '.'
sys.path.insert(0, os.path.join(ROOT, 'tests', 'e2e'))
import runner  # noqa: E402


def namespace(source):
    ns = {'__name__': 'fixture'}
    exec(compile(source, 'fixture.py', 'exec'), ns)
    return ns


FIXTURE = '''
from os.path import join as test_imported
calls = []
def test_b():
    calls.append('b')
def helper():
    calls.append('helper')
def test_a():
    calls.append('a')
test_not_a_function = 3
'''


def run_main(ns, **kw):
    out = io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
        try:
            runner.main(ns, **kw)
        except SystemExit as e:
            return e.code, out.getvalue()
    return None, out.getvalue()


class Runner(unittest.TestCase):
    def test_discovers_the_files_own_tests_in_source_order(self):
        ns = namespace(FIXTURE)
        self.assertEqual([fn.__name__ for fn in runner.discover(ns)], ['test_b', 'test_a'])
        code, out = run_main(ns)
        self.assertEqual(code, 0)
        self.assertEqual(ns['calls'], ['b', 'a'])

    def test_cannot_pass_without_running(self):
        cases = [
            ('missing tool', FIXTURE, {'tools': ('no-such-tool-here',)}, 'missing host tools'),
            ('no tests', 'x = 1\n', {}, 'no test_* functions'),
            ('a test fails', 'def test_x():\n    assert False\n', {}, 'FAILED test_x'),
        ]
        for what, source, kw, text in cases:
            with self.subTest(what):
                ns = namespace(source)
                code, out = run_main(ns, **kw)
                self.assertEqual(code, 1)
                self.assertIn(text, out)
        self.assertEqual(namespace(FIXTURE)['calls'], [])

    def test_every_e2e_file_uses_the_runner(self):
        files = sorted(glob.glob(os.path.join(ROOT, 'tests', 'e2e', 'test_*.py')))
        self.assertTrue(files)
        for path in files:
            with self.subTest(os.path.basename(path)):
                with open(path, encoding='utf-8') as f:
                    tail = f.read().split("if __name__ == '__main__':", 1)
                self.assertEqual(len(tail), 2)
                self.assertRegex(tail[1].strip(), r'^runner\.main\(globals\(\)(, tools=[^)]*\)?)?\)$')


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
