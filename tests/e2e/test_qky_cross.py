"""build/qky-cross compiles a source file on the host; quokka and the board import what it writes as
they import the source, with -O and the source-name option taking effect, and bad input fails."""
import os
import subprocess
import tempfile

import board
import drive
import runner
from drive import Drive, program_output

BUILD = os.path.dirname(os.path.abspath(board.LARKSPUR))
QKY_CROSS = os.path.join(BUILD, 'qky-cross')
QUOKKA = os.environ.get('QUOKKA') or os.path.join(BUILD, 'quokka')

MODULE = '''"""A module compiled on the host."""
BIG = 123456789012345678901234567890
NEG = -98765432109876543210
F = 1.5
C = 2j
T = (1, "two", b"three", (None, True, False, ...), 4.25, b"")
LONG = "a string long enough to be kept as a constant object " * 2


def gen(n):
    for i in range(n):
        yield i * i


class Box:
    def __init__(self, v):
        self.v = v

    def twice(self):
        return [x * 2 for x in (self.v, self.v + 1)]


def check():
    assert False, "kept"
    return "removed"


def fail():
    raise ValueError("from the module")
'''

MAIN = '''import mod
print(mod.BIG, mod.NEG, mod.F, mod.C, mod.T, len(mod.LONG))
print(list(mod.gen(5)), mod.Box(3).twice(), mod.__file__.endswith(".qky"))
try:
    print("assert", mod.check())
except AssertionError as e:
    print("assert", e)
try:
    mod.fail()
except ValueError as e:
    import traceback
    traceback.print_exception(e, e, e.__traceback__)
'''

COMMON = ("123456789012345678901234567890 -98765432109876543210 1.5 2j "
          "(1, 'two', b'three', (None, True, False, Ellipsis), 4.25, b'') 106\n"
          "[0, 1, 4, 9, 16] [6, 8] True\n")


def expected(asserts, shown):
    return (COMMON + f'assert {asserts}\n'
            'Traceback (most recent call last):\n'
            '  File "main.py", line 9, in <module>\n'
            f'  File "{shown}", line 29, in fail\n'
            'ValueError: from the module\n')


def cross(directory, *args):
    return subprocess.run([QKY_CROSS, *args], cwd=directory, capture_output=True, timeout=60)


CASES = [
    # options, text of the failed assert (or what check() returns), file name in tracebacks
    ((), 'kept', 'mod.py'),
    (('-O1',), 'removed', 'mod.py'),
    (('-O', '0', '-s', 'lib/shown.py'), 'kept', 'lib/shown.py'),
]


def test_quokka_imports_the_compiled_module():
    for options, asserts, shown in CASES:
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, 'mod.py'), 'w') as f:
                f.write(MODULE)
            r = cross(d, *options, 'mod.py')
            assert r.returncode == 0 and r.stderr == b'', (options, r)
            os.remove(os.path.join(d, 'mod.py'))  # only the compiled module is left to import
            with open(os.path.join(d, 'main.py'), 'w') as f:
                f.write(MAIN)
            run = subprocess.run([QUOKKA, 'main.py'], cwd=d, capture_output=True, timeout=60)
            assert run.returncode == 0, (options, run)
            assert run.stdout.decode() == expected(asserts, shown), (options, run.stdout.decode())


def test_the_board_imports_the_compiled_module():
    for options, asserts, shown in CASES[1:]:
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, 'mod.py'), 'w') as f:
                f.write(MODULE)
            os.mkdir(os.path.join(d, 'out'))
            r = cross(d, *options, 'mod.py', '-o', 'out/compiled.qky')
            assert r.returncode == 0, (options, r)
            with open(os.path.join(d, 'out', 'compiled.qky'), 'rb') as f:
                compiled = f.read()
            assert sorted(os.listdir(d)) == ['mod.py', 'out'], os.listdir(d)
        with Drive({'/lib/mod.qky': compiled, '/code.py': MAIN}) as dr:
            out = program_output(dr.run_program())
        want = expected(asserts, shown).replace('"main.py"', '"code.py"').replace('\n', '\r\n')
        assert out == 'code.py output:\r\n' + want + '\r\nCode done running.\r\n', (options, out)


def test_bad_input_fails_and_leaves_no_output():
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, 'bad.py'), 'w') as f:
            f.write('x = 1\ndef f(:\n    pass\n')
        with open(os.path.join(d, 'old.qky'), 'wb') as f:
            f.write(b'earlier output')
        cases = [
            ((), 2, 'usage: qky-cross'),
            (('bad.py', '-o', 'old.qky'), 1, 'SyntaxError: invalid syntax'),
            (('missing.py',), 2, "can't open file 'missing.py'"),
            (('-O7', 'bad.py'), 2, '-O needs a level from 0 to 3'),
            (('bad.py', '-o'), 2, '-o needs a file name'),
            (('--frobnicate', 'bad.py'), 2, 'unknown option'),
        ]
        for args, status, text in cases:
            r = cross(d, *args)
            assert r.returncode == status, (args, r)
            assert text in r.stderr.decode(), (args, r.stderr)
        assert 'line 2' in cross(d, 'bad.py').stderr.decode()
        # A failed compile leaves the earlier output as it was and no file of its own.
        with open(os.path.join(d, 'old.qky'), 'rb') as f:
            assert f.read() == b'earlier output'
        assert sorted(os.listdir(d)) == ['bad.py', 'old.qky'], os.listdir(d)


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
