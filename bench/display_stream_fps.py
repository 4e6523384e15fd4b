#!/usr/bin/env python3
"""Frames per second streamed to a viewer on the VNC port while a program redraws the whole screen.

usage: display_stream_fps.py LARKSPUR [--seconds S] [--encoding raw|hextile] [--bits 16|32]
                             [--program-fps N]

Boots the board with its display in memory and the VNC port open, runs a program that changes
every pixel of the 320x240 display and refreshes as fast as it can (or N times a second), and
connects one viewer that keeps an incremental update request outstanding, as viewers do. A frame
is 75 rectangles (the 64x16 blocks of the screen); the figure is rectangles received per second
divided by 75, with the bytes per second beside it. The program's own refresh rate is printed
too: the stream cannot send frames faster than the display is redrawn.
"""
import argparse
import os
import re
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))

PROGRAM = '''import displayio, zephyr_display, time
d = zephyr_display.DISPLAY
d.auto_refresh = False
b = displayio.Bitmap(320, 240, 2)
p = displayio.Palette(2)
p[0] = 0x102030
p[1] = 0xf0e0d0
g = displayio.Group()
g.append(displayio.TileGrid(b, pixel_shader=p))
d.root_group = g
period = PERIOD
n = 0
start = time.monotonic()
while True:
    b.fill(n % 2)
    d.refresh()
    n += 1
    if n % 50 == 0:
        print("refreshes", n, "in", time.monotonic() - start)
    if period:
        time.sleep(period)
'''


def skip_hextile(v, w, h, size):
    for _ in range(0, w, 16):
        tw = min(16, w)
        sub = v.read(1)[0]
        if sub & 1:
            v.read(tw * h * size)
            continue
        v.read((size if sub & 2 else 0) + (size if sub & 4 else 0))
        if sub & 8:
            n = v.read(1)[0]
            v.read(n * (2 + (size if sub & 16 else 0)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('larkspur')
    ap.add_argument('--seconds', type=float, default=10)
    ap.add_argument('--encoding', choices=('raw', 'hextile'), default='raw')
    ap.add_argument('--bits', type=int, choices=(16, 32), default=16)
    ap.add_argument('--program-fps', type=float, default=0)
    args = ap.parse_args()
    os.environ['LARKSPUR'] = os.path.abspath(args.larkspur)
    import board
    board.LARKSPUR = os.environ['LARKSPUR']
    import rfb_client
    import web
    from drive import Drive

    port, vnc_port = web.free_port(), web.free_port()
    period = 1 / args.program_fps if args.program_fps else 0
    settings = (f'CANOPY_WEB_API_PASSWORD = "{web.PASSWORD}"\nCANOPY_WEB_API_PORT = {port}\n'
                f'CANOPY_WEB_VNC_PORT = {vnc_port}\n')
    with Drive({'/code.py': PROGRAM.replace('PERIOD', repr(period)), '/settings.toml': settings}) as d:
        with d.boot('--display=headless') as b:
            b.out.wait_for('refreshes 50')
            deadline = time.monotonic() + board.TIMEOUT
            while True:
                try:
                    v = rfb_client.Viewer(vnc_port)
                    break
                except OSError:
                    assert time.monotonic() < deadline
                    time.sleep(0.1)
            v.handshake()
            v.set_format(rfb_client.FORMAT_32 if args.bits == 32 else rfb_client.FORMAT_16)
            v.set_encodings([rfb_client.HEXTILE if args.encoding == 'hextile' else rfb_client.RAW])
            size = args.bits // 8
            v.request(False)
            rects = 0
            start = None
            while True:
                head = v.read(4)
                assert head[0] == 0
                v.request(True)
                for _ in range(struct.unpack('>H', head[2:])[0]):
                    x, y, w, h, enc = struct.unpack('>HHHHi', v.read(12))
                    if enc == rfb_client.RAW:
                        v.read(w * h * size)
                    else:
                        skip_hextile(v, w, h, size)
                    rects += 1
                now = time.monotonic()
                if start is None:
                    # Time from the end of the first full frame.
                    start, rects = now, 0
                    at = len(b.out.data)
                elif now - start >= args.seconds:
                    break
            elapsed = time.monotonic() - start
            text = b.out.data[at:].decode(errors='replace')
            v.close()
    counts = [(int(n), float(t)) for n, t in re.findall(r'refreshes (\d+) in ([0-9.]+)', text)]
    program_fps = (counts[-1][0] - counts[0][0]) / (counts[-1][1] - counts[0][1]) if len(counts) > 1 else 0
    print(f'{args.encoding} {args.bits}-bit: {rects / 75 / elapsed:.1f} frames/s streamed '
          f'({rects} rectangles in {elapsed:.1f} s); the program redrew {program_fps:.1f} frames/s')


if __name__ == '__main__':
    main()
