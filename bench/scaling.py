#!/usr/bin/env python3
"""Cost per key of building a dict and a set as they grow, under quokka and python3.

usage: scaling.py QUOKKA [--python python3 | --no-python] [--sizes 10000,100000,1000000] [--rounds N]
                  [--kinds ints,strings,tuples]

For each key kind (ints, strings, tuples), container (dict, set) and size n, a generated program
makes the n keys once and then builds the container from them 10**6 / n times over, so that every
size inserts the same number of keys in all. The same program without the insertions is timed too;
the difference in CPU time (best of `rounds` runs each) divided by 10**6 is the cost of one
insertion. A container whose cost per key stays flat as n grows scales linearly; the last column is
the cost at the largest size over the cost at the smallest.
"""
import argparse
import math
import resource
import subprocess
import sys
import tempfile

TOTAL = 10 ** 6

KEYS = {
    'ints': 'keys = [i * 7 for i in range(n)]',
    'strings': 'keys = ["k%d" % i for i in range(n)]',
    'tuples': 'keys = [(i % 1000, i // 1000) for i in range(n)]',
}

BUILD = {
    'dict': 'for _ in range(reps):\n    c = {}\n    for k in keys:\n        c[k] = 1\n',
    'set': 'for _ in range(reps):\n    c = set()\n    for k in keys:\n        c.add(k)\n',
}

# The same loop with the insertion replaced by a store of the key into a variable.
BASE = 'for _ in range(reps):\n    c = None\n    for k in keys:\n        c = k\n'


def program(kind, body, n):
    return f'n = {n}\nreps = {TOTAL // n}\n{KEYS[kind]}\n{body}print(n)\n'


def cpu_time(argv, text, rounds):
    best = math.inf
    with tempfile.NamedTemporaryFile('w', suffix='.py') as f:
        f.write(text)
        f.flush()
        for _ in range(rounds):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            proc = subprocess.run(argv + [f.name], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=900)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            if proc.returncode != 0:
                raise RuntimeError(f'{argv[0]} failed: {proc.stdout.decode(errors="replace")[-300:]}')
            best = min(best, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime))
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('quokka')
    ap.add_argument('--python', default='python3')
    ap.add_argument('--no-python', action='store_true', help='time quokka only')
    ap.add_argument('--kinds', default=','.join(KEYS), help='key kinds to time')
    ap.add_argument('--sizes', default='10000,100000,1000000')
    ap.add_argument('--rounds', type=int, default=2)
    ap.add_argument('--heap', default='512M', help="quokka's heap (the largest sizes need room)")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(',')]
    interpreters = [('quokka', [args.quokka, f'--heap={args.heap}'])]
    if not args.no_python:
        interpreters.append(('python3', [args.python]))
    kinds = args.kinds.split(',')
    head = f"{'interpreter':<8} {'container':<6} {'keys':<8}" + ''.join(f' {f"ns/key @{n:.0e}":>14}' for n in sizes)
    print(head + f" {'last/first':>10}")
    worst = 0.0
    for who, argv in interpreters:
        for kind in kinds:
            for container, body in BUILD.items():
                costs = []
                for n in sizes:
                    t = cpu_time(argv, program(kind, body, n), args.rounds)
                    t0 = cpu_time(argv, program(kind, BASE, n), args.rounds)
                    costs.append(max(t - t0, 1e-9) / TOTAL * 1e9)
                growth = costs[-1] / costs[0]
                if who == 'quokka':
                    worst = max(worst, max(costs) / min(costs))
                print(f'{who:<8} {container:<6} {kind:<8}' + ''.join(f' {c:>14.0f}' for c in costs)
                      + f' {growth:>10.2f}', flush=True)
    print(f'quokka: largest over smallest cost per key, worst case: {worst:.2f}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
