"""A small RFB viewer for end-to-end tests of the display stream: the handshake, pixel formats,
encodings, update requests, keys, and Raw and Hextile rectangles decoded into a frame of pixel
values. Written from the protocol's description; it checks what it reads as it goes."""
import socket
import struct
import time

RAW, HEXTILE, DESKTOP_SIZE = 0, 5, -223
FORMAT_32 = (32, 24, False, (255, 255, 255), (16, 8, 0))
FORMAT_16 = (16, 16, False, (31, 63, 31), (11, 5, 0))
FORMAT_16_BIG = (16, 16, True, (31, 63, 31), (11, 5, 0))


class Closed(Exception):
    pass


class Viewer:
    def __init__(self, port, timeout=20):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=timeout)
        self.buf = b''
        self.width = self.height = 0
        self.format = None
        self.frame = []

    def read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Closed(f'closed with {len(self.buf)} of {n} bytes read')
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def send(self, data):
        self.sock.sendall(data)

    def handshake(self, version=b'RFB 003.008\n'):
        """Agrees a version and security None; returns the ServerInit fields."""
        assert self.read(12) == b'RFB 003.008\n'
        self.send(version)
        if version >= b'RFB 003.007\n':
            assert self.read(2) == b'\x01\x01'
            self.send(b'\x01')
            if version >= b'RFB 003.008\n':
                assert self.read(4) == b'\0\0\0\0'
        else:
            assert self.read(4) == b'\0\0\0\x01'
        self.send(b'\x01')
        w, h, bpp, depth, big, true_colour, rmax, gmax, bmax, rs, gs, bs = struct.unpack('>HHBBBBHHHBBB3x', self.read(20))
        name = self.read(struct.unpack('>I', self.read(4))[0])
        self.width, self.height = w, h
        self.format = (bpp, depth, bool(big), (rmax, gmax, bmax), (rs, gs, bs))
        self.frame = [None] * (w * h)
        return {'width': w, 'height': h, 'format': self.format, 'true_colour': true_colour, 'name': name}

    def set_format(self, fmt):
        bpp, depth, big, maxes, shifts = fmt
        self.send(struct.pack('>B3xBBBBHHHBBB3x', 0, bpp, depth, int(big), 1, *maxes, *shifts))
        self.format = fmt

    def set_encodings(self, encodings):
        self.send(struct.pack('>BxH', 2, len(encodings)) + b''.join(struct.pack('>i', e) for e in encodings))

    def request(self, incremental, x=0, y=0, w=None, h=None):
        self.send(struct.pack('>BBHHHH', 3, int(incremental), x, y, w or self.width, h or self.height))

    def key(self, keysym, down=True):
        self.send(struct.pack('>BBxxI', 4, int(down), keysym))

    def type_text(self, text):
        for ch in text:
            sym = 0xFF0D if ch == '\r' else ord(ch)
            self.key(sym, True)
            self.key(sym, False)

    def pixel(self, data):
        bpp, _, big, _, _ = self.format
        return int.from_bytes(data, 'big' if big else 'little')

    def read_update(self):
        """Reads one FramebufferUpdate into the frame; returns its rectangles as (x, y, w, h,
        encoding, raw bytes of the rectangle's data)."""
        kind = self.read(1)[0]
        assert kind == 0, f'server message type {kind}'
        self.read(1)
        count = struct.unpack('>H', self.read(2))[0]
        rects = []
        for _ in range(count):
            x, y, w, h, enc = struct.unpack('>HHHHi', self.read(12))
            if enc == DESKTOP_SIZE:
                self.width, self.height = w, h
                self.frame = [None] * (w * h)
                rects.append((x, y, w, h, enc, b''))
                continue
            assert x + w <= self.width and y + h <= self.height, (x, y, w, h)
            if enc == RAW:
                data = self.raw(x, y, w, h)
            elif enc == HEXTILE:
                data = self.hextile(x, y, w, h)
            else:
                raise AssertionError(f'encoding {enc}')
            rects.append((x, y, w, h, enc, data))
        return rects

    def raw(self, x, y, w, h):
        size = self.format[0] // 8
        data = self.read(w * h * size)
        for j in range(h):
            for i in range(w):
                at = (j * w + i) * size
                self.frame[(y + j) * self.width + x + i] = self.pixel(data[at:at + size])
        return data

    def hextile(self, x, y, w, h):
        size = self.format[0] // 8
        data = b''
        bg = fg = None

        def take(n):
            nonlocal data
            b = self.read(n)
            data += b
            return b

        for ty in range(y, y + h, 16):
            th = min(16, y + h - ty)
            for tx in range(x, x + w, 16):
                tw = min(16, x + w - tx)
                sub = take(1)[0]
                if sub & 1:
                    for j in range(th):
                        for i in range(tw):
                            self.frame[(ty + j) * self.width + tx + i] = self.pixel(take(size))
                    bg = fg = None
                    continue
                if sub & 2:
                    bg = self.pixel(take(size))
                assert bg is not None, 'tile without a background'
                if sub & 4:
                    fg = self.pixel(take(size))
                for j in range(th):
                    for i in range(tw):
                        self.frame[(ty + j) * self.width + tx + i] = bg
                if sub & 8:
                    for _ in range(take(1)[0]):
                        colour = fg
                        if sub & 16:
                            colour = fg = self.pixel(take(size))
                        assert colour is not None, 'subrectangle without a colour'
                        xy, wh = take(2)
                        sx, sy, sw, sh = xy >> 4, xy & 15, (wh >> 4) + 1, (wh & 15) + 1
                        assert sx + sw <= tw and sy + sh <= th
                        for j in range(sy, sy + sh):
                            for i in range(sx, sx + sw):
                                self.frame[(ty + j) * self.width + tx + i] = colour
        return data

    def full_frame(self, timeout=20):
        """Requests the whole frame and reads updates until every pixel arrived."""
        self.frame = [None] * (self.width * self.height)
        self.request(False)
        deadline = time.monotonic() + timeout
        while None in self.frame:
            assert time.monotonic() < deadline, 'the frame did not arrive'
            self.read_update()

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def value_of(rgb, fmt):
    """The pixel value a viewer of `fmt` should receive for a 0xRRGGBB colour."""
    _, _, _, maxes, shifts = fmt
    value = 0
    for channel, (m, s) in enumerate(zip(maxes, shifts)):
        c = (rgb >> (16 - 8 * channel)) & 0xFF
        value |= (c >> (8 - m.bit_length())) << s
    return value


