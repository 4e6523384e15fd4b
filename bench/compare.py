#!/usr/bin/env python3
"""Times quokka and python3 on the same programs and prints each ratio and their geometric mean, with
the peak memory of each.

usage: compare.py QUOKKA [--rounds N] [--python python3] [--no-memory] [--micro] [--timeout S]
                  [--heap SIZE] [PROGRAM.py ...]

Each program (default: every bench/programs/*.py, programs that look like real work; with --micro
the micro-benchmarks bench/python/*.py, each of which exercises one operation in a loop) runs `rounds` times under each interpreter,
alternating between them so that machine load affects both alike; the best time of each is kept.
Times are CPU seconds (user and system) of the interpreter process.
The ratio is quokka's time divided by python3's (below 1: quokka is faster). Both must print the same
output, else the program is reported as a mismatch and left out of the means.

Peak memory is the maximum resident set size that /usr/bin/time -v reports for one more run of each
interpreter; its ratio is quokka's peak divided by python3's. The summary gives the geometric means of
both ratios and the ratio of the summed peaks.
"""
import argparse
import glob
import math
import os
import re
import resource
import subprocess
import sys

TIME_V = '/usr/bin/time'


def run_once(argv, timeout):
    """(seconds, exit status, output) of one run; the seconds are the child's CPU time (user and
    system), which other work on a shared machine disturbs far less than the wall clock. A run that
    takes longer than `timeout` seconds is stopped and reported with status None."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    except subprocess.TimeoutExpired:
        return math.inf, None, b''
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, proc.returncode, proc.stdout


def peak_kib(argv):
    """Maximum resident set size in KiB of one run of argv, or None when it can't be read."""
    proc = subprocess.run([TIME_V, '-v'] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          timeout=600)
    m = re.search(rb'Maximum resident set size \(kbytes\): (\d+)', proc.stderr)
    return int(m.group(1)) if m and proc.returncode == 0 else None


def gmean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('quokka')
    ap.add_argument('programs', nargs='*')
    ap.add_argument('--rounds', type=int, default=3)
    ap.add_argument('--python', default='python3')
    ap.add_argument('--no-memory', action='store_true', help='skip the peak-memory runs')
    ap.add_argument('--micro', action='store_true', help='run the micro-benchmarks by default')
    ap.add_argument('--timeout', type=float, default=600, help='seconds allowed for one run')
    ap.add_argument('--heap', default='128M',
                    help="quokka's heap: as much room as python3 may take (only what is used counts)")
    args = ap.parse_args()
    suite = 'python' if args.micro else 'programs'
    programs = args.programs or sorted(glob.glob(os.path.join(here, suite, '*.py')))
    memory = not args.no_memory
    if memory and not os.access(TIME_V, os.X_OK):
        print(f'{TIME_V} is missing: peak memory is not measured')
        memory = False

    head = f"{'program':<20} {'quokka s':>9} {'python3 s':>10} {'ratio':>7}"
    if memory:
        head += f" {'quokka KiB':>11} {'python3 KiB':>12} {'mem ratio':>10}"
    print(head)
    ratios = []
    mem_ratios = []
    mem_sums = [0, 0]
    for prog in programs:
        name = os.path.splitext(os.path.basename(prog))[0]
        argvs = (('quokka', [args.quokka, f'--heap={args.heap}', prog]), ('python3', [args.python, prog]))
        best = {'quokka': math.inf, 'python3': math.inf}
        outputs = {}
        failed = None
        for _ in range(args.rounds):
            for who, argv in argvs:
                t, rc, out = run_once(argv, args.timeout)
                if rc is None:
                    failed = f'{who} took over {args.timeout:g} s'
                elif rc != 0:
                    failed = f'{who} exited with {rc}'
                best[who] = min(best[who], t)
                outputs[who] = out
            if failed:
                break  # no point in repeating a failed or stopped run
        if failed is None and outputs['quokka'] != outputs['python3']:
            failed = 'outputs differ'
        if failed:
            print(f"{name:<20} {best['quokka']:>9.3f} {best['python3']:>10.3f}   ({failed})")
            continue
        ratio = best['quokka'] / best['python3']
        ratios.append(ratio)
        line = f"{name:<20} {best['quokka']:>9.3f} {best['python3']:>10.3f} {ratio:>7.2f}"
        if memory:
            peaks = [peak_kib(argv) for _, argv in argvs]
            if None in peaks:
                line += '   (peak memory unreadable)'
            else:
                mem_ratios.append(peaks[0] / peaks[1])
                mem_sums[0] += peaks[0]
                mem_sums[1] += peaks[1]
                line += f" {peaks[0]:>11} {peaks[1]:>12} {peaks[0] / peaks[1]:>10.2f}"
        print(line, flush=True)
    if ratios:
        line = f"{'geometric mean':<20} {'':>9} {'':>10} {gmean(ratios):>7.2f}"
        if mem_ratios:
            line += f" {'':>11} {'':>12} {gmean(mem_ratios):>10.2f}"
        print(line)
    if mem_ratios:
        print(f"{'summed peaks':<20} {'':>9} {'':>10} {'':>7} {mem_sums[0]:>11} {mem_sums[1]:>12} "
              f"{mem_sums[0] / mem_sums[1]:>10.2f}")
    complete = len(ratios) == len(programs) and (not memory or len(mem_ratios) == len(programs))
    return 0 if complete else 1


if __name__ == '__main__':
    sys.exit(main())
