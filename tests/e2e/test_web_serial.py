"""The serial console over WebSocket, driven by a client written here byte by byte: input and
output, every length encoding, frames split into many writes, fragments, ping, close, take-over,
protocol errors and vanishing clients; after each the console slot is free for the next client."""
import re
import socket
import struct
import time

import drive
import runner
import web
from web import WebBoard
from wsclient import Client, frame


def connect(w):
    c = Client(w.port, web.PASSWORD)
    c.send_text('\r')
    c.read_output('>>> ')
    return c


def run_line(c, line, until='>>> '):
    """Types a line and returns what the console printed up to the next prompt."""
    c.send_text(line + '\r')
    out, _ = c.read_output(line.encode() + b'\r\n')
    more, _ = c.read_output(until)
    return (out + more).split(line.encode() + b'\r\n', 1)[1]


def expect_close(c, status):
    opcode, payload = c.next_control()
    assert (opcode, payload) == (8, struct.pack('>H', status)), (opcode, payload)
    assert c.closed_by_peer(), 'the device kept the connection after its close frame'


def check_console(w):
    # A new client is sent the status bar at once, as one title sequence.
    with Client(w.port, web.PASSWORD) as c:
        out, _ = c.read_output(b'\x1b\\')
        assert re.fullmatch(rb'\x1b\]0;\xf0\x9f\x90\x8d127\.0\.0\.1:%d \S+ 11\.0\.0-alpha\.3\x1b\\' % w.port, out), out
    with connect(w) as c:
        at = len(w.board.out.data)
        assert run_line(c, 'print(6*7)') == b'42\r\n>>> '
        # The UART shows the same console.
        w.board.out.wait_for('42\r\n', at)
        # Typed at the UART, answered on both.
        w.board.send(b'print(6*9)\r')
        out, _ = c.read_output('54\r\n')
        assert b'print(6*9)' in out


def check_soft_reboot(w):
    """The client stays attached while the board reloads and runs code.py again."""
    with connect(w) as c:
        c.send_text('\x04')
        out, _ = c.read_output('Code done running.')
        assert b'soft reboot' in out and b'Hello World!' in out, out
        c.send_text('\r')
        c.read_output('>>> ')
        assert run_line(c, 'print(6*7)') == b'42\r\n>>> '


def weighted_sum(text):
    return sum(ord(ch) * (i % 7 + 1) for i, ch in enumerate(text))


