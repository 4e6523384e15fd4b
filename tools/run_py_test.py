#!/usr/bin/env python3
"""Runs one Python test program through quokka and compares its output with the expected file.

usage: run_py_test.py QUOKKA TEST.py

TEST.py.exp holds the exact expected standard output. TEST.py.exp_re, used instead when present,
holds one regular expression per line, each matched in full against the output line in the same place.
The program runs with its own directory as the current directory, so it can import its neighbours.
Its standard input is TEST.py.in when that exists, else empty.
"""
import os
import re
import subprocess
import sys


def check(quokka, test, options=()):
    """Runs `test` (an absolute path) through `quokka` with `options`; 0 when the output is the
    expected one."""
    stdin_data = b''
    if os.path.exists(test + '.in'):
        with open(test + '.in', 'rb') as f:
            stdin_data = f.read()
    proc = subprocess.run([quokka, *options, os.path.basename(test)], cwd=os.path.dirname(test), input=stdin_data,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=50)
    out = proc.stdout.decode('utf-8', 'replace')
    if os.path.exists(test + '.exp_re'):
        with open(test + '.exp_re', encoding='utf-8') as f:
            patterns = f.read().splitlines()
        lines = out.splitlines()
        ok = len(lines) == len(patterns) and all(re.fullmatch(p, l) for p, l in zip(patterns, lines))
        expected = '\n'.join(patterns) + '\n'
    else:
        with open(test + '.exp', encoding='utf-8') as f:
            expected = f.read()
        ok = out == expected
    if ok:
        return 0
    import difflib
    sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), out.splitlines(True),
                                               'expected', 'actual'))
    print(f'\n(exit status {proc.returncode})')
    return 1


def main():
    return check(sys.argv[1], os.path.abspath(sys.argv[2]))


if __name__ == '__main__':
    sys.exit(main())
