#!/usr/bin/env python3
"""Runs one Python test program through a stress build of quokka.

usage: run_stress_test.py collect QUOKKA-COLLECT TEST.py
       run_stress_test.py failalloc QUOKKA-FAILALLOC TEST.py

collect: the heap collects before every allocation and poisons what it frees, which changes nothing
a program can see, so the output must be exactly the expected one (as tools/run_py_test.py checks).
A program that fills the heap or nests deeply on purpose, for which that is quadratic, says so in a
line "# stress: collect every K allocations" (collected before every Kth allocation instead) or
"# stress: heap SIZE" (run with that heap), or both in one line, comma-separated.

failalloc: the program runs once to count its allocations, then again with allocation N failing,
for a spread of N over that count. Each such run must end normally or by MemoryError: its exit
status is 0 or 1 (1 only with "MemoryError" in its output, or when the program ends with status 1
without a failure too), never a signal, an assertion or a sanitizer report.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_py_test  # noqa: E402

# How many failure points each program gets; the points are spread evenly over its allocations
# with the first few always included, as start-up failures take paths of their own.
FAIL_POINTS = 12
TIMEOUT = 60


def run(quokka, test, env_extra):
    env = dict(os.environ, **env_extra)
    stdin_data = b''
    if os.path.exists(test + '.in'):
        with open(test + '.in', 'rb') as f:
            stdin_data = f.read()
    return subprocess.run([quokka, os.path.basename(test)], cwd=os.path.dirname(test), input=stdin_data,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, env=env)


def failure_points(total):
    points = {1, 2, 3}
    for k in range(1, FAIL_POINTS):
        points.add(max(1, total * k // FAIL_POINTS))
    return sorted(p for p in points if p <= total)


def crash_text(proc):
    err = proc.stderr.decode('utf-8', 'replace')
    for marker in ('Assertion', 'AddressSanitizer', 'runtime error:', 'Fatal', 'Heap allocation when VM'):
        if marker in err:
            return marker
    return None


def failalloc(quokka, test):
    base = run(quokka, test, {'QUOKKA_GC_ALLOC_COUNT': '1'})
    counts = [l for l in base.stderr.decode('utf-8', 'replace').splitlines() if l.startswith('gc: ')]
    if not counts:
        print('no allocation count reported; exit status', base.returncode)
        print(base.stderr.decode('utf-8', 'replace'))
        return 1
    total = int(counts[-1].split()[1])
    bad = []
    for n in failure_points(total):
        proc = run(quokka, test, {'QUOKKA_GC_FAIL_AT': str(n)})
        out = (proc.stdout + proc.stderr).decode('utf-8', 'replace')
        marker = crash_text(proc)
        if proc.returncode < 0 or proc.returncode not in (0, 1) or marker:
            bad.append((n, proc.returncode, marker, out))
        elif proc.returncode == 1 and 'MemoryError' not in out and base.returncode != 1:
            bad.append((n, proc.returncode, 'exit 1 without MemoryError', out))
    print(f'{total} allocations; failed allocation', ', '.join(map(str, failure_points(total))))
    for n, status, marker, out in bad:
        print(f'--- allocation {n} failing: exit status {status} {marker or ""}')
        print(out[-3000:])
    return 1 if bad else 0


def collect_settings(test):
    """The heap options and the collection interval that `test` asks for."""
    with open(test, encoding='utf-8') as f:
        m = re.search(r'^# stress: (.*)$', f.read(), re.M)
    options, every = [], '1'
    for part in (m.group(1).split(',') if m else []):
        part = part.strip()
        if (k := re.fullmatch(r'collect every (\d+) allocations', part)):
            every = k.group(1)
        elif (h := re.fullmatch(r'heap (\d+[KM]?)', part)):
            options.append('--heap=' + h.group(1))
        else:
            raise SystemExit(f'{test}: unknown stress setting {part!r}')
    return options, every


def main():
    mode, quokka, test = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
    if mode == 'collect':
        options, every = collect_settings(test)
        os.environ['QUOKKA_GC_COLLECT_EVERY'] = every
        return run_py_test.check(quokka, test, options)
    if mode == 'failalloc':
        return failalloc(quokka, test)
    print('unknown mode', mode)
    return 2


if __name__ == '__main__':
    sys.exit(main())
