"""The web workflow's HTTP API driven with curl: every route and method with its status, the
credentials and the origin check, uploads read back with mtools after the flush, directory trees,
moves, the disk figures against fsck.fat, and the conflict with a program that writes."""
import gzip
import json
import os
import re
import socket
import subprocess

import drive
import runner
import web
from web import WebBoard

AUTH_ROUTES = [('GET', '/fs/'), ('GET', '/fs/code.py'), ('PUT', '/fs/x.txt'), ('DELETE', '/fs/code.py'),
               ('MOVE', '/fs/code.py'), ('PUT', '/fs/d/'), ('GET', '/edit/'), ('GET', '/lk/serial/'),
               ('GET', '/lk/display/')]

ASSETS = [('/', 'text/html'), ('/directory.js', 'text/javascript'), ('/welcome.js', 'text/javascript'),
          ('/serial.js', 'text/javascript'), ('/display.js', 'text/javascript'), ('/edit.js', 'text/javascript'),
          ('/style.css', 'text/css'), ('/favicon.ico', 'image/vnd.microsoft.icon'), ('/code/', 'text/html')]


def check_routes(w):
    # (method, path, with credentials, status)
    table = [
        ('GET', '/', False, 200), ('GET', '/fs/', True, 200), ('GET', '/fs/code.py', True, 200),
        ('OPTIONS', '/fs/anything', False, 204), ('OPTIONS', '/lk/anything', False, 204),
        ('GET', '/edit/', True, 200), ('GET', '/code/', False, 200), ('POST', '/lk/version.json', False, 405),
        ('PUT', '/lk/devices.json', True, 405), ('GET', '/lk/devices.json', False, 200),
        ('GET', '/lk/version.json', False, 200), ('GET', '/lk/diskinfo.json', False, 200),
        ('GET', '/lk/serial/', True, 200), ('GET', '/lk/display/', True, 200), ('GET', '/lk/nothing', False, 404),
        ('POST', '/', False, 405), ('DELETE', '/style.css', True, 405), ('GET', '/nothing', False, 404),
        ('GET', '/fs/missing.py', True, 404), ('GET', '/fs/nodir/', True, 404), ('PATCH', '/fs/code.py', True, 405),
        ('POST', '/fs/lib/', True, 405), ('DELETE', '/fs/missing.py', True, 404),
    ]
    for method, path, auth, status in table:
        got, headers, body = w.curl('-X', method, auth=auth, path=path)
        assert got == status, (method, path, got, status, body)
        if method == 'OPTIONS':
            assert headers['access-control-allow-methods'] == 'GET, OPTIONS, PUT, DELETE, MOVE', headers
        elif status != 200 or path.endswith('.json') or path == '/fs/code.py':
            assert headers['access-control-allow-origin'] == '*', (path, headers)
    for path, ctype in ASSETS:
        status, headers, body = w.curl(path=path, auth=False)
        assert status == 200 and headers['content-type'] == ctype and headers['content-encoding'] == 'gzip', headers
        assert headers['cache-control'] == 'max-age=31536000', headers
        assert int(headers['content-length']) == len(body) and gzip.decompress(body), path
    status, headers, body = w.curl('-H', 'Accept: application/json', path='/fs/lib/')
    assert status == 200 and json.loads(body)['files'] == [], body
    # The version and the device list.
    version = json.loads(w.curl(path='/lk/version.json', auth=False)[2])
    assert version['port'] == w.port and version['ip'] == '127.0.0.1' and version['web_api_version'] == 4, version
    assert version['board_name'] == 'Native simulator - native_sim' and re.fullmatch('[0-9A-F]{64}', version['UID'])
    assert json.loads(w.curl(path='/lk/devices.json', auth=False)[2]) == {'total': 0, 'devices': []}
    # HTTP/1.0 is not spoken; the generic host name is not served.
    assert w.raw(b'GET / HTTP/1.0\r\n\r\n') == b'HTTP/1.1 501 Not Implemented\r\n\r\n'
    assert w.status(b'GET /lk/version.json HTTP/1.1\r\nHost: larkspur.local:80\r\n\r\n') == 404
    # The WebSocket upgrade handshake (the key and accept value of RFC 6455's example).
    # The connection then stays open as the serial console, so the reply is read up to its blank line.
    with socket.create_connection(('127.0.0.1', w.port), timeout=30) as s:
        s.sendall(b'GET /lk/serial/ HTTP/1.1\r\nAuthorization: Basic ' + basic(':' + web.PASSWORD) +
                  b'\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n')
        reply = b''
        while b'\r\n\r\n' not in reply:
            chunk = s.recv(4096)
            assert chunk, reply
            reply += chunk
    assert reply.startswith(b'HTTP/1.1 101 Switching Protocols\r\n'), reply
    assert b'Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n' in reply, reply


