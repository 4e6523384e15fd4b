#!/usr/bin/env python3
"""Times quokka and python3 on the same programs and prints each ratio and their geometric mean.

usage: compare.py QUOKKA [--rounds N] [--python python3] [PROGRAM.py ...]

Each program (default: every bench/python/*.py) runs `rounds` times under each interpreter,
alternating between them so that machine load affects both alike; the best time of each is kept.
The ratio is quokka's time divided by python3's (below 1: quokka is faster). Both must print the same
output, else the program is reported as a mismatch and left out of the mean.
"""
import argparse
import glob
import math
import os
import subprocess
import sys
import time


def run_once(argv):
    start = time.perf_counter()
    proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    return time.perf_counter() - start, proc.returncode, proc.stdout


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('quokka')
    ap.add_argument('programs', nargs='*')
    ap.add_argument('--rounds', type=int, default=3)
    ap.add_argument('--python', default='python3')
    args = ap.parse_args()
    programs = args.programs or sorted(glob.glob(os.path.join(here, 'python', '*.py')))

    print(f"{'program':<20} {'quokka s':>9} {'python3 s':>10} {'ratio':>7}")
    ratios = []
    for prog in programs:
        name = os.path.splitext(os.path.basename(prog))[0]
        best = {'quokka': math.inf, 'python3': math.inf}
        outputs = {}
        failed = None
        for _ in range(args.rounds):
            for who, argv in (('quokka', [args.quokka, prog]), ('python3', [args.python, prog])):
                t, rc, out = run_once(argv)
                if rc != 0:
                    failed = f'{who} exited with {rc}'
                best[who] = min(best[who], t)
                outputs[who] = out
        if failed is None and outputs['quokka'] != outputs['python3']:
            failed = 'outputs differ'
        if failed:
            print(f"{name:<20} {best['quokka']:>9.3f} {best['python3']:>10.3f}   ({failed})")
            continue
        ratio = best['quokka'] / best['python3']
        ratios.append(ratio)
        print(f"{name:<20} {best['quokka']:>9.3f} {best['python3']:>10.3f} {ratio:>7.2f}")
    if ratios:
        gmean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print(f"{'geometric mean':<20} {'':>9} {'':>10} {gmean:>7.2f}")
    return 0 if len(ratios) == len(programs) else 1


if __name__ == '__main__':
    sys.exit(main())
