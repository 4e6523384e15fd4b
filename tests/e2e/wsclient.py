"""A WebSocket client written for the tests, byte by byte: the upgrade on `/lk/serial/`, frames
with any masking, length encoding and split into any pieces, and a reader of the device's frames."""
import base64
import hashlib
import os
import socket
import struct
import time

GUID = b'258EAFA5-E914-47DA-95CA-C5AB0DC85B11'


def frame(opcode, payload=b'', fin=True, mask=True, len_size=None, rsv=0, key=None):
    """One client frame. `len_size` forces the length encoding (0, 2 or 8 extra bytes)."""
    n = len(payload)
    if len_size is None:
        len_size = 0 if n < 126 else 2 if n <= 0xFFFF else 8
    head = bytes([(0x80 if fin else 0) | rsv | opcode])
    mask_bit = 0x80 if mask else 0
    if len_size == 0:
        head += bytes([mask_bit | n])
    elif len_size == 2:
        head += bytes([mask_bit | 126]) + struct.pack('>H', n)
    else:
        head += bytes([mask_bit | 127]) + struct.pack('>Q', n)
    if not mask:
        return head + payload
    key = key if key is not None else os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


class Client:
    def __init__(self, port, password, path='/lk/serial/', timeout=30):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=timeout)
        self.buf = bytearray()
        self.pos = 0
        key = base64.b64encode(os.urandom(16))
        cred = base64.b64encode((':' + password).encode())
        self.sock.sendall(b'GET ' + path.encode() + b' HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n' % port +
                          b'Authorization: Basic ' + cred + b'\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                          b'Sec-WebSocket-Key: ' + key + b'\r\nSec-WebSocket-Version: 13\r\n\r\n')
        head = self._read_until(b'\r\n\r\n')
        assert head.startswith(b'HTTP/1.1 101 '), head
        accept = base64.b64encode(hashlib.sha1(key + GUID).digest())
        assert b'Sec-WebSocket-Accept: ' + accept + b'\r\n' in head, head

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError('the device closed the connection')
        if self.pos > 65536:
            del self.buf[:self.pos]
            self.pos = 0
        self.buf += chunk

    def _read_until(self, end):
        while self.buf.find(end, self.pos) < 0:
            self._fill()
        i = self.buf.find(end, self.pos) + len(end)
        out = bytes(self.buf[self.pos:i])
        self.pos = i
        return out

    def _take(self, n):
        while len(self.buf) - self.pos < n:
            self._fill()
        out = bytes(self.buf[self.pos:self.pos + n])
        self.pos += n
        return out

    def send(self, data, pieces=1, delay=0.0):
        """Sends raw bytes, in `pieces` separate writes."""
        step = max(1, -(-len(data) // pieces))
        for i in range(0, len(data), step):
            self.sock.sendall(data[i:i + step])
            if delay:
                time.sleep(delay)

    def send_text(self, text):
        self.send(frame(1, text.encode() if isinstance(text, str) else text))

    def recv_frame(self):
        """(fin, opcode, payload) of the device's next frame, which must not be masked."""
        b0, b1 = self._take(2)
        assert b1 & 0x80 == 0, 'the device masked a frame'
        assert b0 & 0x70 == 0, 'reserved bits set'
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack('>H', self._take(2))[0]
        elif n == 127:
            n = struct.unpack('>Q', self._take(8))[0]
        return bool(b0 & 0x80), b0 & 0x0F, self._take(n)

    def read_output(self, until, timeout=60):
        """Data-frame payloads joined, until `until` appears; control frames are returned apart."""
        out = bytearray()
        controls = []
        deadline = time.monotonic() + timeout
        needle = until.encode() if isinstance(until, str) else until
        while True:
            assert time.monotonic() < deadline, bytes(out[-400:])
            fin, opcode, payload = self.recv_frame()
            if opcode == 1:
                payload.decode('utf-8')  # a browser drops the connection on a text frame that is not
            if opcode in (1, 2, 0):
                out += payload
                if out.find(needle, max(0, len(out) - len(payload) - len(needle))) >= 0:
                    return bytes(out), controls
            else:
                controls.append((opcode, payload))

    def next_control(self, timeout=30):
        """Skips data frames until a control frame arrives: (opcode, payload)."""
        deadline = time.monotonic() + timeout
        while True:
            assert time.monotonic() < deadline
            fin, opcode, payload = self.recv_frame()
            if opcode >= 8:
                return opcode, payload

    def closed_by_peer(self, timeout=10):
        """True when the device ends the TCP connection (after any frames still in flight)."""
        self.sock.settimeout(timeout)
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return True
                self.buf += chunk
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
