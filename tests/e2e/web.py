"""Helpers for end-to-end tests of the web workflow: a board whose settings file turns the server
on at a free loopback port, and curl and raw-socket clients."""
import os
import socket
import subprocess
import time

import board
import drive

PASSWORD = 'p4ss word'


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class WebBoard:
    """A board over a fresh drive with the web workflow on; `files` go on the drive first."""

    def __init__(self, files=None, password=PASSWORD, idle_ms=5000, extra_settings=''):
        self.port = free_port()
        settings = f'CANOPY_WEB_API_PASSWORD = "{password}"\nCANOPY_WEB_API_PORT = {self.port}\n'
        settings += f'CANOPY_WEB_IDLE_TIMEOUT_MS = {idle_ms}\n' + extra_settings
        files = dict(files or {})
        files['/settings.toml'] = settings
        self.drive = drive.Drive(files)
        self.board = self.drive.boot()
        self.base = f'http://127.0.0.1:{self.port}'
        deadline = time.monotonic() + board.TIMEOUT
        while True:
            try:
                if self.raw(b'GET /lk/version.json HTTP/1.1\r\n\r\n').startswith(b'HTTP/1.1 200'):
                    break
            except OSError:
                pass
            assert time.monotonic() < deadline, 'the server did not come up'
            time.sleep(0.1)

    def curl(self, *args, auth=True, path='/', data_out=None):
        """Runs curl; returns (status, headers as a lower-case dict, body bytes)."""
        cmd = ['curl', '-s', '-S', '--max-time', '60', '-D', '-', '--path-as-is']
        if auth:
            cmd += ['-u', ':' + PASSWORD]
        cmd += list(args) + [self.base + path]
        r = subprocess.run(cmd, capture_output=True, timeout=90)
        assert r.returncode == 0, (cmd, r.stderr)
        return parse_response(r.stdout)

    def raw(self, request, timeout=30, read=True):
        """Sends bytes on a new connection and returns everything the server sends until it closes."""
        with socket.create_connection(('127.0.0.1', self.port), timeout=timeout) as s:
            s.sendall(request)
            if not read:
                return b''
            out = b''
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return out
                out += chunk

    def status(self, request):
        head = self.raw(request)
        return int(head.split(b' ', 2)[1]) if head.startswith(b'HTTP/1.1 ') else head

    def stop(self):
        """Reloads the program (which flushes the drive), then ends the board."""
        at = len(self.board.out.data)
        self.board.send(b'\x04')
        self.board.out.wait_for('code.py output:', at)
        self.board.out.wait_for('Code done running.', at)
        self.board.close()

    def close(self):
        self.board.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.board.close()


def parse_response(data):
    """Splits the last response head (after any 100 Continue) from the body."""
    while data.startswith(b'HTTP/1.1 100'):
        data = data.split(b'\r\n\r\n', 1)[1]
    head, _, body = data.partition(b'\r\n\r\n')
    lines = head.decode('latin-1').split('\r\n')
    status = int(lines[0].split(' ')[1])
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(':')
        headers[k.strip().lower()] = v.strip()
    return status, headers, body
