"""The web workflow under hostile or broken clients: paths that try to leave the drive or name
another file, routes that need the password, over-long request lines and headers, malformed
lengths, clients that vanish or fall silent mid-request, and a flood of connections. Afterwards
the board still answers and the drive passes fsck.fat -n."""
import os
import socket
import subprocess
import threading
import time

import drive
import runner
import web
from web import WebBoard

AUTH = b'Authorization: Basic ' + __import__('base64').b64encode((':' + web.PASSWORD).encode()) + b'\r\n'


def req(method, path, headers=b'', body=b'', auth=True):
    return (method.encode() + b' ' + path + b' HTTP/1.1\r\n' + (AUTH if auth else b'') + headers + b'\r\n' + body)


def check_paths(w):
    # (method, raw path, extra headers, expected status)
    cases = [
        ('GET', b'/fs/../settings.toml', b'', 400),
        ('GET', b'/fs/%2e%2e/settings.toml', b'', 400),
        ('GET', b'/fs/%2E%2E%2Fsettings.toml', b'', 400),
        ('GET', b'/fs/lib/../code.py', b'', 400),
        ('GET', b'/fs/./code.py', b'', 400),
        ('DELETE', b'/fs/code.py%00.bak', b'', 400),
        ('PUT', b'/fs/x%00y', b'Content-Length: 1\r\n', 400),
        ('GET', b'/fs/..\\code.py', b'', 400),
        ('GET', b'/fs/0:/code.py', b'', 400),
        ('GET', b'//etc/passwd', b'', 404),
        ('GET', b'/etc/passwd', b'', 404),
        ('GET', b'/fs//code.py', b'', 200),          # doubled slashes stay on the drive
        ('GET', b'/fs/lib//..//..//code.py', b'', 400),
        ('MOVE', b'/fs/code.py', b'X-Destination: /fs/../code2.py\r\n', 400),
        ('MOVE', b'/fs/code.py', b'X-Destination: /fs/%2e%2e/code2.py\r\n', 400),
        ('MOVE', b'/fs/code.py', b'X-Destination: /etc/code.py\r\n', 400),
        ('MOVE', b'/fs/code.py', b'X-Destination: /fs/x%00.py\r\n', 400),
        ('PUT', b'/fs/a/../../b/', b'', 400),
        ('DELETE', b'/fs/%2e%2e/', b'', 400),
    ]
    for method, path, headers, status in cases:
        assert w.status(req(method, path, headers)) == status, (method, path, status)
    assert w.curl(path='/fs/code.py')[2] == b'print("Hello World!")\n'


def check_passwords(w):
    needs = [('GET', b'/fs/'), ('GET', b'/fs/code.py'), ('PUT', b'/fs/n.txt'), ('DELETE', b'/fs/code.py'),
             ('MOVE', b'/fs/code.py'), ('PUT', b'/fs/d/'), ('GET', b'/edit/'), ('GET', b'/lk/serial/'),
             ('GET', b'/lk/display/'), ('delete', b'/fs/code.py'), ('GET', b'/fs/%2e%2e/')]
    bad = [b'', b'Authorization: Basic \r\n', b'Authorization: Basic Og==\r\n', b'Authorization: basic ' + AUTH[21:],
           AUTH[:-3] + b'\r\n', b'Authorization: Basic ' + AUTH[21:-2] + b'=\r\n']
    for method, path in needs:
        for credential in bad:
            reply = w.raw(req(method, path, credential, auth=False))
            assert reply.startswith(b'HTTP/1.1 401 '), (method, path, credential, reply)
    # With an upgrade request too: no handshake without the password.
    reply = w.raw(req('GET', b'/lk/serial/', b'Upgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n',
                      auth=False))
    assert reply.startswith(b'HTTP/1.1 401 '), reply