def check_lengths(w):
    """Payloads at each length encoding's edges reach the console whole and in order."""
    alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789'
    with connect(w) as c:
        for n, len_size in ((1, None), (125, None), (126, None), (65535, None), (65536, None), (5, 8), (300, 8)):
            text = ''.join(alphabet[(i * 7 + i // 36) % 36] for i in range(n))
            c.send_text('s = input()\r')
            c.read_output('s = input()\r\n')
            c.send(frame(1, text.encode(), len_size=len_size))
            c.send_text('\r')
            c.read_output(text[-20:] + '\r\n>>> ')
            got = run_line(c, 'print(len(s), sum(ord(ch) * (i % 7 + 1) for i, ch in enumerate(s)))')
            assert got == b'%d %d\r\n>>> ' % (n, weighted_sum(text)), (n, len_size, got)


def check_split_and_fragmented(w):
    with connect(w) as c:
        # One frame, header included, one byte per TCP write.
        c.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        c.send(frame(1, b'print(6*7)\r'), pieces=17, delay=0.01)
        out, _ = c.read_output('42\r\n')
        # A message in three fragments, with a ping between them.
        c.send(frame(1, b'print(', fin=False) + frame(9, b'mid') + frame(0, b'7*8', fin=False) +
               frame(0, b')\r'))
        out, controls = c.read_output('56\r\n')
        assert controls == [(10, b'mid')], controls
        # A ping with four bytes of data gets them back in a pong; an empty one an empty pong.
        c.send(frame(9, b'\x01\x02\x03\x04'))
        assert c.next_control() == (10, b'\x01\x02\x03\x04')
        c.send(frame(9, b''))
        assert c.next_control() == (10, b'')
        # A pong from the client is taken and ignored.
        c.send(frame(10, b'x') + frame(1, b'print(3*3)\r'))
        c.read_output('9\r\n>>> ')
        # Close with 1000 is answered with the same status and the connection ends.
        c.send(frame(8, b'\x03\xe8'))
        expect_close(c, 1000)


def check_protocol_errors(w):
    """Each broken frame is answered with a close naming the fault, and the next client gets the
    console."""
    cases = [
        ('unknown opcode 3', frame(3, b'abc'), 1002),
        ('unknown opcode 11', frame(11, b''), 1002),
        ('unmasked frame', frame(1, b'print(1)\r', mask=False), 1002),
        ('reserved bit', frame(1, b'a', rsv=0x40), 1002),
        ('ping of 126 bytes', frame(9, b'p' * 126), 1002),
        ('fragmented ping', frame(9, b'p', fin=False), 1002),
        ('continuation first', frame(0, b'a'), 1002),
        ('close of one byte', frame(8, b'\x03'), 1002),
        ('64-bit length with top bit', b'\x81\xff' + b'\x80' + b'\0' * 7 + b'abcd', 1002),
        ('frame of 2**33 bytes', b'\x81\xff' + struct.pack('>Q', 2 ** 33) + b'abcd', 1009),
        ('frame of 2 MiB', b'\x82\xff' + struct.pack('>Q', 2 << 20) + b'abcd', 1009),
    ]
    for name, data, status in cases:
        with connect(w) as c:
            c.send(data + frame(1, b'print("after")\r'))
            try:
                expect_close(c, status)
            except AssertionError as e:
                raise AssertionError(name) from e
    with connect(w) as c:
        assert run_line(c, 'print(6*7)') == b'42\r\n>>> '


def check_vanishing_clients(w):
    # Gone mid-header, mid-payload, by reset, and without ever sending a frame.
    for data, reset in ((b'\x81', False), (frame(1, b'print(1)\r')[:9], False), (b'', True),
                        (frame(1, b'x' * 1000)[:500], True)):
        c = connect(w)
        c.send(data)
        if reset:
            c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        c.close()
        with connect(w) as c:
            assert run_line(c, 'print(6*7)') == b'42\r\n>>> '
    # Gone while the device is sending a long output.
    c = connect(w)
    at = len(w.board.out.data)
    c.send_text('for i in range(3000): print("line", i)\r\r')
    c.read_output('line 10\r\n')
    c.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    c.close()
    w.board.out.wait_for('line 2999\r\n', at)
    with connect(w) as c:
        assert run_line(c, 'print(6*7)') == b'42\r\n>>> '


def check_take_over(w):
    first = connect(w)
    with connect(w) as second:
        expect_close(first, 4000)
        first.close()
        assert run_line(second, 'print(6*7)') == b'42\r\n>>> '


SPIN = "for i in range(10**9): x = i == 0 and print('spinning')"


def check_interrupt(w):
    with connect(w) as c:
        # The loop says when it runs, so that Ctrl-C is sent while the program is watching for it.
        c.send_text(SPIN + '\r\r')
        c.read_output('spinning\r\n')
        c.send_text('\x03')
        out, _ = c.read_output('>>> ')
        assert b'KeyboardInterrupt' in out, out
        assert run_line(c, 'print(6*7)') == b'42\r\n>>> '


def check_big_output(w):
    """1 MB of output arrives complete and in order."""
    with connect(w) as c:
        line = 'for i in range(16384): print("%06d" % i, "x" * 55)'
        c.send_text(line + '\r\r')
        out, _ = c.read_output('016383 ' + 'x' * 55 + '\r\n>>> ')
        body = out.split(line.encode() + b'\r\n', 1)[1]
        expected = b''.join(b'%06d %s\r\n' % (i, b'x' * 55) for i in range(16384))
        assert len(expected) == 1 << 20
        assert body == b"... \r\n" + expected + b">>> ", (len(body), body[:60], body[-60:])


def check_utf8_output(w):
    """Characters echoed one byte at a time still arrive as valid UTF-8 text frames; output that is
    not UTF-8 does not end the connection."""
    with connect(w) as c:
        got = run_line(c, "print('é€😀')")
        assert got == 'é€😀\r\n>>> '.encode(), got
        got = run_line(c, "import sys; sys.stdout.write(bytes([0xff, 0x41]).decode('latin-1'))")
        assert got.endswith(b'>>> '), got


def test_serial_websocket():
    with WebBoard(idle_ms=3000) as w:
        for check in (check_console, check_soft_reboot, check_lengths, check_split_and_fragmented, check_protocol_errors,
                      check_vanishing_clients, check_take_over, check_interrupt, check_big_output,
                      check_utf8_output):
            started = time.monotonic()
            check(w)
            print(f'{check.__name__}: {time.monotonic() - started:.1f} s')
        # The HTTP side still serves.
        assert w.curl(path='/lk/version.json')[0] == 200
        w.stop()


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('curl',))