def basic(credential):
    import base64
    return base64.b64encode(credential.encode())


def check_credentials(w):
    for method, path in AUTH_ROUTES:
        for auth in ([], ['-u', ':wrong'], ['-u', 'user:' + web.PASSWORD], ['-H', 'Authorization: Bearer x']):
            status, headers, _ = w.curl('-X', method, *auth, auth=False, path=path)
            assert status == 401, (method, path, auth, status)
            assert headers['www-authenticate'] == 'Basic realm="Larkspur"', headers
    assert w.curl(path='/fs/code.py', auth=True)[0] == 200


def check_origins(w):
    host = f'127.0.0.1:{w.port}'
    cases = [
        ('http://localhost:5173', 200, 'http://localhost:5173'),
        ('http://localhost', 200, 'http://localhost'),
        (f'http://{host}', 200, f'http://{host}'),
        ('https://evil.example', 200, '*'),
        ('http://evil.example', 403, '*'),
        ('http://localhost.evil.example', 403, '*'),
        ('http://127.0.0.1:1', 403, '*'),
    ]
    for origin, status, allowed in cases:
        got, headers, _ = w.curl('-H', f'Origin: {origin}', path='/fs/code.py')
        assert got == status and headers['access-control-allow-origin'] == allowed, (origin, got, headers)


def check_files(w, scratch):
    blob = os.urandom(100_000) + bytes(range(256)) * 10
    local = os.path.join(scratch, 'blob.bin')
    with open(local, 'wb') as f:
        f.write(blob)
    assert w.curl('-T', local, '-H', 'X-Timestamp: 1700000000000', path='/fs/lib/blob.bin')[0] == 201
    assert w.curl('-T', local, path='/fs/lib/blob.bin')[0] == 204
    status, headers, body = w.curl(path='/fs/lib/blob.bin')
    assert status == 200 and body == blob and headers['content-type'] == 'application/octet-stream', headers
    assert w.curl('-H', 'Expect: 100-continue', '--data-binary', 'print(1)\n', '-X', 'PUT',
                  path='/fs/small.py')[0] == 201
    status, headers, body = w.curl(path='/fs/small.py')
    assert body == b'print(1)\n' and headers['content-type'] == 'text/plain;charset=UTF-8', headers
    # A tree made and removed.
    assert w.curl('-X', 'PUT', path='/fs/a/b/c/')[0] == 201
    assert w.curl('-X', 'PUT', path='/fs/a/b/c/')[0] == 204
    assert w.curl('-X', 'PUT', '--data-binary', 'x', path='/fs/a/b/c/f.txt')[0] == 201
    listing = json.loads(w.curl('-H', 'Accept: application/json', path='/fs/a/b/')[2])
    assert [(f['name'], f['directory']) for f in listing['files']] == [('c', True)], listing
    assert w.curl('-X', 'DELETE', path='/fs/a/')[0] == 204
    assert w.curl('-H', 'Accept: application/json', path='/fs/a/')[0] == 404
    # Moves: onto a free name, then onto one that exists.
    assert w.curl('-X', 'MOVE', '-H', 'X-Destination: /fs/moved.py', path='/fs/small.py')[0] == 201
    assert w.curl(path='/fs/small.py')[0] == 404
    assert w.curl('-X', 'MOVE', '-H', 'X-Destination: /fs/code.py', path='/fs/moved.py')[0] == 412
    assert w.curl(path='/fs/moved.py')[2] == b'print(1)\n'
    assert w.curl('-X', 'MOVE', '-H', 'X-Destination: /fs/nowhere/x.py', path='/fs/moved.py')[0] == 404
    # The listing of the root and its time stamps.
    files = {f['name']: f for f in json.loads(w.curl('-H', 'Accept: application/json', path='/fs/')[2])['files']}
    assert files['code.py']['file_size'] == 22 and not files['code.py']['directory'], files
    lib = {f['name']: f for f in json.loads(w.curl('-H', 'Accept: application/json', path='/fs/lib/')[2])['files']}
    assert lib['blob.bin']['file_size'] == len(blob), lib
    return blob


