#!/usr/bin/env python3
"""Measures how fast a host uploads a program to the board through raw paste, in bytes per second.

usage: raw_paste_throughput.py LARKSPUR [--rounds N] [--sizes KB,KB,...]

Boots the board with its console on a pseudo-terminal, enters the raw REPL and sends programs of
the given sizes (default 16, 50 and 128 KB of ordinary code: assignments, calls, a function) with
the raw-paste flow control. The time runs from the raw-paste request to the board's end-of-source
acknowledgement, so it covers the transfer and the compilation that consumes it, not the run.
Each size is sent `rounds` times; the best and the median rate are printed.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'e2e'))

import board  # noqa: E402
from rawrepl import RawRepl  # noqa: E402
from terminal import Terminal  # noqa: E402


def program(size):
    lines = ['def mix(a, b):', '    return (a * 31 + b) % 1000003', 'total = 0']
    i = 0
    while sum(len(line) + 1 for line in lines) < size:
        lines.append(f'total = mix(total, {i})  # step {i}: {"abcdefgh" * 2}')
        i += 1
    lines.append('print(total)')
    return ('\n'.join(lines) + '\n').encode()


class TimedRawRepl(RawRepl):
    def upload_seconds(self, data):
        """Seconds from the request to the acknowledgement of the end of the source."""
        start = time.perf_counter()
        self.write(b'\x05A\x01')
        assert self.read_exactly(2) == b'R\x01'
        window = int.from_bytes(self.read_exactly(2), 'little')
        assert self.read_exactly(1) == b'\x01'
        credit = window
        sent = 0
        while sent < len(data):
            if credit == 0:
                b = self.read_exactly(1)
                assert b == b'\x01', b
                credit += window
            n = min(credit, len(data) - sent)
            self.write(data[sent:sent + n])
            sent += n
            credit -= n
        self.write(b'\x04')
        while self.read_exactly(1) != b'\x04':
            pass
        elapsed = time.perf_counter() - start
        output, error = self._result()
        assert error == b'', error
        return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('larkspur')
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--sizes', default='16,50,128')
    args = parser.parse_args()
    board.LARKSPUR = os.path.abspath(args.larkspur)
    with tempfile.TemporaryDirectory() as scratch:
        t = Terminal(f'--flash={os.path.join(scratch, "flash.bin")}', cwd=scratch)
        try:
            t.expect('Press any key to enter the REPL.')
            t.type('x')
            t.expect('>>> ')
            t.console.close()
            client = TimedRawRepl(t.fd)
            client.enter()
            for kb in (int(s) for s in args.sizes.split(',')):
                data = program(kb * 1024)
                rates = [len(data) / client.upload_seconds(data) for _ in range(args.rounds)]
                print(f'{len(data):7d} bytes: best {max(rates):9.0f} B/s, median {statistics.median(rates):9.0f} B/s')
        finally:
            t.close()


if __name__ == '__main__':
    main()