class WebSocketViewer(Viewer):
    """The same viewer through the /lk/display/ WebSocket: masked binary frames out, and the
    payloads of the server's frames in."""

    def __init__(self, port, password, timeout=20):
        import base64
        import os
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        auth = base64.b64encode((':' + password).encode()).decode()
        self.sock.sendall((f'GET /lk/display/ HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n'
                           f'Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n'
                           f'Authorization: Basic {auth}\r\n\r\n').encode())
        head = b''
        while b'\r\n\r\n' not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise Closed('closed during the upgrade: ' + repr(head))
            head += chunk
        assert head.startswith(b'HTTP/1.1 101 '), head
        self.raw_in = b''
        self.buf = b''
        self.frames = []  # (opcode, payload) of frames other than binary data
        self.width = self.height = 0
        self.format = None
        self.frame = []

    def _recv_raw(self, n):
        while len(self.raw_in) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Closed('closed')
            self.raw_in += chunk
        out, self.raw_in = self.raw_in[:n], self.raw_in[n:]
        return out

    def read_frame(self):
        b0, b1 = self._recv_raw(2)
        assert b1 & 0x80 == 0, 'server frames are not masked'
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack('>H', self._recv_raw(2))[0]
        elif n == 127:
            n = struct.unpack('>Q', self._recv_raw(8))[0]
        return b0, self._recv_raw(n)

    def read(self, n):
        while len(self.buf) < n:
            b0, payload = self.read_frame()
            if b0 == 0x82:
                self.buf += payload
            else:
                self.frames.append((b0 & 0x0F, payload))
                if b0 & 0x0F == 8:
                    raise Closed(f'close frame {payload!r}')
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def send_frame(self, opcode, payload, fin=True):
        import os
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([(0x80 if fin else 0) | opcode])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack('>H', n)
        else:
            head += bytes([0x80 | 127]) + struct.pack('>Q', n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def send(self, data):
        self.send_frame(2, data)