def fsck_figures(image):
    r = subprocess.run(['fsck.fat', '-n', '-v', image], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr
    cluster = int(re.search(r'(\d+) bytes per cluster', r.stdout).group(1))
    used, total = map(int, re.search(r'(\d+)/(\d+) clusters', r.stdout).groups())
    return cluster, total, total - used


def test_web_api():
    with WebBoard() as w:
        check_routes(w)
        check_credentials(w)
        check_origins(w)
        blob = check_files(w, w.drive.dir.name)
        disks = json.loads(w.curl(path='/lk/diskinfo.json', auth=False)[2])
        assert len(disks) == 1 and disks[0]['root'] == '/' and disks[0]['writable'] is True, disks
        w.stop()
    assert w.drive.get('/lib/blob.bin') == blob
    assert w.drive.get('/moved.py') == b'print(1)\n'
    assert w.drive.get('/a/b/c/f.txt') is None
    block_size, total, free = fsck_figures(w.drive.image)
    assert (disks[0]['block_size'], disks[0]['total'], disks[0]['free']) == (block_size, total, free), (disks, total)
    minfo = drive.tool('minfo', '-i', w.drive.image, '::').stdout.decode()
    sector = int(re.search(r'sector size: (\d+) bytes', minfo).group(1))
    sectors_per_cluster = int(re.search(r'cluster size: (\d+) sectors', minfo).group(1))
    assert disks[0]['block_size'] == sectors_per_cluster * sector, minfo


HOLDER = '''
import time
f = open("/held.txt", "w")
f.write("mine")
print("holding the file")
time.sleep(60)
'''


def test_conflict_with_a_program_writing():
    with WebBoard({'/code.py': HOLDER, '/other.txt': 'x'}) as w:
        w.board.out.wait_for('holding the file')
        for args, path in ((['-X', 'PUT', '--data-binary', 'web'], '/fs/held.txt'),
                           (['-X', 'PUT', '--data-binary', 'web'], '/fs/new.txt'),
                           (['-X', 'DELETE'], '/fs/other.txt'),
                           (['-X', 'MOVE', '-H', 'X-Destination: /fs/o.txt'], '/fs/other.txt'),
                           (['-X', 'PUT'], '/fs/dir/')):
            status, headers, body = w.curl(*args, path=path)
            assert status == 409, (path, status)
            assert body == b'USB storage active.' and headers['content-length'] == '19', (path, body)
        disks = json.loads(w.curl(path='/lk/diskinfo.json', auth=False)[2])
        assert disks[0]['writable'] is False, disks
        assert w.curl(path='/fs/other.txt')[2] == b'x'


def test_full_drive():
    with WebBoard({'/keep.bin': b'k' * 1000}) as w:
        big = os.path.join(w.drive.dir.name, 'big.bin')
        with open(big, 'wb') as f:
            f.write(b'b' * 3_000_000)
        # An upload that asks first is refused before its body. (Asked by hand: curl answers a 417
        # by sending the request again with its body at once, which races the board's reply.)
        with socket.create_connection(('127.0.0.1', w.port), timeout=60) as s:
            s.sendall(b'PUT /fs/keep.bin HTTP/1.1\r\nAuthorization: Basic ' + basic(':' + web.PASSWORD) +
                      b'\r\nExpect: 100-continue\r\nContent-Length: 3000000\r\n\r\n')
            head = b''
            while b'\r\n\r\n' not in head:
                chunk = s.recv(4096)
                assert chunk, head
                head += chunk
            assert head.startswith(b'HTTP/1.1 417 '), head
        assert w.curl('-T', big, '-H', 'Expect:', path='/fs/keep.bin')[0] == 413
        assert w.curl('-T', big, '-H', 'Expect:', path='/fs/new.bin')[0] == 413
        assert w.curl(path='/fs/keep.bin')[2] == b'k' * 1000
        assert w.curl(path='/fs/new.bin')[0] == 404
        # No room for a second copy: the existing file is overwritten in place.
        for size, status in ((1_200_000, 201), (1_300_000, 204)):
            with open(big, 'wb') as f:
                f.write(bytes([size % 251]) * size)
            assert w.curl('-T', big, path='/fs/half.bin')[0] == status
            assert w.curl(path='/fs/half.bin')[2] == bytes([size % 251]) * size


def test_password_lengths():
    # ":" and a 44-character password are the longest credential that fits its Base64 buffer; a
    # longer password can never be matched, so every route that needs it answers 401.
    for password, status in (('p' * 44, 200), ('q' * 45, 401)):
        original = web.PASSWORD
        web.PASSWORD = password
        try:
            with WebBoard(password=password) as w:
                assert w.curl(path='/fs/code.py')[0] == status, password
                assert w.curl(path='/lk/version.json', auth=False)[0] == 200
        finally:
            web.PASSWORD = original


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('curl', 'fsck.fat'))
