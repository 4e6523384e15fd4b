#!/usr/bin/env python3
"""Throughput of the web workflow on loopback: a 1 MiB upload and download through the file API,
and the request rate of /lk/version.json.

usage: web_transfer.py LARKSPUR [--rounds N] [--requests N]

Boots the board over a fresh drive whose settings turn the server on at a free port, uploads
1 MiB of random bytes with PUT, reads it back with GET (checking that it is the same), and sends
version.json requests one connection after another. Each figure is the best of the rounds. The
board is polled every kernel tick (10 ms), so short requests are bounded by that period.
"""
import argparse
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))


def request(port, head, body=b''):
    with socket.create_connection(('127.0.0.1', port), timeout=60) as s:
        s.sendall(head + body)
        out = bytearray()
        while True:
            chunk = s.recv(1 << 16)
            if not chunk:
                return bytes(out)
            out += chunk


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('larkspur')
    ap.add_argument('--rounds', type=int, default=3)
    ap.add_argument('--requests', type=int, default=200)
    args = ap.parse_args()
    os.environ['LARKSPUR'] = os.path.abspath(args.larkspur)
    import board
    board.LARKSPUR = os.environ['LARKSPUR']
    import web
    auth = b'Authorization: Basic ' + __import__('base64').b64encode((':' + web.PASSWORD).encode()) + b'\r\n'
    data = os.urandom(1 << 20)
    up = down = rate = 0.0
    with web.WebBoard(idle_ms=5000) as w:
        for _ in range(args.rounds):
            t = time.perf_counter()
            reply = request(w.port, b'PUT /fs/bench.bin HTTP/1.1\r\n' + auth +
                            b'Content-Length: %d\r\n\r\n' % len(data), data)
            up = max(up, len(data) / (time.perf_counter() - t))
            assert reply.split(b' ')[1] in (b'201', b'204'), reply[:100]
            t = time.perf_counter()
            reply = request(w.port, b'GET /fs/bench.bin HTTP/1.1\r\n' + auth + b'\r\n')
            down = max(down, len(data) / (time.perf_counter() - t))
            assert reply.endswith(data), len(reply)
            t = time.perf_counter()
            for _ in range(args.requests):
                assert request(w.port, b'GET /lk/version.json HTTP/1.1\r\n\r\n').startswith(b'HTTP/1.1 200')
            rate = max(rate, args.requests / (time.perf_counter() - t))
    print(f'upload 1 MiB:   {up / 1e6:.2f} MB/s')
    print(f'download 1 MiB: {down / 1e6:.2f} MB/s')
    print(f'version.json:   {rate:.0f} requests/s')


if __name__ == '__main__':
    main()
