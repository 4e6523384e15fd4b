"""The display stream on the VNC port, reached by viewers no one here wrote (vncsnapshot, TigerVNC's
vncviewer under xvfb-run) and by the test's own viewer: frames that equal the board's screenshot,
Raw and Hextile rectangles byte for byte in 16-bit and 32-bit formats, incremental updates, keys
into the console, a rotation that changes the size, and viewers that misbehave while the board
keeps running."""
import os
import socket
import subprocess
import sys
import threading
import time

try:
    from PIL import Image
except ImportError:
    Image = None
    # python3-pil is Debian's: another python3 first on the path does not see it.
    if os.path.exists('/usr/bin/python3') and os.path.realpath(sys.executable) != os.path.realpath('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)

import board
import drive
import runner
import screen
import web
from drive import Drive
from rfb_client import DESKTOP_SIZE, FORMAT_16, FORMAT_16_BIG, FORMAT_32, HEXTILE, RAW, Viewer, value_of

# Squares of four colours, then on a line of input one pixel changes (or the display turns).
PATTERN = '''import displayio, zephyr_display, time
d = zephyr_display.DISPLAY
b = displayio.Bitmap(320, 240, 5)
for x in range(320):
    for y in range(240):
        b[x, y] = (x // 20 + y // 20) % 4
b[3, 7] = 4
p = displayio.Palette(5)
p[0] = 0x000000
p[1] = 0xff0000
p[2] = 0x00ff80
p[3] = 0x3050f0
p[4] = 0xffffff
g = displayio.Group()
g.append(displayio.TileGrid(b, pixel_shader=p))
d.root_group = g
d.refresh()
print("drawn")
line = input()
if line == "pixel":
    b[130, 50] = 4
elif line == "turn":
    d.rotation = 90
d.refresh()
print("changed")
while True:
    time.sleep(0.05)
'''

# The whole screen changes all the time; the program counts its frames.
ANIMATION = '''import displayio, zephyr_display, time
d = zephyr_display.DISPLAY
d.auto_refresh = False
b = displayio.Bitmap(320, 240, 2)
p = displayio.Palette(2)
p[0] = 0x000000
p[1] = 0xffffff
g = displayio.Group()
g.append(displayio.TileGrid(b, pixel_shader=p))
d.root_group = g
n = 0
while True:
    b.fill(n % 2)
    b[n % 320, 0] = 1 - n % 2
    d.refresh()
    n += 1
    if n % 20 == 0:
        print("frame", n)
    time.sleep(0.02)
'''

COUNTER = '''import time
n = 0
while True:
    n += 1
    print("tick", n)
    time.sleep(0.1)
'''


class StreamBoard:
    """A board with its display in memory, the web workflow on and the VNC port open."""

    def __init__(self, code, keys=False, extra=''):
        self.port = web.free_port()
        self.vnc_port = web.free_port()
        settings = (f'CANOPY_WEB_API_PASSWORD = "{web.PASSWORD}"\nCANOPY_WEB_API_PORT = {self.port}\n'
                    f'CANOPY_WEB_VNC_PORT = {self.vnc_port}\n' + ('CANOPY_WEB_VNC_KEYS = true\n' if keys else '')
                    + extra)
        self.drive = Drive({'/code.py': code, '/settings.toml': settings})
        self.shot = os.path.join(self.drive.dir.name, 'shot.png')
        self.board = self.drive.boot('--display=headless', f'--screenshot-on-exit={self.shot}')

    def viewer(self):
        deadline = time.monotonic() + board.TIMEOUT
        while True:
            try:
                return Viewer(self.vnc_port)
            except OSError:
                assert time.monotonic() < deadline, 'the VNC port did not open'
                time.sleep(0.1)

    def screenshot(self):
        """Switches the board off and returns its screenshot."""
        self.board.proc.terminate()
        self.board.proc.wait(board.TIMEOUT)
        return screen.read_png(self.shot)

    def http_answers(self):
        with socket.create_connection(('127.0.0.1', self.port), timeout=10) as s:
            s.sendall(b'GET /lk/version.json HTTP/1.1\r\n\r\n')
            return s.recv(12) == b'HTTP/1.1 200'

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.board.close()
        self.drive.dir.cleanup()


def screen_rgb(image, x, y):
    r, g, b = screen.pixel(image, x, y)
    return r << 16 | g << 8 | b


def closed_soon(viewer, timeout=5):
    """Whether the board closes the viewer's connection (reading and dropping what comes)."""
    viewer.sock.settimeout(timeout)
    try:
        while viewer.sock.recv(65536):
            pass
        return True
    except (socket.timeout, TimeoutError):
        return False
    except ConnectionResetError:
        return True


def silent_for(viewer, seconds):
    """Whether the board sends nothing (and keeps the connection) for that long."""
    viewer.sock.settimeout(seconds)
    try:
        viewer.sock.recv(1)
        return False
    except (socket.timeout, TimeoutError):
        return True


def test_our_viewer_gets_raw_and_hextile_byte_for_byte():
    with StreamBoard(PATTERN) as sb:
        sb.board.out.wait_for('drawn')
        frames = {}
        for fmt in (FORMAT_16, FORMAT_32, FORMAT_16_BIG):
            for encodings in ([RAW], [HEXTILE, RAW]):
                with sb.viewer() as v:
                    init = v.handshake()
                    assert (init['width'], init['height']) == (320, 240)
                    assert init['format'] == FORMAT_16 and init['name'] == b'Native simulator - native_sim'
                    v.set_format(fmt)
                    v.set_encodings(encodings)
                    v.frame = [None] * (320 * 240)
                    v.request(False)
                    rects = []
                    while None in v.frame:
                        rects += v.read_update()
                    assert len(rects) == 75
                    assert {r[4] for r in rects} == {encodings[0]}
                    # Raw data is the pixels themselves, row by row in the viewer's byte order.
                    if encodings == [RAW]:
                        size = fmt[0] // 8
                        x, y, w, h, _, data = rects[7]
                        assert data == b''.join(v.frame[(y + j) * 320 + x + i].to_bytes(size, 'big' if fmt[2] else 'little')
                                                for j in range(h) for i in range(w))
                    frames[(fmt, encodings[0])] = list(v.frame)
                    # A repeated incremental request brings nothing while the screen stands still.
                    v.request(True)
                    assert silent_for(v, 0.6)
        image = sb.screenshot()
    for (fmt, enc), frame in frames.items():
        for y in range(240):
            for x in range(320):
                want = value_of(screen_rgb(image, x, y), fmt)
                assert frame[y * 320 + x] == want, (fmt, enc, x, y, hex(frame[y * 320 + x]), hex(want))


def test_an_incremental_request_after_a_one_pixel_change_sends_that_block_only():
    with StreamBoard(PATTERN) as sb:
        sb.board.out.wait_for('drawn')
        with sb.viewer() as v:
            v.handshake()
            v.set_format(FORMAT_32)
            v.set_encodings([HEXTILE])
            v.full_frame()
            v.request(True)
            assert silent_for(v, 0.6)
            sb.board.send('pixel\r\n')
            sb.board.out.wait_for('changed')
            rects = v.read_update()
            assert [r[:5] for r in rects] == [(128, 48, 64, 16, HEXTILE)]
            frame = list(v.frame)
        image = sb.screenshot()
    assert screen_rgb(image, 130, 50) == 0xFFFFFF
    assert all(frame[y * 320 + x] == value_of(screen_rgb(image, x, y), FORMAT_32)
               for y in range(240) for x in range(320))


def test_every_protocol_version_reaches_the_frame():
    with StreamBoard(PATTERN) as sb:
        sb.board.out.wait_for('drawn')
        for version in (b'RFB 003.003\n', b'RFB 003.007\n', b'RFB 003.008\n', b'RFB 003.889\n'):
            with sb.viewer() as v:
                v.handshake(version)
                v.full_frame()
                assert v.frame[7 * 320 + 3] == value_of(0xFFFFFF, FORMAT_16), version
        # A refused security type gets its reason and the connection is closed.
        with sb.viewer() as v:
            v.read(12)
            v.send(b'RFB 003.008\n')
            assert v.read(2) == b'\x01\x01'
            v.send(b'\x02')
            assert v.read(4 + 4 + 25) == b'\0\0\0\x01\0\0\0\x19Unsupported security type'
            assert closed_soon(v)


def test_a_rotation_resizes_a_viewer_that_can_follow_and_drops_one_that_cannot():
    with StreamBoard(PATTERN) as sb:
        sb.board.out.wait_for('drawn')
        follower = sb.viewer()
        follower.handshake()
        follower.set_encodings([RAW, DESKTOP_SIZE])
        follower.full_frame()
        follower.request(True)
        sb.board.send('turn\r\n')
        sb.board.out.wait_for('changed')
        rects = follower.read_update()
        assert [r[:5] for r in rects] == [(0, 0, 240, 320, DESKTOP_SIZE)]
        follower.full_frame()
        frame = list(follower.frame)
        follower.close()
        with sb.viewer() as v:
            v.handshake()
            assert (v.width, v.height) == (240, 320)
        image = sb.screenshot()
    # Turned by 90 degrees, the frame's (x, y) is the panel's (319 - y, x).
    for y in range(320):
        for x in range(240):
            assert frame[y * 240 + x] == value_of(screen_rgb(image, 319 - y, x), FORMAT_16), (x, y)


def test_a_viewer_without_desktop_size_is_dropped_when_the_size_changes():
    with StreamBoard(PATTERN) as sb:
        sb.board.out.wait_for('drawn')
        with sb.viewer() as v:
            v.handshake()
            v.set_encodings([RAW])
            v.full_frame()
            v.request(True)
            sb.board.send('turn\r\n')
            sb.board.out.wait_for('changed')
            assert closed_soon(v)


def test_vncsnapshot_captures_what_the_screen_shows():
    with StreamBoard(PATTERN) as sb:
        sb.board.out.wait_for('drawn')
        sb.viewer().close()  # the port is open
        snaps = {}
        for enc in ('raw', 'hextile'):
            path = os.path.join(sb.drive.dir.name, f'{enc}.jpg')
            r = subprocess.run(['vncsnapshot', '-quiet', '-encodings', enc, '-quality', '100',
                                f'127.0.0.1::{sb.vnc_port}', path], capture_output=True, timeout=60)
            assert r.returncode == 0, r.stderr
            snaps[enc] = Image.open(path).convert('RGB')
        image = sb.screenshot()
    for enc, snap in snaps.items():
        assert snap.size == (320, 240)
        # JPEG keeps colours only nearly: every pixel close, and nearly all of them very close.
        close = 0
        for y in range(240):
            for x in range(320):
                got = snap.getpixel((x, y))
                want = screen.pixel(image, x, y)
                worst = max(abs(a - b) for a, b in zip(got, want))
                assert worst <= 96, (enc, x, y, got, want)
                close += worst <= 16
        assert close >= 0.97 * 320 * 240, (enc, close)
        # The lone white pixel at (3, 7) is there.
        assert min(snap.getpixel((3, 7))) >= 128, snap.getpixel((3, 7))


def tcp_bytes_received(port):
    """Bytes received on the established connections to `port` on this host (from ss)."""
    r = subprocess.run(['ss', '-tni', 'state', 'established', f'( dport = :{port} )'], capture_output=True,
                       text=True, timeout=10)
    total, found = 0, False
    for word in r.stdout.split():
        if word.startswith('bytes_received:'):
            total += int(word.split(':')[1])
            found = True
    return total if found else None


def test_tigervnc_stays_connected_while_the_screen_changes():
    with StreamBoard(ANIMATION) as sb:
        sb.board.out.wait_for('frame 20')
        sb.viewer().close()  # the port is open
        log = open(os.path.join(sb.drive.dir.name, 'viewer.log'), 'wb')
        viewer = subprocess.Popen(['xvfb-run', '-a', 'vncviewer', '-Shared', f'127.0.0.1::{sb.vnc_port}'],
                                  stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            readings = []
            deadline = time.monotonic() + 30
            while len(readings) < 6:
                assert time.monotonic() < deadline, 'vncviewer did not keep receiving'
                time.sleep(1)
                assert viewer.poll() is None, open(log.name).read()
                got = tcp_bytes_received(sb.vnc_port)
                if got is not None:
                    readings.append(got)
            # Connected all along, and frames keep coming while the screen changes.
            assert all(b > a for a, b in zip(readings, readings[1:])), readings
            at = len(sb.board.out.data)
            sb.board.out.wait_for('frame', at)
        finally:
            os.killpg(viewer.pid, 15)
            viewer.wait(30)
            log.close()


def test_keys_type_into_the_repl_and_interrupt_a_program():
    with StreamBoard(COUNTER, keys=True) as sb:
        sb.board.out.wait_for('tick 3')
        with sb.viewer() as v:
            v.handshake()
            v.key(0xFFE3, True)
            v.key(ord('c'), True)
            v.key(ord('c'), False)
            v.key(0xFFE3, False)
            sb.board.out.wait_for('KeyboardInterrupt')
            sb.board.out.wait_for('Press any key to enter the REPL')
            v.type_text('\r')
            sb.board.out.wait_for('>>> ')
            at = len(sb.board.out.data)
            v.type_text('print(1+1)\r')
            sb.board.out.wait_for('print(1+1)\r\n2\r\n>>> ', at)


def test_the_key_ring_keeps_sixteen_bytes_and_an_interrupt_empties_it():
    code = ('import supervisor, sys, time\n'
            'print("ready")\n'
            'time.sleep(3)\n'
            'n = supervisor.runtime.serial_bytes_available\n'
            'print("queued", n, repr(sys.stdin.read(n)))\n'
            'try:\n'
            '    print("again")\n'
            '    time.sleep(30)\n'
            'except KeyboardInterrupt:\n'
            '    print("interrupted, queued", supervisor.runtime.serial_bytes_available)\n'
            'while True:\n'
            '    time.sleep(1)\n')
    with StreamBoard(code, keys=True) as sb:
        sb.board.out.wait_for('ready')
        with sb.viewer() as v:
            v.handshake()
            v.type_text('abcdefghijklmnopqrstuvwxyz')
            sb.board.out.wait_for("queued 16 'abcdefghijklmnop'")
            sb.board.out.wait_for('again')
            v.type_text('xyz')
            v.full_frame()  # the keys are in before the interrupt
            v.key(0xFFE4, True)
            v.key(ord('c'), True)
            sb.board.out.wait_for('interrupted, queued 0')


def test_keys_from_a_tcp_viewer_are_ignored_unless_allowed():
    code = 'print("ready")\nprint(repr(input()))\nwhile True:\n    pass\n'
    with StreamBoard(code) as sb:
        sb.board.out.wait_for('ready')
        with sb.viewer() as v:
            v.handshake()
            v.type_text('ab\r')
            v.full_frame()  # the keys went before this frame
            sb.board.send('zz\r')
            sb.board.out.wait_for("'zz'")
            assert b"'ab'" not in sb.board.out.data


def test_bad_viewers_do_not_stop_the_board():
    with StreamBoard(COUNTER) as sb:
        sb.board.out.wait_for('tick 2')
        # Not a viewer at all, and garbage after a good handshake.
        with sb.viewer() as v:
            v.read(12)
            v.send(b'GET / HTTP/1.1\r\n\r\n')
            assert closed_soon(v)
        with sb.viewer() as v:
            v.handshake()
            v.send(bytes(range(7, 256)) * 4)
            assert closed_soon(v)
        # A huge encoding list is read through; the viewer goes on as usual.
        with sb.viewer() as v:
            v.handshake()
            v.send(b'\x02\x00\xff\xff' + b'\x00\x00\x03\xe8' * 65535)
            v.full_frame()
            assert v.frame[0] is not None
        # A message cut short, then the viewer gone.
        with sb.viewer() as v:
            v.handshake()
            v.send(b'\x00\x00\x00\x00\x20\x18')
        # A second viewer takes over from the first.
        first = sb.viewer()
        first.handshake()
        second = sb.viewer()
        second.handshake()
        assert closed_soon(first)
        second.full_frame()
        second.close()
        first.close()
        # A viewer that asks for frames and never reads them.
        lazy = sb.viewer()
        lazy.read(12)
        lazy.send(b'RFB 003.008\n\x01\x01')
        lazy.set_format(FORMAT_32)
        lazy.set_encodings([RAW])
        for _ in range(200):
            lazy.request(False)
        time.sleep(1)
        at = len(sb.board.out.data)
        count_before = sb.board.out.data.count(b'tick')
        sb.board.out.wait_for('tick', at)
        assert sb.http_answers()
        time.sleep(1)
        assert sb.board.out.data.count(b'tick') >= count_before + 5
        lazy.close()
        # After all that, a well-behaved viewer still gets the screen.
        with sb.viewer() as v:
            v.handshake()
            v.full_frame()
        assert sb.board.proc.poll() is None


def test_a_viewer_that_never_stops_sending_does_not_hold_the_board():
    with StreamBoard(COUNTER) as sb:
        sb.board.out.wait_for('tick 2')
        v = sb.viewer()
        v.handshake()
        flood = b'\x05\x00\x00\x10\x00\x10' * 20000
        stop = threading.Event()

        def send_all_the_time():
            try:
                while not stop.is_set():
                    v.sock.sendall(flood)
            except OSError:
                pass

        sender = threading.Thread(target=send_all_the_time)
        sender.start()
        try:
            time.sleep(0.5)
            at = len(sb.board.out.data)
            before = sb.board.out.data.count(b'tick')
            time.sleep(2)
            assert sb.board.out.data.count(b'tick') >= before + 10, sb.board.out.data[at:]
            assert sb.http_answers()
        finally:
            stop.set()
            v.sock.shutdown(socket.SHUT_RDWR)
            sender.join(30)
            v.close()


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('vncsnapshot', 'vncviewer', 'xvfb-run', 'ss'))
