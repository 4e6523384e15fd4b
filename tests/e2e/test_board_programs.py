"""Python programs that need the board's own modules (pins, digitalio, keypad ...), run as the main
program on a booted board: each tests/board/<area>/<name>.py must print exactly <name>.py.exp.

With LARKSPUR_SHOW_OUTPUT=1 the script prints what each program printed instead of comparing."""
import glob
import os
import sys

import drive
import runner
from drive import Drive, program_output

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'board')
HEADER = 'code.py output:\r\n'
DONE = '\r\nCode done running.\r\n'


def program_text(console):
    out = program_output(console)
    assert out.startswith(HEADER) and out.endswith(DONE), out
    return out[len(HEADER):-len(DONE)].replace('\r\n', '\n')


def test_board_programs():
    only = sys.argv[1:]
    programs = sorted(glob.glob(os.path.join(ROOT, '*', '*.py')))
    assert programs, ROOT
    failures = []
    with Drive() as d:
        for path in programs:
            name = os.path.relpath(path, ROOT)
            if only and not any(o in name for o in only):
                continue
            with open(path) as f:
                d.put('/code.py', f.read())
            got = program_text(d.run_program())
            if os.environ.get('LARKSPUR_SHOW_OUTPUT'):
                print(f'==== {name}\n{got}', end='')
                continue
            with open(path + '.exp') as f:
                want = f.read()
            if got != want:
                failures.append(name)
                print(f'FAIL {name}\n--- expected\n{want}--- got\n{got}')
            else:
                print(f'ok   {name}')
    assert not failures, failures


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