def check_long_and_malformed(w):
    assert w.status(req('GET', b'/fs/' + b'a' * 10000)) == 414
    assert w.status(req('PUT', b'/fs/' + b'b' * 300, b'Content-Length: 1\r\n', b'x')) == 414
    assert w.status(req('MOVE', b'/fs/code.py', b'X-Destination: /fs/' + b'c' * 400 + b'\r\n')) == 414
    assert w.status(req('GET', b'/lk/version.json', b'X-Junk: ' + b'j' * 100000 + b'\r\n')) == 200
    assert w.status(req('GET', b'/lk/version.json', b'K' * 5000 + b': v\r\n' * 200)) == 200
    assert w.status(req('GETGETGETGETGET', b'/lk/version.json')) == 405
    for length in (b'abc', b'-1', b'1 2', b'', b'0x10', b'99999999999999999999'):
        status = w.status(req('PUT', b'/fs/len.txt', b'Content-Length: ' + length + b'\r\n', b'zz'))
        assert status == 400, (length, status)
    assert w.curl(path='/fs/len.txt')[0] == 404
    # A header line without its space, and a bare LF line end, are not HTTP this server speaks.
    assert w.raw(b'GET / HTTP/1.1\r\nHost:x\r\n\r\n') == b'HTTP/1.1 501 Not Implemented\r\n\r\n'


def check_vanishing_clients(w):
    # Mid-upload disconnects: of a new file (nothing is left) and of an existing one.
    for path in (b'/fs/partial.bin', b'/fs/lib/keep.txt'):
        with socket.create_connection(('127.0.0.1', w.port)) as s:
            s.sendall(req('PUT', path, b'Content-Length: 100000\r\n', b'p' * 3000))
        assert w.status(req('GET', b'/lk/version.json')) == 200
    assert w.curl(path='/fs/partial.bin')[0] == 404
    assert w.curl(path='/fs/lib/keep.txt')[2] == b'kept'
    names = [f['name'] for f in __import__('json').loads(w.curl('-H', 'Accept: application/json', path='/fs/lib/')[2])['files']]
    assert names == ['keep.txt'], names
    # Silent clients: one that sends nothing, one that stops mid-header, one that stops mid-body.
    quiet = []
    for start in (b'', b'GET /fs/code.py HTTP/1.1\r\nHo', req('PUT', b'/fs/slow.txt', b'Content-Length: 10\r\n', b'abc')):
        s = socket.create_connection(('127.0.0.1', w.port))
        s.sendall(start)
        quiet.append(s)
        t = time.monotonic()
        assert w.status(req('GET', b'/lk/version.json')) == 200
        assert time.monotonic() - t < 20
    for s in quiet:
        s.close()
    assert w.curl(path='/fs/slow.txt')[0] == 404


def check_flood(w):
    opened = []
    kinds = [b'', b'GET /lk/version.json HTTP/1.1\r\n\r\n', b'GET /fs/ HTTP/1.1\r\n', b'\x00\xff' * 100,
             req('PUT', b'/fs/flood.txt', b'Content-Length: 5\r\n', b'12345')]
    for i in range(1000):
        try:
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(('127.0.0.1', w.port))
            opened.append((s, kinds[i % len(kinds)]))
        except OSError:
            break
    time.sleep(0.2)
    for s, data in opened:
        try:
            s.send(data)
        except OSError:
            pass
    for s, _ in opened:
        s.close()
    deadline = time.monotonic() + 60
    while True:
        try:
            if w.status(req('GET', b'/lk/version.json')) == 200:
                break
        except OSError:
            pass
        assert time.monotonic() < deadline, 'the board stopped answering after the flood'
        time.sleep(0.1)
    assert w.curl(path='/fs/code.py')[0] == 200


def test_hostile_clients():
    with WebBoard({'/lib/keep.txt': 'kept'}, idle_ms=1000) as w:
        check_paths(w)
        check_passwords(w)
        check_long_and_malformed(w)
        check_vanishing_clients(w)
        check_flood(w)
        w.stop()
    r = subprocess.run(['fsck.fat', '-n', w.drive.image], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr
    assert w.drive.get('/code.py') == b'print("Hello World!")\n'


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('curl', 'fsck.fat'))
